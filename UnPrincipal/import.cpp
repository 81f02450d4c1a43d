/*
 * Reads code-table files from disk into an ItemTable. LeCabecalho reads only the first line, for
 * ReconheceCabecalho to pick out the month and kind. ValidaArquivo empties or creates the table
 * and reads the whole file into LinhasArquivo, which indexes line boundaries without copying.
 * CarregaLinhas then splits each data line on ';', places fields by each CampoItem's posicao, and
 * sorts the table. Open and read errors become std::runtime_error carrying the path and a reason.
 */
#include "UnPrincipal/import.h"

#include "Codrex/cp1252.h"
#include "UnPrincipal/formatting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

// Bounds how far LeCabecalho reads while looking for the first line break: 1 << 20 = 1,048,576
// bytes.
constexpr std::size_t kLimiteCabecalho = 1u << 20;

// Common errno values get short fixed texts; any other code falls back to std::strerror's text.
std::string motivo(int erro) {
    switch (erro) {
    case ENOENT:
        return "arquivo n\xE3o encontrado";
    case EACCES:
    case EPERM:
        return "permiss\xE3o negada";
    case EISDIR:
        return "o caminho \xE9 uma pasta";
    case EMFILE:
    case ENFILE:
        return "arquivos abertos demais";
    case EIO:
        return "erro de entrada e sa\xED"
               "da";
    default:
        return std::strerror(erro);
    }
}

// Always throws. acao is the verb put into the message, for example "abrir" or "ler"; the path is
// converted to Windows-1252 first.
[[noreturn]] void falha(const char* acao, const std::string& caminho, int erro) {
    throw std::runtime_error(std::string("N\xE3o foi poss\xEDvel ") + acao + " o arquivo \"" +
                             utf8ParaCp1252(caminho) + "\": " + motivo(erro));
}

struct Fecha {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Arquivo = std::unique_ptr<std::FILE, Fecha>;

Arquivo abre(const std::string& caminho) {
    // errno is cleared so a value left by an earlier call isn't reported; if fopen fails without
    // setting it, EIO is reported instead.
    errno = 0;
    Arquivo f(std::fopen(caminho.c_str(), "rb"));
    if (!f)
        falha("abrir", caminho, errno ? errno : EIO);
    return f;
}

// Reads up to n bytes; false at the end of the file. A read error throws.
bool leBloco(std::FILE* f, const std::string& caminho, std::string& destino, std::size_t n) {
    // Grows destino by n, reads into the new tail, then shrinks back to what arrived, so destino
    // only ever holds bytes actually read. Returns true only for a full block, which is what keeps
    // callers' loops going.
    const std::size_t antes = destino.size();
    destino.resize(antes + n);
    errno = 0;
    const std::size_t lidos = std::fread(destino.data() + antes, 1, n, f);
    destino.resize(antes + lidos);
    if (lidos < n && std::ferror(f))
        falha("ler", caminho, errno ? errno : EIO);
    return lidos == n;
}

} // namespace

std::string LeCabecalho(const std::string& caminho) {
    Arquivo f = abre(caminho);
    std::string lido;
    std::size_t procurado = 0;
    bool resta = true;
    // Reads 4096-byte blocks until a line feed appears, the file ends or the limit is reached.
    // procurado starts each search where the previous one stopped, so each byte is scanned once.
    while (resta && lido.size() < kLimiteCabecalho) {
        resta = leBloco(f.get(), caminho, lido, 4096);
        const std::size_t lf = lido.find('\n', procurado);
        if (lf != std::string::npos) {
            // Cuts at the first LF and drops one CR right before it, so "ABC\r\nDEF" yields "ABC".
            lido.resize(lf);
            if (!lido.empty() && lido.back() == '\r')
                lido.pop_back();
            return lido;
        }
        procurado = lido.size();
    }
    // The last block can pass the limit by up to 4095 bytes; a header without a line break is cut
    // back to exactly the limit.
    if (lido.size() > kLimiteCabecalho)
        lido.resize(kLimiteCabecalho);
    return lido;
}

// Fixed-column header: the month is up to 9 characters from offset 29, the kind is 3 characters
// from offset 38. A 30-character line gives a 1-character month. Any kind text other than "Med" or
// "Mat", or a line under 41 characters, leaves c.tipo at Cabecalho's default.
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

// Uses the error_code overload, so it never throws. An empty path, any status error, a missing
// path or a directory all give false; other non-directory entries count as existing.
bool ArquivoExiste(const std::string& caminho) {
    if (caminho.empty())
        return false;
    std::error_code erro;
    const auto estado = std::filesystem::status(caminho, erro);
    return !erro && std::filesystem::exists(estado) && !std::filesystem::is_directory(estado);
}

LinhasArquivo::LinhasArquivo(std::string conteudo) : conteudo_(std::move(conteudo)) {
    const char* const base = conteudo_.data();
    const std::size_t n = conteudo_.size();
    // Guesses about 64 bytes per line to limit reallocations.
    limites_.reserve(n / 64 + 1);
    // Two library scans per line (for LF, then for a CR before it) beat a loop over every
    // byte by far on files of tens of megabytes.
    std::size_t i = 0;
    // Example: "a\rb\n" gives "a" and "b". The CR at 1 ends the first line, and from 2 no CR lies
    // before the LF at 3. The loop stops at i == n, so a trailing LF adds no empty line, "x\n\n"
    // gives "x" and "", and an empty file gives no lines.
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
    const auto tamanho = std::filesystem::file_size(caminho, erro);
    if (!erro)
        conteudo.reserve(static_cast<std::size_t>(tamanho) + 1);
    // Keep reading past the size seen above: the file may grow while we read it.
    while (leBloco(f.get(), caminho, conteudo, erro ? (1u << 20) : tamanho + 1)) {
    }
    return LinhasArquivo(std::move(conteudo));
}

// Views point into linha's text, so they stay valid only while it does. Empty fields are kept
// except one after a final ';': "a;;b;" gives "a", "", "b", and an empty line gives no fields.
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

std::vector<std::string> CamposDaLinha(const std::string& linha) {
    // All double quotes are removed first. The views are then copied out, because limpa dies at
    // return.
    const std::string limpa = SubstituiTexto(linha, "\"", "");
    std::vector<std::string_view> vistas;
    DivideCampos(limpa, vistas);
    return {vistas.begin(), vistas.end()};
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
    tabela.reservar(linhas.size());
    ResultadoCarga r;
    std::vector<std::string_view> valores;
    std::string semAspas;
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        std::string_view linha = linhas[i];
        // Most lines hold no quote; copying them only to find none would double the work.
        if (linha.find('"') != std::string_view::npos) {
            // semAspas is reused for every quoted line; linha views it only until the next quoted
            // line overwrites it.
            SubstituiTexto(linha, "\"", "", semAspas);
            linha = semAspas;
        }
        DivideCampos(linha, valores);

        tabela.novoRegistro();
        bool completo = true;
        for (std::size_t c = 0; c < campos.size(); ++c) {
            const auto posicao = static_cast<std::size_t>(campos[c].posicao);
            // A field whose position the line lacks ends the record unstored and counts it as bad.
            // In the medicine layout a line of 18 fields (0..17) lacks position 18. What was
            // already assigned stays in the table; a record with nothing assigned, as from an
            // empty line, is dropped at the next novoRegistro or at ordenar.
            if (posicao >= valores.size()) {
                completo = false;
                break;
            }
            tabela.atribuir(static_cast<int>(c), valores[posicao]);
        }
        if (completo)
            tabela.gravar();
        else
            ++r.linhasRuins;
        // Counts every data line, good or bad.
        ++r.linhasDados;
        progresso.step();
    }
    tabela.ordenar();
    return r;
}

ResultadoCarga ValidaArquivo(ItemTable& tabela, const std::string& caminho,
                             ProgressSink& progresso) {
    // The table is emptied before the file is opened, so a file that fails to open leaves it
    // empty.
    PreparaTabela(tabela);
    const LinhasArquivo linhas = LeArquivo(caminho);
    return CarregaLinhas(tabela, linhas, progresso);
}
