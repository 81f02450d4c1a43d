// The demo database and its two code table files have to show every situation a user
// should meet in a demo run: renumbered codes, items the file misses, file codes the clinic
// never used, one old code shared by two items, and an insurer without an abbreviation.
// These checks keep those situations from disappearing when the fixtures are edited.
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

std::vector<std::string> campos(const std::string& linha) {
    std::vector<std::string> r;
    std::string campo;
    std::istringstream in(linha);
    while (std::getline(in, campo, ';'))
        r.push_back(campo);
    return r;
}

TEST(DemoFixtures, CodeFilesAndDatabaseShowEverySituation) {
    const db::ConnectionSettings banco = testdb::criarBanco("codrex_demo_fixture_test", true);

    struct Caso {
        const char* arquivo;
        const char* tipo;
        std::size_t camposMinimos;
        const char* codigosUnimed; // coded price rows of Unimed insurers
    };
    const std::vector<Caso> casos = {
        {"demo_medicamentos.csv", "Med", 19,
         "SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos v, convenios c"
         " WHERE v.CONVENcodigo = c.CONVENcodigo AND c.CONVENunimed = 'S'"
         " AND VALMEDcodigoitemconvenio <> ''"},
        {"demo_materiais.csv", "Mat", 13,
         "SELECT VALMATcodigoitemconvenio FROM valoresmateriais v, convenios c"
         " WHERE v.CONVENcodigo = c.CONVENcodigo AND c.CONVENunimed = 'S'"
         " AND VALMATcodigoitemconvenio <> ''"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        const std::string texto = testdb::fixture(c.arquivo);
        ASSERT_EQ(texto.find('\n'), texto.find("\r\n") + 1) << "lines end in CR LF";
        std::istringstream in(texto);
        std::string linha;
        std::getline(in, linha);
        ASSERT_GE(linha.size(), 41u);
        EXPECT_EQ(linha.substr(38, 3), c.tipo);

        std::map<std::string, int> anteriores;
        std::set<std::string> atuais;
        while (std::getline(in, linha)) {
            ASSERT_FALSE(linha.empty());
            ASSERT_EQ(linha.back(), '\r');
            linha.pop_back();
            const auto f = campos(linha);
            ASSERT_GE(f.size(), c.camposMinimos) << linha;
            EXPECT_LE(f[0].size(), 8u);
            EXPECT_LE(f[1].size(), 8u);
            ++anteriores[f[1]];
            atuais.insert(f[0]);
        }

        std::set<std::string> noBanco;
        for (const auto& l : testdb::consultar(banco, c.codigosUnimed))
            noBanco.insert(*l[0]);

        int compartilhados = 0, renumerados = 0, desconhecidos = 0;
        for (const auto& [codigo, vezes] : anteriores) {
            compartilhados += vezes > 1 && noBanco.count(codigo);
            renumerados += noBanco.count(codigo) && !atuais.count(codigo);
            desconhecidos += !noBanco.count(codigo);
        }
        EXPECT_EQ(compartilhados, 1) << "one old code shared by two items";
        EXPECT_GE(renumerados, 10);
        EXPECT_GE(desconhecidos, 1) << "a file code no price row carries";
        int esquecidos = 0;
        for (const auto& codigo : noBanco)
            esquecidos += !anteriores.count(codigo);
        EXPECT_GE(esquecidos, 2) << "price rows the file does not renumber";
    }

    EXPECT_EQ(testdb::valor(banco, "SELECT COUNT(*) FROM usuarios WHERE USUARIativo <> 0"), "3");
    EXPECT_EQ(testdb::valor(banco, "SELECT COUNT(*) FROM usuarios WHERE USUARIativo = 0"), "1");
    EXPECT_EQ(testdb::valor(banco, "SELECT COUNT(*) FROM convenios WHERE CONVENunimed = 'S'"
                                   " AND CONVENsigla IS NULL"),
              "1");
    // Accented names arrive as single Windows-1252 bytes.
    EXPECT_EQ(testdb::valor(banco, "SELECT HEX(USUARInome) FROM usuarios WHERE USUARIcodigo = 2"),
              "557375E172696F204465205465737465");
}

} // namespace
