// Item table loading: CarregaLinhas against a plain reading of its rule. Every line after
// the header: split at ";" outside quoted fields, quotes out, then the kind's fields assigned
// in column order from their positions, each cut to its length, until the first position
// the line lacks; such a line is bad and keeps what was assigned, and so is a line with a
// quoted field never closed (the fields before it assigned); a record to which nothing was
// assigned is dropped.
#include "core/arquivo/import.h"
#include "confere.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Registro = std::array<std::string, 6>;

std::vector<Registro> registrosDaTabela(const ItemTable& t) {
    std::vector<Registro> r(t.recordCount());
    for (std::size_t i = 0; i < r.size(); ++i)
        for (int c = 0; c < 6; ++c)
            r[i][static_cast<std::size_t>(c)] = t.valor(i, c);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0)
        return 0;
    const TipoArquivo tipo = dados[0] & 1 ? TipoArquivo::Material : TipoArquivo::Medicamento;
    const LinhasArquivo linhas(std::string(reinterpret_cast<const char*>(dados) + 1, tamanho - 1));

    ItemTable tabela(tipo);
    PreparaTabela(tabela);
    NullProgress progresso;
    const ResultadoCarga r = CarregaLinhas(tabela, linhas, progresso);

    const std::vector<CampoItem>& layout = ItemTable::campos(tipo);
    std::vector<Registro> esperados;
    std::size_t ruins = 0;
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        const LeituraLinha leitura = leLinha(std::string(linhas[i]));
        const std::vector<std::string>& f = leitura.campos;
        Registro reg;
        std::size_t atribuidos = 0;
        for (; atribuidos < layout.size(); ++atribuidos) {
            const auto pos = static_cast<std::size_t>(layout[atribuidos].posicao);
            if (pos >= f.size())
                break;
            reg[atribuidos] = f[pos].substr(0, layout[atribuidos].tamanho);
        }
        if (atribuidos < layout.size() || leitura.aberta)
            ++ruins;
        if (atribuidos > 0)
            esperados.push_back(reg);
    }
    CONFERE(r.linhasDados == (linhas.size() > 0 ? linhas.size() - 1 : 0));
    CONFERE(r.linhasRuins == ruins);
    CONFERE(r.valido() == (ruins == 0));
    CONFERE(progresso.progress() == static_cast<int>(r.linhasDados));

    std::vector<Registro> carregados = registrosDaTabela(tabela);
    CONFERE(carregados.size() == esperados.size());

    // The order: records with the same commercial name lie together.
    const int nome = tabela.indiceCampo("NomeComercial");
    CONFERE(nome == 2);
    std::map<std::string, std::size_t> ultimaVez;
    for (std::size_t i = 0; i < carregados.size(); ++i) {
        const std::string& n = carregados[i][2];
        auto it = ultimaVez.find(n);
        if (it != ultimaVez.end())
            CONFERE(it->second == i - 1);
        ultimaVez[n] = i;
    }

    // The same records, whatever the order.
    std::sort(carregados.begin(), carregados.end());
    std::sort(esperados.begin(), esperados.end());
    CONFERE(carregados == esperados);

    // A second validation empties the table and loads the same again.
    const std::vector<Registro> antes = registrosDaTabela(tabela);
    PreparaTabela(tabela);
    CONFERE(tabela.recordCount() == 0);
    const ResultadoCarga r2 = CarregaLinhas(tabela, linhas, progresso);
    CONFERE(r2.linhasRuins == r.linhasRuins && r2.linhasDados == r.linhasDados);
    CONFERE(registrosDaTabela(tabela) == antes);
    return 0;
}
