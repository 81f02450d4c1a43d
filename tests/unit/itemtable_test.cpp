#include "core/arquivo/itemtable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

void adiciona(ItemTable& t, const std::string& codigo, const std::string& nome) {
    t.novoRegistro();
    t.atribuir(t.indiceCampo("CodAtual"), codigo);
    t.atribuir(t.indiceCampo("NomeComercial"), nome);
    t.gravar();
}

TEST(ItemTable, WalksInNameOrderAndTellsTheView) {
    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    adiciona(t, "3", "ZINCO");
    adiciona(t, "1", "ACIDO");
    adiciona(t, "2", "BROMOPRIDA");

    int dados = 0;
    std::vector<std::size_t> atuais;
    t.aoMudarDados = [&] { ++dados; };
    t.aoMudarAtual = [&](std::size_t linha) { atuais.push_back(linha); };
    t.ordenar();
    EXPECT_EQ(dados, 1);

    std::vector<std::string> visitados;
    for (t.first(); !t.eof(); t.next())
        visitados.push_back(t.campo("CodAtual") + ":" + t.campo("NomeComercial"));
    EXPECT_EQ(visitados, (std::vector<std::string>{"1:ACIDO", "2:BROMOPRIDA", "3:ZINCO"}));
    EXPECT_EQ(atuais, (std::vector<std::size_t>{0, 1, 2}));
    // Past the end the cursor stays on the last record, as a dataset's does.
    EXPECT_EQ(t.atual(), 2u);
    EXPECT_EQ(t.campo("NomeComercial"), "ZINCO");

    t.limpar();
    EXPECT_EQ(dados, 2);
    EXPECT_EQ(t.recordCount(), 0u);
    t.first();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.campo("CodAtual"), "");
}

// Many records over few names, in a scrambled file order: names in byte order (they are
// plain capitals, so folding changes nothing), each name's records in file order.
TEST(ItemTable, ManyRepeatedNamesKeepFileOrderWithinAName) {
    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    std::vector<std::pair<std::string, std::string>> esperado; // name, code
    unsigned semente = 7;
    for (int i = 0; i < 3000; ++i) {
        semente = semente * 1103515245u + 12345u;
        const std::string nome = "NOME " + std::to_string((semente >> 8) % 97);
        adiciona(t, std::to_string(i), nome);
        esperado.emplace_back(nome, std::to_string(i));
    }
    t.ordenar();
    std::stable_sort(esperado.begin(), esperado.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    ASSERT_EQ(t.recordCount(), esperado.size());
    std::size_t erradas = 0;
    for (std::size_t i = 0; i < esperado.size(); ++i)
        erradas += t.valor(i, 2) != esperado[i].first || t.valor(i, 0) != esperado[i].second;
    EXPECT_EQ(erradas, 0u);
}

TEST(ItemTable, KeepsPartialRecordsAndDropsEmptyOnes) {
    ItemTable t(TipoArquivo::Material);
    t.criar();
    t.novoRegistro(); // nothing assigned: gone when the next one begins
    t.novoRegistro();
    t.atribuir(0, "PARCIAL"); // never stored: kept with what it has
    t.novoRegistro();
    t.atribuir(0, "12345678901");
    t.atribuir(t.indiceCampo("Especialidade"), "E");
    t.gravar();
    t.novoRegistro(); // nothing assigned at the end: gone at ordenar()
    t.ordenar();

    ASSERT_EQ(t.recordCount(), 2u);
    EXPECT_EQ(t.valor(0, 0), "PARCIAL");
    EXPECT_EQ(t.valor(1, 0), "12345678"); // cut to the field's length
    EXPECT_EQ(t.valor(1, t.indiceCampo("Especialidade")), "E");
    EXPECT_EQ(t.valor(1, t.indiceCampo("RegistroANVISA")), "");
}

TEST(ItemTable, MisuseIsReportedNotIgnored) {
    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    EXPECT_THROW(t.atribuir(0, "x"), std::logic_error); // no record begun
    t.novoRegistro();
    EXPECT_THROW(t.atribuir(6, "x"), std::out_of_range);
    EXPECT_THROW(t.atribuir(-1, "x"), std::out_of_range);
    t.atribuir(0, "x");
    t.gravar();
    EXPECT_THROW(t.atribuir(0, "y"), std::logic_error); // stored records are read-only
    t.ordenar();
    EXPECT_THROW(t.valor(1, 0), std::out_of_range);
    EXPECT_THROW(t.campo("Especialidade"), std::out_of_range); // a material field
    EXPECT_EQ(t.indiceCampo("Especialidade"), -1);
}

} // namespace
