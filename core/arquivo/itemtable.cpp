#include "core/arquivo/itemtable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

const std::vector<CampoItem> kMedicamento{
    {"CodAtual", 8, 0, 80, Alinhamento::Centro},
    {"CodAnterior", 8, 1, 80, Alinhamento::Centro},
    {"NomeComercial", 46, 3, 300, Alinhamento::Esquerda},
    {"Unidade", 5, 8, 100, Alinhamento::Esquerda},
    {"PF17+TaxaCustos", 20, 18, 100, Alinhamento::Direita},
    {"RegistroANVISA", 20, 11, 100, Alinhamento::Esquerda},
};

const std::vector<CampoItem> kMaterial{
    {"CodAtual", 8, 0, 80, Alinhamento::Centro},
    {"CodAnterior", 8, 1, 80, Alinhamento::Centro},
    {"NomeComercial", 46, 2, 400, Alinhamento::Esquerda},
    {"Especialidade", 50, 4, 200, Alinhamento::Esquerda},
    {"Unidade", 5, 7, 80, Alinhamento::Esquerda},
    {"RegistroANVISA", 20, 12, 100, Alinhamento::Esquerda},
};

constexpr int kColunaNome = 2; // NomeComercial in both layouts

// What each Windows-1252 byte sorts as: a user looks for "Ácido" among the A's, whatever
// its case or accent. Letters fold to their unaccented capital; the few ligatures spell
// out (Æ as AE, ß as SS), which is why a byte may stand for two.
struct TabelaDobra {
    char simples[256];
    const char* dupla[256] = {}; // set for the bytes that fold to two letters

    TabelaDobra() {
        for (int c = 0; c < 256; ++c)
            simples[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        auto faixa = [&](int de, int ate, char base) {
            for (int c = de; c <= ate; ++c)
                simples[c] = base;
        };
        faixa(0xC0, 0xC5, 'A'), faixa(0xE0, 0xE5, 'A');
        faixa(0xC8, 0xCB, 'E'), faixa(0xE8, 0xEB, 'E');
        faixa(0xCC, 0xCF, 'I'), faixa(0xEC, 0xEF, 'I');
        faixa(0xD2, 0xD6, 'O'), faixa(0xF2, 0xF6, 'O');
        faixa(0xD9, 0xDC, 'U'), faixa(0xF9, 0xFC, 'U');
        simples[0xC7] = simples[0xE7] = 'C';
        simples[0xD0] = simples[0xF0] = 'D';
        simples[0xD1] = simples[0xF1] = 'N';
        simples[0xD8] = simples[0xF8] = 'O';
        simples[0xDD] = simples[0xFD] = simples[0xFF] = simples[0x9F] = 'Y';
        simples[0x8A] = simples[0x9A] = 'S';
        simples[0x8E] = simples[0x9E] = 'Z';
        simples[0x83] = 'F';
        dupla[0xC6] = dupla[0xE6] = "AE";
        dupla[0x8C] = dupla[0x9C] = "OE";
        dupla[0xDE] = dupla[0xFE] = "TH";
        dupla[0xDF] = "SS";
    }
};

const TabelaDobra& dobra() {
    static const TabelaDobra tabela;
    return tabela;
}

// Writes the key of `nome` at `destino` and returns its end. It stops once `limite` bytes
// are written, which a folding to two letters may pass by one.
char* escreveChave(char* destino, std::string_view nome, std::size_t limite) {
    const TabelaDobra& tabela = dobra();
    char* const fim = destino + limite;
    for (char ch : nome) {
        if (destino >= fim)
            break;
        const auto c = static_cast<unsigned char>(ch);
        if (const char* d = tabela.dupla[c]) {
            *destino++ = d[0];
            *destino++ = d[1];
        } else {
            *destino++ = tabela.simples[c];
        }
    }
    return destino;
}

std::uint64_t bigEndian(const unsigned char* b) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k)
        v = (v << 8) | b[k];
    return v;
}

// A key's first sixteen bytes as two numbers, zeros past its end: comparing these is
// comparing the keys as far as they go, so nearly all of the ordering is done on integers
// and a key is written out whole only for names that agree that far.
struct Prefixo {
    std::uint64_t alto, baixo;
};

Prefixo prefixo(std::string_view nome) {
    unsigned char b[17] = {};
    escreveChave(reinterpret_cast<char*>(b), nome, 16);
    return {bigEndian(b), bigEndian(b + 8)};
}

int comparaChaves(std::string_view a, std::string_view b) {
    // Two key bytes at most per name byte, and no field is longer than 255 bytes.
    char ka[512], kb[512];
    const char* fa = escreveChave(ka, a.substr(0, 255), sizeof ka);
    const char* fb = escreveChave(kb, b.substr(0, 255), sizeof kb);
    return std::string_view(ka, static_cast<std::size_t>(fa - ka))
        .compare(std::string_view(kb, static_cast<std::size_t>(fb - kb)));
}

// Copies a value of a few dozen bytes with a handful of overlapping fixed-size moves: a
// general copy of unknown length, the way the compiler writes it inline, costs more than
// the value itself here, and this runs for every field of every line.
void copiaCurta(char* destino, const char* origem, std::size_t n) {
    if (n >= 16) {
        for (std::size_t k = 0; k + 16 < n; k += 16)
            std::memcpy(destino + k, origem + k, 16);
        std::memcpy(destino + n - 16, origem + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(destino, origem, 8);
        std::memcpy(destino + n - 8, origem + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(destino, origem, 4);
        std::memcpy(destino + n - 4, origem + n - 4, 4);
    } else if (n) {
        destino[0] = origem[0];
        destino[n / 2] = origem[n / 2];
        destino[n - 1] = origem[n - 1];
    }
}

} // namespace

ItemTable::ItemTable(TipoArquivo tipo) : tipo_(tipo) {}

const std::vector<CampoItem>& ItemTable::campos(TipoArquivo tipo) {
    return tipo == TipoArquivo::Medicamento ? kMedicamento : kMaterial;
}

int ItemTable::indiceCampo(const std::string& nome) const {
    const auto& cs = campos();
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (nome == cs[i].nome)
            return static_cast<int>(i);
    return -1;
}

void ItemTable::criar() {
    criada_ = true;
    limpar();
}

void ItemTable::limpar() {
    // The value space is kept: the next file is usually of the same size.
    registros_.clear();
    dadosUsados_ = 0;
    ordem_.clear();
    pendenteAberto_ = pendenteAtribuido_ = false;
    atual_ = 0;
    eof_ = true;
    if (aoMudarDados)
        aoMudarDados();
}

void ItemTable::cresce(std::size_t bytes) {
    if (bytes <= dadosCapacidade_ - dadosUsados_)
        return;
    const std::size_t nova =
        std::max({dadosCapacidade_ * 2, dadosUsados_ + bytes, static_cast<std::size_t>(4096)});
    // Left uninitialised on purpose: every byte below dadosUsados_ is written before use.
    std::unique_ptr<char[]> outro(new char[nova]);
    if (dadosUsados_)
        std::memcpy(outro.get(), dados_.get(), dadosUsados_);
    dados_ = std::move(outro);
    dadosCapacidade_ = nova;
}

char* ItemTable::espaco(std::size_t bytes) {
    cresce(bytes);
    char* p = dados_.get() + dadosUsados_;
    dadosUsados_ += bytes;
    return p;
}

void ItemTable::guardaPendente() {
    std::size_t total = 0;
    for (const std::string& v : pendente_)
        total += v.size();
    Registro& r = registros_.back();
    r.inicio = dadosUsados_;
    char* p = espaco(total);
    for (std::size_t c = 0; c < pendente_.size(); ++c) {
        if (!pendente_[c].empty())
            std::memcpy(p, pendente_[c].data(), pendente_[c].size());
        p += pendente_[c].size();
        r.tamanho[c] = static_cast<std::uint8_t>(pendente_[c].size());
    }
    pendenteAberto_ = pendenteAtribuido_ = false;
}

void ItemTable::fechaPendente() {
    if (!pendenteAberto_)
        return;
    if (pendenteAtribuido_) {
        guardaPendente();
        return;
    }
    // The pending record is always the last one added, in both lists.
    registros_.pop_back();
    ordem_.pop_back();
    pendenteAberto_ = false;
}

void ItemTable::novoRegistro() {
    fechaPendente();
    registros_.push_back(Registro{dadosUsados_, {}});
    ordem_.push_back(registros_.size() - 1);
    for (std::string& v : pendente_)
        v.clear();
    pendenteAberto_ = true;
}

void ItemTable::atribuir(int coluna, std::string_view valor) {
    if (!pendenteAberto_)
        throw std::logic_error("ItemTable: atribuir fora de um registro novo");
    const auto& cs = campos();
    if (coluna < 0 || static_cast<std::size_t>(coluna) >= cs.size())
        throw std::out_of_range("ItemTable: coluna " + std::to_string(coluna) + " inexistente");
    const std::size_t tamanho = cs[static_cast<std::size_t>(coluna)].tamanho;
    pendente_[static_cast<std::size_t>(coluna)].assign(valor.substr(0, tamanho));
    pendenteAtribuido_ = true;
}

void ItemTable::gravar() {
    // Storing keeps the record even when nothing was assigned: the caller asked for it.
    if (pendenteAberto_)
        guardaPendente();
}

void ItemTable::acrescentar(std::span<const std::string_view> valores) {
    const auto& cs = campos();
    if (valores.size() > cs.size())
        throw std::out_of_range("ItemTable: " + std::to_string(valores.size()) + " valores para " +
                                std::to_string(cs.size()) + " campos");
    fechaPendente();
    if (valores.empty())
        return;
    Registro r{dadosUsados_, {}};
    std::size_t total = 0;
    for (std::size_t c = 0; c < valores.size(); ++c) {
        r.tamanho[c] = static_cast<std::uint8_t>(std::min(valores[c].size(), cs[c].tamanho));
        total += r.tamanho[c];
    }
    char* p = espaco(total);
    for (std::size_t c = 0; c < valores.size(); ++c) {
        copiaCurta(p, valores[c].data(), r.tamanho[c]);
        p += r.tamanho[c];
    }
    registros_.push_back(r);
    ordem_.push_back(registros_.size() - 1);
}

void ItemTable::reservar(std::size_t registros, std::size_t bytes) {
    registros_.reserve(registros);
    ordem_.reserve(registros);
    std::size_t porRegistro = 0;
    for (const CampoItem& c : campos())
        porRegistro += c.tamanho;
    std::size_t desejado = registros * porRegistro;
    if (bytes)
        desejado = std::min(desejado, bytes);
    cresce(desejado);
}

std::string_view ItemTable::texto(std::size_t registro, std::size_t coluna) const {
    if (pendenteAberto_ && registro + 1 == registros_.size())
        return pendente_[coluna];
    const Registro& r = registros_[registro];
    std::size_t inicio = r.inicio;
    for (std::size_t c = 0; c < coluna; ++c)
        inicio += r.tamanho[c];
    return {dados_.get() + inicio, r.tamanho[coluna]};
}

void ItemTable::ordenar() {
    fechaPendente();
    const std::size_t n = registros_.size();
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("ItemTable: registros demais para ordenar");

    struct Entrada {
        std::uint64_t alto;
        std::uint32_t registro;
    };
    std::vector<Entrada> entradas(n);
    std::vector<std::uint64_t> baixo(n); // by record
    std::size_t contagem[8][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const Prefixo p = prefixo(texto(i, kColunaNome));
        entradas[i] = {p.alto, static_cast<std::uint32_t>(i)};
        baixo[i] = p.baixo;
        for (int d = 0; d < 8; ++d)
            ++contagem[d][(p.alto >> (8 * d)) & 0xFF];
    }

    // Radix passes over the first eight key bytes, from the last to the first; each keeps
    // the order of the one before, so records whose bytes agree stay in file order. A byte
    // that is the same in every key needs no pass.
    std::vector<Entrada> apoio(n);
    for (int d = 0; d < 8 && n > 1; ++d) {
        std::size_t* conta = contagem[d];
        if (conta[(entradas[0].alto >> (8 * d)) & 0xFF] == n)
            continue;
        std::size_t soma = 0;
        for (int b = 0; b < 256; ++b)
            soma += std::exchange(conta[b], soma);
        for (const Entrada& e : entradas)
            apoio[conta[(e.alto >> (8 * d)) & 0xFF]++] = e;
        entradas.swap(apoio);
    }

    // Then each group that agrees so far, by the next eight bytes, the whole key, the bytes
    // of the name ("ACIDO" < "acido" < "Ácido" always) and file order.
    auto antes = [&](const Entrada& a, const Entrada& b) {
        if (baixo[a.registro] != baixo[b.registro])
            return baixo[a.registro] < baixo[b.registro];
        const std::string_view na = texto(a.registro, kColunaNome);
        const std::string_view nb = texto(b.registro, kColunaNome);
        if (na != nb) {
            if (int c = comparaChaves(na, nb))
                return c < 0;
            return na < nb;
        }
        return a.registro < b.registro;
    };
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && entradas[j].alto == entradas[i].alto)
            ++j;
        if (j - i > 1)
            std::sort(entradas.begin() + static_cast<std::ptrdiff_t>(i),
                      entradas.begin() + static_cast<std::ptrdiff_t>(j), antes);
        i = j;
    }

    ordem_.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        ordem_[k] = entradas[k].registro;

    if (atual_ >= ordem_.size()) {
        atual_ = 0;
        eof_ = true;
    }
    if (aoMudarDados)
        aoMudarDados();
}

std::string ItemTable::valor(std::size_t linha, int coluna) const {
    if (linha >= ordem_.size() || coluna < 0 || static_cast<std::size_t>(coluna) >= 6)
        throw std::out_of_range("ItemTable: linha ou coluna inexistente");
    return std::string(texto(ordem_[linha], static_cast<std::size_t>(coluna)));
}

void ItemTable::first() {
    atual_ = 0;
    eof_ = ordem_.empty();
    if (aoMudarAtual)
        aoMudarAtual(atual_);
}

void ItemTable::next() {
    // Like a dataset cursor: stepping past the last record raises eof and stays on it.
    if (atual_ + 1 < ordem_.size()) {
        ++atual_;
        if (aoMudarAtual)
            aoMudarAtual(atual_);
    } else {
        eof_ = true;
    }
}

bool ItemTable::eof() const {
    return eof_ || ordem_.empty();
}

std::string ItemTable::campo(const std::string& nome) const {
    const int coluna = indiceCampo(nome);
    if (coluna < 0)
        throw std::out_of_range("ItemTable: campo '" + nome + "' inexistente");
    if (atual_ >= ordem_.size())
        return {};
    return std::string(texto(ordem_[atual_], static_cast<std::size_t>(coluna)));
}
