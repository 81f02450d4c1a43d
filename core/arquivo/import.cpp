#include "core/arquivo/import.h"

#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "core/base/formatting.h"
#include "core/base/plataforma.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kLimiteCabecalho = 1u << 20;

std::string motivo(int erro) {
    switch (erro) {
    case ENOENT:
        return Cp1252("arquivo não encontrado");
    case EACCES:
    case EPERM:
        return Cp1252("permissão negada");
    case EISDIR:
        return Cp1252("o caminho é uma pasta");
    case EMFILE:
    case ENFILE:
        return "arquivos abertos demais";
    case EIO:
        return Cp1252("erro de entrada e saída");
    case ENODEV:
        return Cp1252("não é um arquivo regular");
    default:
        return std::strerror(erro);
    }
}

[[noreturn]] void falha(const char* acao, const std::string& caminho, int erro) {
    throw ErroArquivo(Cp1252("Não foi possível ") + acao + " o arquivo \"" +
                      utf8ParaCp1252(caminho) + "\": " + motivo(erro));
}

struct Fecha {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Arquivo = std::unique_ptr<std::FILE, Fecha>;

Arquivo abre(const std::string& caminho) {
    ExigeArquivoRegular(caminho);
    errno = 0;
    Arquivo f(plataforma::abre(caminho, "rb"));
    if (!f)
        falha("abrir", caminho, errno ? errno : EIO);
    return f;
}

// Reads up to n bytes; false at the end of the file. A read error throws.
bool leBloco(std::FILE* f, const std::string& caminho, std::string& destino, std::size_t n) {
    const std::size_t antes = destino.size();
    destino.resize(antes + n);
    errno = 0;
    const std::size_t lidos = std::fread(destino.data() + antes, 1, n, f);
    destino.resize(antes + lidos);
    if (lidos < n && std::ferror(f))
        falha("ler", caminho, errno ? errno : EIO);
    return lidos == n;
}

// A line holding a double quote, read from `i` (a field's start) to its end: a field that
// starts with a quote runs to its closing quote, a doubled quote inside standing for one, so
// a ";" there belongs to the value. Calls separador(position) for every ";" that ends a
// field and aspas() for every quote, in byte order. False when a quoted field is never
// closed: nothing is reported past its opening quote.
template <class Separador, class Aspas>
bool percorreComAspas(std::string_view linha, std::size_t i, Separador&& separador, Aspas&& aspas) {
    const char* const p = linha.data();
    const std::size_t n = linha.size();
    bool inicioCampo = true;
    while (i < n) {
        const char c = p[i];
        if (c == ';') {
            separador(i++);
            inicioCampo = true;
            continue;
        }
        if (c == '"') {
            aspas();
            if (inicioCampo) {
                ++i;
                for (;;) {
                    const void* q = std::memchr(p + i, '"', n - i);
                    if (!q)
                        return false;
                    i = static_cast<std::size_t>(static_cast<const char*>(q) - p) + 1;
                    if (i < n && p[i] == '"') {
                        ++i; // doubled: one quote, and still inside
                        continue;
                    }
                    break;
                }
                inicioCampo = false;
                continue;
            }
        }
        inicioCampo = false;
        ++i;
    }
    return true;
}

// Where a data line's first fields lie, found in one pass. The loader reads no field past
// the last position its kind uses, so the scan stops at the separator after that one.
// Quotes are not taken out of the whole line: they are noted per field, and only the
// fields that are read, or the last one when its being empty decides a count, lose them.
//
// Most lines hold no quote at all; those are scanned sixteen bytes at a time. The first
// quote sends the rest of the line, from the start of its field, to percorreComAspas.
struct Separadores {
    static constexpr std::size_t kMaximo = 63;
    // Room past kMaximo: a block's separators are written out before the count is checked.
    std::array<std::size_t, kMaximo + 64> pos; // of each ";" found, in order
    std::size_t quantos = 0;
    std::uint64_t comAspas = 0; // bit f: field f holds a double quote

    // Stops after `limite` separators (at most kMaximo). False when a quoted field is never
    // closed, anywhere in the line: the line is bad, and the separators before that field
    // are all there is of it.
    bool acha(std::string_view linha, std::size_t limite) {
        quantos = 0;
        comAspas = 0;
        const char* const p = linha.data();
        const std::size_t n = linha.size();
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i pontoVirgula = _mm_set1_epi8(';');
        const __m128i aspas = _mm_set1_epi8('"');
        auto mascaras = [&](std::size_t de, std::uint64_t& seps, std::uint64_t& qs) {
            const __m128i bloco = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + de));
            seps =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bloco, pontoVirgula)));
            qs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bloco, aspas)));
        };
        for (; i + 64 <= n; i += 64) {
            std::uint64_t seps = 0, qs = 0;
            for (unsigned k = 0; k < 4; ++k) {
                std::uint64_t s16, q16;
                mascaras(i + 16 * k, s16, q16);
                seps |= s16 << (16 * k);
                qs |= q16 << (16 * k);
            }
            if (qs)
                return comAspasDesde(linha, limite);
            // Without quotes every position is written out, eight at a time, whether the
            // block holds that many or not: a branch per separator, mispredicted at the end of
            // each block, cost more than the whole scan.
            const std::size_t total = contaBits(seps);
            std::size_t* const saida = pos.data() + quantos;
            for (std::size_t feitos = 0; feitos < total; feitos += 8) {
                for (std::size_t k = 0; k < 8; ++k) {
                    saida[feitos + k] =
                        i + (seps ? static_cast<std::size_t>(std::countr_zero(seps)) : 0);
                    seps &= seps - 1;
                }
            }
            quantos += total;
            if (quantos >= limite) {
                quantos = limite;
                return restoFechado(linha);
            }
        }
        for (; i + 16 <= n; i += 16) {
            std::uint64_t seps, qs;
            mascaras(i, seps, qs);
            if (qs)
                return comAspasDesde(linha, limite);
            for (; seps; seps &= seps - 1) {
                pos[quantos++] = i + static_cast<std::size_t>(std::countr_zero(seps));
                if (quantos == limite)
                    return restoFechado(linha);
            }
        }
#endif
        for (; i < n; ++i) {
            if (p[i] == '"')
                return comAspasDesde(linha, limite);
            if (p[i] == ';') {
                pos[quantos++] = i;
                if (quantos == limite)
                    return restoFechado(linha);
            }
        }
        return true;
    }

    // The line from the start of the field being scanned, which lies past every separator
    // found so far: none of them was inside quotes, as no quote came before.
    bool comAspasDesde(std::string_view linha, std::size_t limite) {
        const std::size_t inicio = quantos ? pos[quantos - 1] + 1 : 0;
        return percorreComAspas(
            linha, inicio,
            [&](std::size_t s) {
                if (quantos < limite)
                    pos[quantos++] = s;
            },
            [&] { marca(quantos); });
    }

    // Past the last separator the loader needs, the line matters only if a quote there
    // opens a field that is never closed.
    bool restoFechado(std::string_view linha) const {
        const std::size_t inicio = pos[quantos - 1] + 1;
        if (!std::memchr(linha.data() + inicio, '"', linha.size() - inicio))
            return true;
        return percorreComAspas(
            linha, inicio, [](std::size_t) {}, [] {});
    }

    static std::size_t contaBits(std::uint64_t x) {
        // Without a population-count instruction in the baseline target, the library call
        // would cost more than these few operations.
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
    }

    void marca(std::size_t campo) {
        if (campo < 64)
            comAspas |= std::uint64_t{1} << campo;
    }
    bool temAspas(std::size_t campo) const {
        return campo < 64 && (comAspas >> campo) & 1;
    }
};

void tiraAspas(std::string_view valor, std::string& destino) {
    destino.clear();
    for (char c : valor)
        if (c != '"')
            destino.push_back(c);
}

} // namespace

std::string LeCabecalho(const std::string& caminho) {
    Arquivo f = abre(caminho);
    std::string lido;
    std::size_t procurado = 0;
    bool resta = true;
    while (resta && lido.size() < kLimiteCabecalho) {
        resta = leBloco(f.get(), caminho, lido, 4096);
        const std::size_t lf = lido.find('\n', procurado);
        if (lf != std::string::npos) {
            lido.resize(lf);
            if (!lido.empty() && lido.back() == '\r')
                lido.pop_back();
            return lido;
        }
        procurado = lido.size();
    }
    if (lido.size() > kLimiteCabecalho)
        lido.resize(kLimiteCabecalho);
    return lido;
}

Cabecalho ReconheceCabecalho(const std::string& linha) {
    Cabecalho c;
    if (linha.size() >= 30)
        c.mesReferencia = linha.substr(29, 9);
    if (linha.size() >= 41) {
        const std::string_view tipo = std::string_view(linha).substr(38, 3);
        if (tipo == "Med")
            c.tipo = TipoArquivo::Medicamento;
        else if (tipo == "Mat")
            c.tipo = TipoArquivo::Material;
    }
    return c;
}

void ExigeArquivoRegular(const std::string& caminho) {
    std::error_code erro;
    const auto estado = std::filesystem::status(plataforma::caminho(caminho), erro);
    if (estado.type() == std::filesystem::file_type::not_found)
        falha("abrir", caminho, ENOENT);
    if (erro)
        falha("abrir", caminho, erro.value());
    if (std::filesystem::is_directory(estado))
        falha("abrir", caminho, EISDIR);
    if (!std::filesystem::is_regular_file(estado))
        falha("abrir", caminho, ENODEV);
}

bool ArquivoExiste(const std::string& caminho) {
    if (caminho.empty())
        return false;
    std::error_code erro;
    const auto estado = std::filesystem::status(plataforma::caminho(caminho), erro);
    return !erro && std::filesystem::exists(estado) && !std::filesystem::is_directory(estado);
}

LinhasArquivo::LinhasArquivo(std::string conteudo) : conteudo_(std::move(conteudo)) {
    const char* const base = conteudo_.data();
    const std::size_t n = conteudo_.size();
    limites_.reserve(n / 64 + 1);
    // Two library scans per line (for LF, then for a CR before it) beat a loop over every
    // byte by far on files of tens of megabytes.
    std::size_t i = 0;
    while (i < n) {
        const void* lf = std::memchr(base + i, '\n', n - i);
        const std::size_t fimLinha =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : n;
        if (const void* cr = std::memchr(base + i, '\r', fimLinha - i)) {
            // CR LF, or a lone CR that ends a line of its own.
            const auto posCr = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
            limites_.emplace_back(i, posCr - i);
            i = posCr + 1;
            if (i < n && base[i] == '\n')
                ++i;
            continue;
        }
        limites_.emplace_back(i, fimLinha - i);
        i = fimLinha + 1;
    }
}

LinhasArquivo LeArquivo(const std::string& caminho) {
    Arquivo f = abre(caminho);
    std::string conteudo;
    std::error_code erro;
    const auto tamanho = std::filesystem::file_size(plataforma::caminho(caminho), erro);
    if (!erro)
        conteudo.reserve(static_cast<std::size_t>(tamanho) + 1);
    // Keep reading past the size seen above: the file may grow while we read it.
    while (leBloco(f.get(), caminho, conteudo, erro ? (1u << 20) : tamanho + 1)) {
    }
    return LinhasArquivo(std::move(conteudo));
}

void DivideCampos(std::string_view linha, std::vector<std::string_view>& campos) {
    campos.clear();
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t sep = linha.find(';', inicio);
        if (sep == std::string_view::npos)
            break;
        campos.push_back(linha.substr(inicio, sep - inicio));
        inicio = sep + 1;
    }
    if (inicio < linha.size())
        campos.push_back(linha.substr(inicio));
}

std::vector<std::string> CamposDaLinha(const std::string& linha, bool* aspaAberta) {
    // One character at a time, the rule as it reads; the loader finds the same fields its
    // own faster way.
    std::vector<std::string> campos;
    std::string atual;
    bool inicio = true, citado = false;
    for (std::size_t i = 0; i < linha.size(); ++i) {
        const char c = linha[i];
        if (citado) {
            if (c == '"') {
                if (i + 1 < linha.size() && linha[i + 1] == '"')
                    ++i;
                else
                    citado = false;
            } else {
                atual += c;
            }
        } else if (c == ';') {
            campos.push_back(atual);
            atual.clear();
            inicio = true;
            continue;
        } else if (c == '"') {
            citado = inicio;
        } else {
            atual += c;
        }
        inicio = false;
    }
    if (aspaAberta)
        *aspaAberta = citado;
    if (!citado && !atual.empty())
        campos.push_back(atual);
    return campos;
}

void PreparaTabela(ItemTable& tabela) {
    if (tabela.criada())
        tabela.limpar();
    else
        tabela.criar();
}

ResultadoCarga CarregaLinhas(ItemTable& tabela, const LinhasArquivo& linhas,
                             ProgressSink& progresso) {
    progresso.setProgress(0);
    progresso.setMaximum(static_cast<int>(linhas.size()));

    const std::vector<CampoItem>& campos = tabela.campos();
    std::size_t limite = 0; // separators needed to see every position read
    for (const CampoItem& c : campos)
        limite = std::max(limite, static_cast<std::size_t>(c.posicao) + 1);
    if (limite > Separadores::kMaximo || campos.size() > 6)
        throw std::logic_error("CarregaLinhas: leiaute de campos grande demais");
    tabela.reservar(linhas.size(), linhas.bytes());

    ResultadoCarga r;
    Separadores seps;
    std::array<std::string_view, 6> valores;
    std::array<std::string, 6> semAspas;
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        const std::string_view linha = linhas[i];
        const bool fechada = seps.acha(linha, limite);

        // The fields the line has, as far as the loader looks: every one closed by a ";",
        // and the rest of the line too unless it is empty once its quotes are gone, or is a
        // quoted field never closed.
        std::size_t existentes = seps.quantos;
        if (existentes < limite && fechada) {
            const std::size_t inicio = existentes ? seps.pos[existentes - 1] + 1 : 0;
            const std::string_view resto = linha.substr(inicio);
            if (seps.temAspas(existentes) ? resto.find_first_not_of('"') != std::string_view::npos
                                          : !resto.empty())
                ++existentes;
        }

        // The fields are assigned in column order, and the first one missing ends the
        // record: what came before it stays.
        std::size_t atribuidos = 0;
        for (; atribuidos < campos.size(); ++atribuidos) {
            const auto posicao = static_cast<std::size_t>(campos[atribuidos].posicao);
            if (posicao >= existentes)
                break;
            const std::size_t inicio = posicao ? seps.pos[posicao - 1] + 1 : 0;
            const std::size_t fim = posicao < seps.quantos ? seps.pos[posicao] : linha.size();
            std::string_view valor = linha.substr(inicio, fim - inicio);
            if (seps.temAspas(posicao)) {
                tiraAspas(valor, semAspas[atribuidos]);
                valor = semAspas[atribuidos];
            }
            valores[atribuidos] = valor;
        }
        tabela.acrescentar(std::span<const std::string_view>(valores.data(), atribuidos));
        if (atribuidos < campos.size() || !fechada)
            ++r.linhasRuins;
        ++r.linhasDados;
        progresso.step();
    }
    tabela.ordenar();
    return r;
}

ResultadoCarga ValidaArquivo(ItemTable& tabela, const std::string& caminho,
                             ProgressSink& progresso) {
    PreparaTabela(tabela);
    const LinhasArquivo linhas = LeArquivo(caminho);
    return CarregaLinhas(tabela, linhas, progresso);
}
