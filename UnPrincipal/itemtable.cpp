#include "UnPrincipal/itemtable.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>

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

const std::string kVazio;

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

// Writes the key at `destino`, which has room for twice the name; returns its end.
char* escreveChave(char* destino, std::string_view nome) {
    static const TabelaDobra tabela;
    for (char ch : nome) {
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

// The first 16 bytes of a key as two numbers, so that most comparisons in the sort are
// between integers; only keys that agree that far are compared as text.
struct Entrada {
    std::uint64_t alto, baixo;
    std::uint32_t grupo;
};

std::uint64_t bigEndian(std::string_view s, std::size_t de) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k)
        v = (v << 8) | (de + k < s.size() ? static_cast<unsigned char>(s[de + k]) : 0u);
    return v;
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
    registros_.clear();
    ordem_.clear();
    pendenteAberto_ = pendenteAtribuido_ = false;
    atual_ = 0;
    eof_ = true;
    if (aoMudarDados)
        aoMudarDados();
}

void ItemTable::fechaPendente() {
    if (pendenteAberto_ && !pendenteAtribuido_) {
        // The pending record is always the last one added, in both lists.
        registros_.pop_back();
        ordem_.pop_back();
    }
    pendenteAberto_ = pendenteAtribuido_ = false;
}

void ItemTable::novoRegistro() {
    fechaPendente();
    registros_.emplace_back();
    ordem_.push_back(registros_.size() - 1);
    pendenteAberto_ = true;
}

void ItemTable::atribuir(int coluna, std::string_view valor) {
    if (!pendenteAberto_)
        throw std::logic_error("ItemTable: atribuir fora de um registro novo");
    const auto& cs = campos();
    if (coluna < 0 || static_cast<std::size_t>(coluna) >= cs.size())
        throw std::out_of_range("ItemTable: coluna " + std::to_string(coluna) + " inexistente");
    const std::size_t tamanho = cs[static_cast<std::size_t>(coluna)].tamanho;
    registros_.back()[static_cast<std::size_t>(coluna)].assign(valor.substr(0, tamanho));
    pendenteAtribuido_ = true;
}

void ItemTable::gravar() {
    // Storing keeps the record even when nothing was assigned: the caller asked for it.
    pendenteAberto_ = pendenteAtribuido_ = false;
}

void ItemTable::reservar(std::size_t registros) {
    registros_.reserve(registros);
    ordem_.reserve(registros);
}

void ItemTable::ordenar() {
    fechaPendente();
    const std::size_t n = registros_.size();

    // Real tables repeat a brand name over many lines: sort each distinct name once and
    // then place the records by their name's rank, in file order within a name.
    std::vector<std::uint32_t> grupoDe(n);
    std::vector<std::size_t> exemplo; // a record holding each distinct name
    {
        std::size_t capacidade = 16;
        while (capacidade < n + n / 2)
            capacidade *= 2;
        constexpr std::uint32_t kLivre = 0xFFFFFFFFu;
        // Each slot keeps part of its name's hash, so a probe touches a record only on a
        // likely match; eight bytes a slot keep the table small enough for the cache.
        struct Vaga {
            std::uint32_t hash;
            std::uint32_t grupo;
        };
        std::vector<Vaga> vagas(capacidade, Vaga{0, kLivre});
        const std::hash<std::string_view> hash;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view nome = registros_[i][kColunaNome];
            const std::uint64_t h = hash(nome);
            const auto marca = static_cast<std::uint32_t>(h >> 32);
            std::size_t s = h & (capacidade - 1);
            while (vagas[s].grupo != kLivre &&
                   (vagas[s].hash != marca ||
                    registros_[exemplo[vagas[s].grupo]][kColunaNome] != nome))
                s = (s + 1) & (capacidade - 1);
            if (vagas[s].grupo == kLivre) {
                vagas[s] = {marca, static_cast<std::uint32_t>(exemplo.size())};
                exemplo.push_back(i);
            }
            grupoDe[i] = vagas[s].grupo;
        }
    }

    const std::size_t u = exemplo.size();
    std::size_t espaco = 0;
    for (std::size_t g = 0; g < u; ++g)
        espaco += 2 * registros_[exemplo[g]][kColunaNome].size();
    std::string chaves(espaco, '\0');
    std::vector<std::size_t> inicio(u + 1);
    char* fim = chaves.data();
    for (std::size_t g = 0; g < u; ++g) {
        inicio[g] = static_cast<std::size_t>(fim - chaves.data());
        fim = escreveChave(fim, registros_[exemplo[g]][kColunaNome]);
    }
    inicio[u] = static_cast<std::size_t>(fim - chaves.data());
    auto chave = [&](std::uint32_t g) {
        return std::string_view(chaves).substr(inicio[g], inicio[g + 1] - inicio[g]);
    };

    std::vector<Entrada> entradas(u);
    for (std::size_t g = 0; g < u; ++g) {
        const auto c = chave(static_cast<std::uint32_t>(g));
        entradas[g] = {bigEndian(c, 0), bigEndian(c, 8), static_cast<std::uint32_t>(g)};
    }
    std::sort(entradas.begin(), entradas.end(), [&](const Entrada& a, const Entrada& b) {
        if (a.alto != b.alto)
            return a.alto < b.alto;
        if (a.baixo != b.baixo)
            return a.baixo < b.baixo;
        if (int c = chave(a.grupo).compare(chave(b.grupo)))
            return c < 0;
        // Same letters: the bytes decide, so "ACIDO" < "acido" < "Ácido" always.
        return registros_[exemplo[a.grupo]][kColunaNome] <
               registros_[exemplo[b.grupo]][kColunaNome];
    });

    std::vector<std::size_t> comeco(u + 1, 0);
    std::vector<std::uint32_t> posto(u);
    for (std::size_t k = 0; k < u; ++k)
        posto[entradas[k].grupo] = static_cast<std::uint32_t>(k);
    for (std::size_t i = 0; i < n; ++i)
        ++comeco[posto[grupoDe[i]] + 1];
    for (std::size_t k = 0; k < u; ++k)
        comeco[k + 1] += comeco[k];
    ordem_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        ordem_[comeco[posto[grupoDe[i]]]++] = i;

    if (atual_ >= ordem_.size()) {
        atual_ = 0;
        eof_ = true;
    }
    if (aoMudarDados)
        aoMudarDados();
}

const std::string& ItemTable::valor(std::size_t linha, int coluna) const {
    if (linha >= ordem_.size() || coluna < 0 || static_cast<std::size_t>(coluna) >= 6)
        throw std::out_of_range("ItemTable: linha ou coluna inexistente");
    return registros_[ordem_[linha]][static_cast<std::size_t>(coluna)];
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

const std::string& ItemTable::campo(const std::string& nome) const {
    const int coluna = indiceCampo(nome);
    if (coluna < 0)
        throw std::out_of_range("ItemTable: campo '" + nome + "' inexistente");
    if (atual_ >= ordem_.size())
        return kVazio;
    return registros_[ordem_[atual_]][static_cast<std::size_t>(coluna)];
}
