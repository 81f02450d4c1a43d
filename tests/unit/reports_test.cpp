// The not-altered report: which coded Unimed price rows it lists against an altered listing.
#include "core/listagens/reports.h"

#include "db/Errors.h"
#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using Linhas = std::vector<std::string>;

const char* const kBanco = "codrex_reports_test";

std::string pad(const std::string& s, std::size_t n) {
    return s + std::string(n - s.size(), ' ');
}

// The report line: code to 9, a blank, name to 50, three blanks, the short name whole.
std::string linha(const std::string& codigo, const std::string& nome, const std::string& sigla) {
    return pad(codigo, 9) + " " + pad(nome, 50) + "   " + sigla;
}

const Linhas kCabecalho{"Itens N\xC2O Encontrados", std::string(87, '-'),
                        " Codigo | Produto                                            | Convenio",
                        std::string(87, '-')};

class Medidor : public ProgressSink {
public:
    void setProgress(int v) override {
        valor = v;
        ++chamadas;
    }
    void setMaximum(int v) override { maximo = v; }
    int progress() const override { return valor; }
    int valor = -1, maximo = -1, chamadas = 0;
};

class Sql : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool, const std::string&) override {
        enviados.push_back(sql);
    }
    Linhas enviados;
};

// The altered listing's header is never compared, even when it holds a code; then lines
// whose columns 1-8 (forward) and 10-17 (backward) carry codes, and one short line.
const Linhas kAlterados{
    "55555555 header",
    "-----",
    "         55555555",
    "-----",
    "12345678 AAAAAAAA the rest of the line",
    "500      22222222 a code shorter than 8",
    "22222222 12345678 more",
    "XYZ      0AB",
};

class RelatorioTest : public ::testing::Test {
protected:
    void SetUp() override {
        banco = testdb::criarBanco(kBanco);
        sql("INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
            "(1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED LITORAL', 'UNIMED-LITORAL', 'S'), "
            "(3, 'BRADESCO', 'BRAD', 'N'), (4, 'UNIMED NOVA', NULL, 'S')");
        sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (1, 'ACIDO'), "
            "(2, 'BROMO'), (3, 'CAFEINA'), (4, 'DIPIRONA'), (5, 'ESTRONA'), (6, 'FENOL'), "
            "(7, 'GAMA'), (8, 'HIDRO'), (9, NULL), (10, 'ZINCO')");
        sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
            "VALMEDcodigoitemconvenio) VALUES (1, 1, '12345678'), (1, 2, '12345678'), "
            "(2, 1, '500'), (3, 1, '123456789'), (4, 3, '777'), (5, 1, ''), (5, 1, NULL), "
            "(6, 1, '0AB'), (7, 1, '22222222'), (8, 2, '22222222'), (9, 4, '99999999'), "
            "(10, 2, '55555555'), (77, 1, '31313131')");
        conexao = std::make_unique<db::ConexaoZeos>(banco);
        conexao->connect();
        conexao->setObserver(&observador);
        qyMedicamentos = std::make_unique<db::Query>(*conexao, "qyMedicamentos");
    }
    void TearDown() override {
        qyMedicamentos.reset();
        conexao.reset();
    }
    void sql(const std::string& s) { testdb::executar(banco, s); }

    Linhas relatorio(const Linhas& alterados, int direcao) {
        Linhas saida{"left over"};
        medidor = Medidor();
        MontaNaoAlterados(*qyMedicamentos, ParametrosRelatorio(TipoArquivo::Medicamento), alterados,
                          testitens::direcao(direcao), saida, medidor);
        return saida;
    }

    db::ConnectionSettings banco;
    std::unique_ptr<db::ConexaoZeos> conexao;
    std::unique_ptr<db::Query> qyMedicamentos;
    Sql observador;
    Medidor medidor;
};

Linhas com(Linhas corpo) {
    Linhas r = kCabecalho;
    r.insert(r.end(), corpo.begin(), corpo.end());
    return r;
}

TEST_F(RelatorioTest, ReportsRowsWhoseCodeTheListingDoesNotHold) {
    // NULL name sorts first; a NULL name and short name show empty; empty, NULL and
    // non-Unimed codes never come; a price row without catalogue row neither.
    const std::string nulo = linha("99999999", "", "");
    const std::string bromo = linha("500", "BROMO", "UNICAP");
    const std::string cafeina = linha("123456789", "CAFEINA", "UNICAP");
    const std::string fenol = linha("0AB", "FENOL", "UNICAP");
    const std::string zinco = linha("55555555", "ZINCO", "UNIMED-LITORAL");
    struct Caso {
        const char* nome;
        Linhas alterados;
        int direcao;
        Linhas esperado;
    };
    const std::vector<Caso> casos{
        // "500     " is not "500"; 9 characters never equal 8; "0AB" is only in the
        // backward columns; both items under 22222222 are matched.
        {"forward", kAlterados, 0, com({nulo, bromo, cafeina, fenol, zinco})},
        // Backward reads columns 10-17; the short line gives what it has, "0AB".
        {"backward", kAlterados, 1, com({nulo, bromo, cafeina, zinco})},
        {"any other direction is backward", kAlterados, -1, com({nulo, bromo, cafeina, zinco})},
        {"no altered item", Linhas(kAlterados.begin(), kAlterados.begin() + 4), 0,
         com({nulo, linha("12345678", "ACIDO", "UNICAP"), bromo, cafeina, fenol,
              linha("22222222", "GAMA", "UNICAP"), linha("22222222", "HIDRO", "UNIMED-LITORAL"),
              zinco})},
        {"empty listing",
         {},
         0,
         com({nulo, linha("12345678", "ACIDO", "UNICAP"), bromo, cafeina, fenol,
              linha("22222222", "GAMA", "UNICAP"), linha("22222222", "HIDRO", "UNIMED-LITORAL"),
              zinco})},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Linhas r = relatorio(c.alterados, c.direcao);
        // ACIDO's code sits at two insurers: one group, whichever short name the server picks.
        Linhas semAcido;
        for (const auto& l : r)
            if (l.rfind("12345678 ", 0) != 0)
                semAcido.push_back(l);
            else
                EXPECT_TRUE(l == linha("12345678", "ACIDO", "UNICAP") ||
                            l == linha("12345678", "ACIDO", "UNIMED-LITORAL"))
                    << l;
        Linhas esperado;
        for (const auto& l : c.esperado)
            if (l.rfind("12345678 ", 0) != 0)
                esperado.push_back(l);
        EXPECT_EQ(semAcido, esperado);
        EXPECT_EQ(r.size(), c.esperado.size());
        EXPECT_EQ(medidor.maximo, 8);
        EXPECT_EQ(medidor.valor, 8);
        EXPECT_EQ(medidor.chamadas, 9);
    }
    // Each report first ends whatever read transaction the session holds, then runs its one
    // query: the window and codrex-cli both send exactly these.
    ASSERT_EQ(observador.enviados.size(), 2 * casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        EXPECT_EQ(observador.enviados[2 * i], "ROLLBACK");
        EXPECT_EQ(observador.enviados[2 * i + 1], observador.enviados[1]);
    }
    EXPECT_EQ(observador.enviados[1],
              "SELECT bras_medicamentos.medi_codi, bras_medicamentos.medi_desc, "
              "valoresmedicamentos.VALMEDcodigoitemconvenio, convenios.CONVENsigla "
              "FROM bras_medicamentos, valoresmedicamentos, convenios WHERE "
              "valoresmedicamentos.CONVENcodigo = convenios.CONVENcodigo AND "
              "valoresmedicamentos.MEDICAcodigo = bras_medicamentos.medi_codi AND "
              "convenios.CONVENunimed = \"S\" AND valoresmedicamentos.VALMEDcodigoitemconvenio "
              "<> \"\" GROUP BY bras_medicamentos.medi_codi, "
              "valoresmedicamentos.VALMEDcodigoitemconvenio ORDER BY medi_desc");
}

TEST_F(RelatorioTest, EmptyResultGivesTheHeaderOnly) {
    sql("DELETE FROM valoresmedicamentos");
    EXPECT_EQ(relatorio(kAlterados, 0), kCabecalho);
    EXPECT_EQ(medidor.maximo, 0);
    EXPECT_EQ(medidor.valor, 0);
}

TEST_F(RelatorioTest, FailingQueryLeavesListingAndGaugeAlone) {
    sql("RENAME TABLE valoresmedicamentos TO valoresmedicamentos_fora");
    Linhas saida{"earlier report"};
    medidor.valor = 5;
    EXPECT_THROW(MontaNaoAlterados(*qyMedicamentos, ParametrosRelatorio(TipoArquivo::Medicamento),
                                   kAlterados, Direcao::Avante, saida, medidor),
                 db::SqlError);
    EXPECT_EQ(saida, Linhas{"earlier report"});
    EXPECT_EQ(medidor.valor, 5);
    EXPECT_EQ(medidor.chamadas, 0);
}

TEST_F(RelatorioTest, MaterialsReportReadsItsOwnColumns) {
    sql("INSERT INTO materiais (MATERIcodigo, MATERInome) VALUES (1, 'SERINGA'), (2, 'AGULHA')");
    sql("INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio) "
        "VALUES (1, 1, 'MAT00001'), (2, 1, 'MAT00002'), (2, 3, 'MAT00003')");
    db::Query qyMateriais(*conexao, "qyMateriais");
    Linhas saida;
    MontaNaoAlterados(qyMateriais, ParametrosRelatorio(TipoArquivo::Material),
                      {"", "", "", "", "MAT00001 X"}, Direcao::Avante, saida, medidor);
    EXPECT_EQ(saida, com({linha("MAT00002", "AGULHA", "UNICAP")}));
    EXPECT_EQ(observador.enviados.back(),
              "SELECT materiais.MATERIcodigo, materiais.MATERInome, "
              "valoresmateriais.VALMATcodigoitemconvenio, convenios.CONVENsigla "
              "FROM materiais, valoresmateriais, convenios WHERE "
              "valoresmateriais.CONVENcodigo = convenios.CONVENcodigo AND "
              "valoresmateriais.MATERIcodigo = materiais.MATERIcodigo AND "
              "convenios.CONVENunimed = \"S\" AND valoresmateriais.VALMATcodigoitemconvenio "
              "<> \"\" GROUP BY materiais.MATERIcodigo, valoresmateriais.VALMATcodigoitemconvenio "
              "ORDER BY MATERInome");
}

// The matching as the listing is read line by line: the first line from the fifth on whose
// piece equals the code.
bool casaQuadratico(const Linhas& alterados, int direcao, const std::string& codigo) {
    for (std::size_t i = 4; i < alterados.size(); ++i) {
        const std::size_t inicio = direcao != 0 ? 9 : 0;
        const std::string peca =
            inicio < alterados[i].size() ? alterados[i].substr(inicio, 8) : std::string();
        if (peca == codigo)
            return true;
    }
    return false;
}

TEST(CodigosAlterados, AgreesWithTheLineByLineScan) {
    // A small alphabet and short lengths so that pieces, short lines, blanks and empty
    // pieces collide with the codes often.
    std::mt19937 gerador(20240611);
    auto texto = [&](std::size_t max) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, max)(gerador), 'x');
        for (char& c : s)
            c = " AB1\xC7"[std::uniform_int_distribution<int>(0, 4)(gerador)];
        return s;
    };
    for (int rodada = 0; rodada < 50; ++rodada) {
        Linhas alterados;
        const int n = std::uniform_int_distribution<int>(0, 40)(gerador);
        for (int i = 0; i < n; ++i)
            alterados.push_back(texto(20));
        for (int direcao : {0, 1}) {
            const CodigosAlterados codigos(alterados, testitens::direcao(direcao));
            int casados = 0;
            for (int k = 0; k < 400; ++k) {
                // Half the codes are cut from the lines themselves, so that full 8-character
                // matches happen too, at the other column as often as at the right one.
                std::string codigo = texto(9);
                if (n > 0 && k % 2 == 0) {
                    const std::string& l =
                        alterados[std::uniform_int_distribution<int>(0, n - 1)(gerador)];
                    const std::size_t de = k % 4 == 0 ? 0 : 9;
                    codigo = de < l.size() ? l.substr(de, 8) : std::string();
                }
                const bool esperado = casaQuadratico(alterados, direcao, codigo);
                ASSERT_EQ(codigos.contem(codigo), esperado)
                    << "code '" << codigo << "' direction " << direcao;
                casados += esperado;
            }
            if (n > 10) {
                EXPECT_GT(casados, 0) << "the generated case must exercise matches";
            }
        }
    }
}

} // namespace
