// The code update run against the real server: statements as sent, what the server holds
// afterwards, the altered listing and the gauge.
#include "UnPrincipal/clique_processar.h"
#include "core/execucao/processing.h"

#include "db/Errors.h"
#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using Linhas = std::vector<std::string>;

const char* const kBanco = "codrex_processing_test";

std::string pad(const std::string& s, std::size_t n) {
    return s + std::string(n - s.size(), ' ');
}

struct Enviado {
    std::string sql;
    bool ok;
};

class Gravador : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool ok, const std::string&) override {
        enviados.push_back({sql, ok});
        if (aoEnviar)
            aoEnviar(enviados.size());
    }
    Linhas textos() const {
        Linhas t;
        for (auto& e : enviados)
            t.push_back(e.sql);
        return t;
    }
    std::vector<Enviado> enviados;
    std::function<void(std::size_t)> aoEnviar;
};

class Medidor : public ProgressSink {
public:
    void setProgress(int v) override {
        valor = v;
        chamadas.push_back(v);
    }
    void setMaximum(int v) override { maximo = v; }
    int progress() const override { return valor; }
    int valor = -1, maximo = -1;
    std::vector<int> chamadas;
};

using testitens::Item;
using testitens::material;
using testitens::medicamento;
using testitens::tabela;

// Insurers 1 and 2 are Unimed, 3 is not. Medicine 99 has price rows but no catalogue row.
const char* const kConvenios =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED INTERIOR', 'UNIINT', 'S'), "
    "(3, 'BRADESCO SAUDE', 'BRAD', 'N')";

const std::string kTraco(119, '-');
const std::string kCabecalhoMed =
    "C.Atual |C.Anteri|Princ\xEDpio Ativo                        |Nome Clovia               "
    "              | Vl.17%  | Vl.Clovi ";
const std::string kCabecalhoMat = "C.Atual |C.Anteri|Nome Comercial                              "
                                  "  |Nome Clovia                                    |Valor ";

// The fixed pieces of the medicine statements, as the program must send them.
std::string regMed(const std::string& registro, const std::string& anterior) {
    return "UPDATE bras_medicamentos, valoresmedicamentos, convenios SET "
           "bras_medicamentos.medi_registroanvisa = \"" +
           registro + "\" WHERE valoresmedicamentos.VALMEDcodigoitemconvenio = \"" + anterior +
           "\" AND valoresmedicamentos.CONVENcodigo = convenios.CONVENcodigo AND "
           "valoresmedicamentos.MEDICAcodigo = bras_medicamentos.medi_codi AND "
           "convenios.CONVENunimed = \"S\"";
}
std::string buscaMed(const std::string& antigo) {
    return "SELECT valoresmedicamentos.*, bras_medicamentos.medi_desc, convenios.CONVENnome "
           "FROM valoresmedicamentos, bras_medicamentos, convenios WHERE "
           "VALMEDcodigoitemconvenio = \"" +
           antigo +
           "\" AND bras_medicamentos.medi_codi = valoresmedicamentos.MEDICAcodigo AND "
           "valoresmedicamentos.CONVENcodigo = convenios.CONVENcodigo AND "
           "convenios.CONVENunimed = \"S\"";
}
std::string trocaMed(const std::string& novo, const std::string& preco, const std::string& antigo) {
    return "UPDATE valoresmedicamentos, convenios SET VALMEDcodigoitemconvenio = \"" + novo +
           "\" " + (preco.empty() ? "" : ", VALMEDvalor = " + preco + " ") +
           "WHERE valoresmedicamentos.VALMEDcodigoitemconvenio = \"" + antigo +
           "\" AND valoresmedicamentos.CONVENcodigo = convenios.CONVENcodigo AND "
           "convenios.CONVENunimed = \"S\"";
}

class ProcessamentoTest : public ::testing::Test {
protected:
    // Also called again inside table-driven tests, for a fresh database per case.
    void SetUp() override {
        consultas.reset();
        qyTemp.reset();
        qyBusca.reset();
        qyTroca.reset();
        conexao.reset();
        gravador.enviados.clear();
        listagem.clear();
        banco = testdb::criarBanco(kBanco);
        testdb::executar(banco, kConvenios);
        conexao = std::make_unique<db::ConexaoZeos>(banco);
        conexao->connect();
        qyTemp = std::make_unique<db::Query>(*conexao, "qyTemp");
        qyBusca = std::make_unique<db::Query>(*conexao, "qyBusca");
        qyTroca = std::make_unique<db::Query>(*conexao, "qyTroca");
        conexao->setObserver(&gravador);
        consultas = std::make_unique<ConsultasProcessamento>(
            ConsultasProcessamento{*conexao, *qyTemp, *qyBusca, *qyTroca});
    }

    void sql(const std::string& s) { testdb::executar(banco, s); }

    // Medicine 10 sits under code 100 at both Unimed insurers and at the other one; medicine
    // 99 has a Unimed row under 100 but no catalogue row; medicine 11 is under 700.
    void fixtureMedicamentos() {
        sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
            "(10, 'DIPIRONA SODICA 500MG', 'R0'), (11, 'AMOXICILINA', 'R1')");
        sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
            "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
            "(10, 1, '100', 12.50), (10, 2, '100', 12.50), (10, 3, '100', 14.00), "
            "(99, 1, '100', 5.00), (11, 1, '700', 3.00)");
    }

    // "medi/conv/code/price" per price row, in key order.
    Linhas precosMed() {
        Linhas r;
        for (auto& l : testdb::consultar(
                 banco, "SELECT MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
                        "VALMEDvalor FROM valoresmedicamentos ORDER BY VALMEDcodigo"))
            r.push_back(*l[0] + "/" + *l[1] + "/" + l[2].value_or("NULL") + "/" +
                        l[3].value_or("NULL"));
        return r;
    }
    Linhas precosMat() {
        Linhas r;
        for (auto& l :
             testdb::consultar(banco, "SELECT MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio "
                                      "FROM valoresmateriais ORDER BY VALMATcodigo"))
            r.push_back(*l[0] + "/" + *l[1] + "/" + l[2].value_or("NULL"));
        return r;
    }
    std::string registro(const std::string& tabela, const std::string& chave,
                         const std::string& coluna, int id) {
        return testdb::valor(banco, "SELECT " + coluna + " FROM " + tabela + " WHERE " + chave +
                                        " = " + std::to_string(id))
            .value_or("NULL");
    }

    ResultadoProcessamento roda(ItemTable& t, int direcao, bool preco) {
        return ProcessaItens(t, testitens::direcao(direcao), preco, *consultas, listagem, medidor);
    }

    db::ConnectionSettings banco;
    std::unique_ptr<db::ConexaoZeos> conexao;
    std::unique_ptr<db::Query> qyTemp, qyBusca, qyTroca;
    std::unique_ptr<ConsultasProcessamento> consultas;
    Gravador gravador;
    Medidor medidor;
    Linhas listagem;
};

TEST_F(ProcessamentoTest, MedicineForwardWithPrice) {
    fixtureMedicamentos();
    auto t =
        tabela(TipoArquivo::Medicamento, {medicamento("300", "200", "BETA", "9,99", "REG-B"),
                                          medicamento("500", "100", "ALFA", "1.234,56", "REG-A")});

    const ResultadoProcessamento r = roda(*t, 0, true);

    // ALFA first (name order); BETA's look-up misses: registration still committed, no
    // code update.
    EXPECT_EQ(gravador.textos(),
              (Linhas{"SET AUTOCOMMIT = 0", "START TRANSACTION", regMed("REG-A", "100"), "COMMIT",
                      buscaMed("100"), "SET AUTOCOMMIT = 0", "START TRANSACTION",
                      trocaMed("500", "1234.56", "100"), "COMMIT", "SET AUTOCOMMIT = 0",
                      "START TRANSACTION", regMed("REG-B", "200"), "COMMIT", buscaMed("200")}));
    for (auto& e : gravador.enviados)
        EXPECT_TRUE(e.ok) << e.sql;

    // Unimed rows move with their price, the catalogue-less row too; insurer 3 stays.
    EXPECT_EQ(precosMed(), (Linhas{"10/1/500/1234.56", "10/2/500/1234.56", "10/3/100/14.00",
                                   "99/1/500/1234.56", "11/1/700/3.00"}));
    EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10), "REG-A");
    EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 11), "R1");

    const std::string linha = "500      100      " + pad("ALFA", 38) + "  " +
                              pad("DIPIRONA SODICA 500MG", 42) + "1.234,56" + "  " + "   12,50";
    EXPECT_EQ(linha.size(), 118u);
    EXPECT_EQ(listagem,
              (Linhas{"Itens Encontrados e Alterados", kTraco, kCabecalhoMed, kTraco, linha}));
    EXPECT_EQ(medidor.maximo, 2);
    EXPECT_EQ(medidor.chamadas, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.itens, 2);
    EXPECT_EQ(r.alterados, 1);
    EXPECT_EQ(r.itensComErro, 0);
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(MensagemFimProcessamento(r).tipo, "I");
}

TEST_F(ProcessamentoTest, MedicineBackwardWithAndWithoutPrice) {
    // Backward: rows under the current code 500 go back to 100; the registration update
    // still matches the previous code 100, which only medicine 11 carries. With the price
    // box checked the moved rows take the file's price, as they do forward.
    struct Caso {
        bool preco;
        std::string precoSql;
        Linhas finais;
    };
    const std::vector<Caso> casos{
        {false, "", {"10/1/100/7.25", "11/2/100/3.00", "10/3/500/1.00"}},
        {true, "5", {"10/1/100/5.00", "11/2/100/3.00", "10/3/500/1.00"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "price " << c.preco);
        SetUp();
        sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
            "(10, 'DIPIRONA', 'R0'), (11, 'AMOXICILINA', 'R1')");
        sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
            "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (10, 1, '500', 7.25), "
            "(11, 2, '100', 3.00), (10, 3, '500', 1.00)");
        auto t =
            tabela(TipoArquivo::Medicamento, {medicamento("500", "100", "ALFA", "5", "REG-A")});

        roda(*t, 1, c.preco);

        EXPECT_EQ(gravador.textos(),
                  (Linhas{"SET AUTOCOMMIT = 0", "START TRANSACTION", regMed("REG-A", "100"),
                          "COMMIT", buscaMed("500"), "SET AUTOCOMMIT = 0", "START TRANSACTION",
                          trocaMed("100", c.precoSql, "500"), "COMMIT"}));
        EXPECT_EQ(precosMed(), c.finais);
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10), "R0");
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 11), "REG-A");
        // Codes keep their columns whatever the direction; the Clovia price is the one found.
        ASSERT_EQ(listagem.size(), 5u);
        EXPECT_EQ(listagem[4], "500      100      " + pad("ALFA", 38) + "  " + pad("DIPIRONA", 42) +
                                   "  5,0000" + "  " + "    7,25");
    }
}

const std::string kRegMat =
    "UPDATE materiais, valoresmateriais, convenios SET materiais.MATERIregistroanvisa = \"M-REG\" "
    "WHERE valoresmateriais.VALMATcodigoitemconvenio = \"100\" AND "
    "valoresmateriais.CONVENcodigo = convenios.CONVENcodigo AND "
    "valoresmateriais.MATERIcodigo = materiais.MATERIcodigo AND convenios.CONVENunimed = \"S\"";

std::string buscaMat(const std::string& antigo) {
    return "SELECT valoresmateriais.*, MATERInome, convenios.CONVENnome FROM valoresmateriais, "
           "materiais, convenios WHERE VALMATcodigoitemconvenio = \"" +
           antigo +
           "\" AND materiais.MATERIcodigo = valoresmateriais.MATERIcodigo AND "
           "valoresmateriais.CONVENcodigo = convenios.CONVENcodigo AND "
           "convenios.CONVENunimed = \"S\"";
}
std::string trocaMat(const std::string& novo, const std::string& antigo) {
    return "UPDATE valoresmateriais, convenios SET VALMATcodigoitemconvenio = \"" + novo +
           "\" WHERE valoresmateriais.VALMATcodigoitemconvenio = \"" + antigo +
           "\" AND valoresmateriais.CONVENcodigo = convenios.CONVENcodigo AND "
           "convenios.CONVENunimed = \"S\"";
}

// The material branch never names a price, so the price flag changes nothing it sends.
TEST_F(ProcessamentoTest, MaterialBothDirectionsIgnoreThePriceFlag) {
    struct Caso {
        int direcao;
        bool preco;
        std::string antigo, novo;
        Linhas finais;
    };
    const std::vector<Caso> casos{
        {0, true, "100", "500", {"20/1/500", "20/3/100", "20/2/500", "21/1/500", "98/2/500"}},
        {0, false, "100", "500", {"20/1/500", "20/3/100", "20/2/500", "21/1/500", "98/2/500"}},
        {-1, true, "500", "100", {"20/1/100", "20/3/100", "20/2/100", "21/1/100", "98/2/100"}},
        {1, false, "500", "100", {"20/1/100", "20/3/100", "20/2/100", "21/1/100", "98/2/100"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direcao << " price " << c.preco);
        SetUp();
        // 46-character name: fills its columns right up to the single separator.
        const std::string nome46(46, 'N');
        sql("INSERT INTO materiais (MATERIcodigo, MATERInome, MATERIregistroanvisa) VALUES "
            "(20, 'SERINGA 10ML', 'X'), (21, 'SERINGA 10ML', 'X')");
        sql("INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio) "
            "VALUES (20, 1, '" +
            c.antigo + "'), (20, 3, '100'), (20, 2, '" + c.antigo + "'), (21, 1, '" + c.antigo +
            "'), (98, 2, '" + c.antigo + "')");
        auto t = tabela(TipoArquivo::Material, {material("500", "100", nome46, "M-REG")});

        const ResultadoProcessamento r = roda(*t, c.direcao, c.preco);

        EXPECT_EQ(gravador.textos(),
                  (Linhas{"SET AUTOCOMMIT = 0", "START TRANSACTION", kRegMat, "COMMIT",
                          buscaMat(c.antigo), "SET AUTOCOMMIT = 0", "START TRANSACTION",
                          trocaMat(c.novo, c.antigo), "COMMIT"}));
        EXPECT_EQ(precosMat(), c.finais);
        // The registration update matches the previous code: only the forward fixture
        // holds it at a Unimed insurer.
        EXPECT_EQ(registro("materiais", "MATERIcodigo", "MATERIregistroanvisa", 20),
                  c.direcao == 0 ? "M-REG" : "X");
        const std::string linha = "500      100      " + nome46 + " " + pad("SERINGA 10ML", 42);
        EXPECT_EQ(linha.size(), 107u);
        EXPECT_EQ(listagem,
                  (Linhas{"Itens Encontrados e Alterados", kTraco, kCabecalhoMat, kTraco, linha}));
        EXPECT_EQ(r.alterados, 1);
    }
}

// Who gets rows that two items both want is decided by the walk's name order alone.
TEST_F(ProcessamentoTest, ItemsCompetingForTheSameRowsFollowNameOrder) {
    struct Caso {
        const char* nome;
        std::vector<Item> itens;
        std::string codigoFinal;
        std::string registroFinal;
        int alterados;
    };
    const std::vector<Caso> casos{
        // Same old code: the first name takes the rows, the second finds nothing.
        {"shared old code",
         {medicamento("800", "100", "BBB", "1", "REG-B"),
          medicamento("700", "100", "AAA", "1", "REG-A")},
         "700",
         "REG-A",
         1},
        // A chain walked in its own order carries the rows all the way: 100 -> 200 -> 300.
        {"chain in name order",
         {medicamento("200", "100", "AAA", "1", "REG-A"),
          medicamento("300", "200", "BBB", "1", "REG-B")},
         "300",
         "REG-B",
         2},
        // The same chain walked the other way: 200 is empty when BBB comes, so only one step.
        {"chain against name order",
         {medicamento("200", "100", "BBB", "1", "REG-B"),
          medicamento("300", "200", "AAA", "1", "REG-A")},
         "200",
         "REG-B",
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
            "(10, 'DIPIRONA', 'R0')");
        sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
            "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (10, 1, '100', 1.00), "
            "(10, 2, '100', 1.00)");
        auto t = tabela(TipoArquivo::Medicamento, c.itens);

        const ResultadoProcessamento r = roda(*t, 0, false);

        EXPECT_EQ(precosMed(),
                  (Linhas{"10/1/" + c.codigoFinal + "/1.00", "10/2/" + c.codigoFinal + "/1.00"}));
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10),
                  c.registroFinal);
        EXPECT_EQ(r.alterados, c.alterados);
        EXPECT_EQ(static_cast<int>(listagem.size()), 4 + c.alterados);
    }
}

TEST_F(ProcessamentoTest, ValuesWithQuotesAndBackslashesAreStoredExactly) {
    // Once pasted raw, a backslash would vanish or swallow the closing quote and the single
    // quote is harmless only by luck; both must reach the column as typed. Both codes carry
    // a backslash, so whichever of them is the new one in a direction is stored exactly.
    const std::string registro_ = "12\\34'5\"6";
    const std::string atual = "B'\\2", anterior = "A\\1";
    struct Caso {
        int direcao;
        const char* linhas; // insurer 1 and 2 rows, as SQL
        Linhas finais;
    };
    const std::vector<Caso> casos{
        // Forward: A\1 becomes B'\2; the registration follows A\1.
        {0, "(10, 1, 'A\\\\1'), (10, 2, 'Z')", {"10/1/" + atual + "/0.00", "10/2/Z/0.00"}},
        // Backward: B'\2 goes back to A\1; the registration still follows A\1.
        {1,
         "(10, 1, 'B''\\\\2'), (10, 2, 'A\\\\1')",
         {"10/1/" + anterior + "/0.00", "10/2/" + anterior + "/0.00"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direcao);
        SetUp();
        sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (10, 'X')");
        sql(std::string("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                        "VALMEDcodigoitemconvenio) VALUES ") +
            c.linhas);
        auto t = tabela(TipoArquivo::Medicamento,
                        {medicamento(atual, anterior, "ALFA", "1", registro_)});

        const ResultadoProcessamento r = roda(*t, c.direcao, false);

        EXPECT_EQ(r.itensComErro, 0);
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10), registro_);
        EXPECT_EQ(precosMed(), c.finais);
        EXPECT_EQ(listagem.size(), 5u);
    }
}

// Long names are cut to their columns, so every medicine line keeps its 118 characters and
// the report can read the codes back by position.
TEST_F(ProcessamentoTest, LongNamesAreCutToTheirColumns) {
    const std::string descricao(60, 'D');
    sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (10, '" + descricao + "')");
    sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
        "VALMEDvalor) VALUES (10, 1, '100', 2.00)");
    const std::string nome = std::string(38, 'N') + "CORTADO!";
    auto t = tabela(TipoArquivo::Medicamento, {medicamento("500", "100", nome, "2,00", "R")});

    roda(*t, 0, true);

    ASSERT_EQ(listagem.size(), 5u);
    EXPECT_EQ(listagem[4], "500      100      " + std::string(38, 'N') + "  " +
                               std::string(42, 'D') + "  2,0000" + "  " + "    2,00");
    EXPECT_EQ(listagem[4].size(), 118u);
}

TEST(PrecoParaSQL, PastesOnlyPlainDecimals) {
    const std::vector<std::pair<std::string, std::string>> casos{{"1.234,56", "1234.56"},
                                                                 {"12,5", "12.5"},
                                                                 {"5", "5"},
                                                                 {"-3,10", "-3.10"},
                                                                 {"0,0001", "0.0001"},
                                                                 {"", ""},
                                                                 {"abc", ""},
                                                                 {"1,2,3", ""},
                                                                 {"12,5 OR 1=1", ""},
                                                                 {"1;DROP", ""},
                                                                 {",", ""},
                                                                 {"1e5", ""},
                                                                 {"-", ""},
                                                                 {"12:30", ""},
                                                                 {"1.234,", "1234."},
                                                                 {" 5", "5"},
                                                                 {"12,50 ", "12.50"},
                                                                 {" 1.234,56\t", "1234.56"},
                                                                 {"1 2", ""},
                                                                 {"   ", ""}};
    for (auto& [entrada, esperado] : casos)
        EXPECT_EQ(PrecoParaSQL(entrada), esperado) << "'" << entrada << "'";
}

// A failed code update sends the user to the not-altered report; a failed registration
// alone must not, since that item's code was rewritten and is not in the report.
TEST(MensagemFimProcessamento, WordsEachKindOfFailureApart) {
    const std::string sucesso =
        "C\xF3"
        "digos alterado com sucesso, imprima os itns se desejar no 3\xBA passo!";
    const std::string troca = "Processamento conclu\xED"
                              "do com 3 item(ns) com erro no banco de dados. Veja os itens n\xE3"
                              "o alterados no 3\xBA passo!";
    const std::string registro = " O Registro ANVISA de 2 item(ns) n\xE3"
                                 "o foi gravado por erro no banco de dados; a troca de c\xF3"
                                 "digos desses itens n\xE3"
                                 "o foi afetada.";
    struct Caso {
        int erroTroca, soRegistro;
        std::string tipo, texto;
    };
    const Caso casos[] = {
        {0, 0, "I", sucesso},
        {3, 0, "C", troca},
        {0, 2, "C",
         "Processamento conclu\xED"
         "do." +
             registro},
        {3, 2, "C", troca + registro},
    };
    for (const Caso& c : casos) {
        ResultadoProcessamento r;
        r.itensErroTroca = c.erroTroca;
        r.itensErroSoRegistro = c.soRegistro;
        r.itensComErro = c.erroTroca + c.soRegistro;
        const MensagemFinal m = MensagemFimProcessamento(r);
        EXPECT_EQ(m.tipo, c.tipo) << c.erroTroca << "/" << c.soRegistro;
        EXPECT_EQ(m.texto, c.texto) << c.erroTroca << "/" << c.soRegistro;
    }
}

// A refused price refuses the item whole: not even its registration goes, whether or not
// its look-up would find rows, and the run goes on with the next item.
TEST_F(ProcessamentoTest, RefusedPriceSendsNothingOfTheItem) {
    struct Caso {
        const char* nome;
        const char* preco;
        const char* anterior; // 100 has rows, 999 none
    };
    for (const Caso& c : std::vector<Caso>{{"statement text", "1,0 WHERE 1=1", "100"},
                                           {"letters", "abc", "100"},
                                           {"two commas", "1,2,3", "100"},
                                           {"no rows to rewrite", "abc", "999"}}) {
        SCOPED_TRACE(c.nome);
        SetUp();
        fixtureMedicamentos();
        auto t = tabela(TipoArquivo::Medicamento,
                        {medicamento("500", c.anterior, "ALFA", c.preco, "REG-A"),
                         medicamento("800", "700", "BETA", "2,00", "REG-B")});

        const ResultadoProcessamento r = roda(*t, 0, true);

        // Only BETA's statements went.
        EXPECT_EQ(gravador.textos(),
                  (Linhas{"SET AUTOCOMMIT = 0", "START TRANSACTION", regMed("REG-B", "700"),
                          "COMMIT", buscaMed("700"), "SET AUTOCOMMIT = 0", "START TRANSACTION",
                          trocaMed("800", "2.00", "700"), "COMMIT"}));
        EXPECT_EQ(precosMed(), (Linhas{"10/1/100/12.50", "10/2/100/12.50", "10/3/100/14.00",
                                       "99/1/100/5.00", "11/1/800/2.00"}));
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10), "R0");
        EXPECT_EQ(listagem.size(), 5u);
        EXPECT_EQ(r.itens, 2);
        EXPECT_EQ(r.itensComErro, 1);
        EXPECT_EQ(r.itensErroTroca, 1);
        EXPECT_EQ(r.itensErroSoRegistro, 0);
        ASSERT_EQ(r.falhas.size(), 1u);
        EXPECT_EQ(r.falhas[0].etapa, EtapaFalha::Troca);
        EXPECT_EQ(r.falhas[0].codAtual, "500");
        EXPECT_EQ(r.falhas[0].mensagem, MensagemPrecoInvalido(c.preco));
        EXPECT_EQ(medidor.valor, 2);
    }
}

// What the run takes for an empty code must be what the server compares equal to one.
TEST_F(ProcessamentoTest, BlankCodesAreEmptyExactlyWhereTheServerSaysSo) {
    for (const char* codigo : {"", " ", "    ", "\t", " A", "A ", "\xA0", "0"}) {
        SCOPED_TRACE(std::string("'") + codigo + "'");
        sql("DELETE FROM valoresmedicamentos");
        sql(std::string("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                        "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (50, 1, '") +
            codigo + "', 1)");
        const bool servidor = testdb::valor(banco, "SELECT COUNT(*) FROM valoresmedicamentos "
                                                   "WHERE VALMEDcodigoitemconvenio = ''") == "1";
        EXPECT_EQ(CodigoVazio(codigo), servidor);
    }
}

// The undo script must hold a transaction's rows before its COMMIT goes; when they cannot be
// written the transaction is rolled back on the spot, not left open (with its rows locked)
// on a session the window keeps using.
TEST_F(ProcessamentoTest, RecordThatCannotBeWrittenRollsItsTransactionBack) {
    class Disco : public ObservadorExecucao {
    public:
        explicit Disco(bool noRegistro) : noRegistro_(noRegistro) {}
        bool querRegistroAnterior() const override { return true; }
        void registroAnterior(const ItemExecucao&, const db::Query&) override {
            if (noRegistro_)
                throw std::runtime_error("disco cheio");
        }
        std::string colunasLinhasTroca() const override {
            return "valoresmedicamentos.VALMEDcodigo";
        }
        void linhasTroca(const ItemExecucao&, const db::Query&) override {
            throw std::runtime_error("disco cheio");
        }

    private:
        bool noRegistro_;
    };
    for (bool noRegistro : {true, false}) {
        SCOPED_TRACE(noRegistro ? "registration rows" : "price rows");
        SetUp();
        fixtureMedicamentos();
        auto t =
            tabela(TipoArquivo::Medicamento, {medicamento("500", "100", "ALFA", "1,00", "REG-A")});
        Disco disco(noRegistro);
        try {
            ProcessaItens(*t, Direcao::Avante, true, *consultas, listagem, medidor, &disco);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disco cheio");
        }
        db::Query q(*conexao, "qyConfere");
        q.setSQL("SELECT @@in_transaction AS aberta");
        q.open();
        EXPECT_EQ(q.fieldByName("aberta").asString(), "0");
        // Another session reaches the rows at once: nothing holds them.
        testdb::executar(banco, "SET SESSION innodb_lock_wait_timeout = 1; UPDATE "
                                "valoresmedicamentos SET VALMEDdataalteracao = NULL");
        EXPECT_EQ(precosMed(), (Linhas{"10/1/100/12.50", "10/2/100/12.50", "10/3/100/14.00",
                                       "99/1/100/5.00", "11/1/700/3.00"}));
        EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 10),
                  noRegistro ? "R0" : "REG-A");
    }
}

// A trigger stands in for any update the server refuses: a registration for one item, a
// code for another.
TEST_F(ProcessamentoTest, RejectedUpdatesAreRolledBackCountedAndNotListed) {
    fixtureMedicamentos();
    sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
        "VALMEDvalor) VALUES (11, 2, '400', 2.00)");
    sql("CREATE TRIGGER recusa_codigo BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
        "IF NEW.VALMEDcodigoitemconvenio = '666' THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'codigo bloqueado'; END IF");
    sql("CREATE TRIGGER recusa_registro BEFORE UPDATE ON bras_medicamentos FOR EACH ROW "
        "IF NEW.medi_registroanvisa = 'RUIM' THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'registro bloqueado'; END IF");
    auto t = tabela(TipoArquivo::Medicamento, {medicamento("666", "100", "ALFA", "1", "REG-A"),
                                               medicamento("401", "400", "BETA", "2", "RUIM"),
                                               medicamento("666", "700", "GAMA", "3", "RUIM")});

    const ResultadoProcessamento r = roda(*t, 0, false);

    // ALFA's code update failed and was undone on qyTroca; BETA's registration failed, its
    // code update went through; GAMA failed both.
    const Linhas textos = gravador.textos();
    ASSERT_EQ(textos.size(), 27u);
    EXPECT_EQ(textos[7], trocaMed("666", "", "100"));
    EXPECT_FALSE(gravador.enviados[7].ok);
    EXPECT_EQ(textos[8], "ROLLBACK");
    EXPECT_EQ(textos[11], regMed("RUIM", "400"));
    EXPECT_FALSE(gravador.enviados[11].ok);
    EXPECT_EQ(textos[12], "ROLLBACK");
    EXPECT_EQ(precosMed(), (Linhas{"10/1/100/12.50", "10/2/100/12.50", "10/3/100/14.00",
                                   "99/1/100/5.00", "11/1/700/3.00", "11/2/401/2.00"}));
    EXPECT_EQ(registro("bras_medicamentos", "medi_codi", "medi_registroanvisa", 11), "R1");

    ASSERT_EQ(listagem.size(), 5u);
    EXPECT_EQ(listagem[4].substr(0, 18), "401      400      ");
    EXPECT_EQ(r.itensComErro, 3);
    // Only ALFA and GAMA are left for the not-altered report; BETA's code was rewritten.
    EXPECT_EQ(r.itensErroTroca, 2);
    EXPECT_EQ(r.itensErroSoRegistro, 1);
    ASSERT_EQ(r.falhas.size(), 4u);
    EXPECT_EQ(r.falhas[0].etapa, EtapaFalha::Troca);
    EXPECT_EQ(r.falhas[0].mensagem, "SQL Error: codigo bloqueado");
    EXPECT_EQ(r.falhas[1].etapa, EtapaFalha::Registro);
    EXPECT_EQ(r.falhas[1].nomeComercial, "BETA");
    EXPECT_EQ(r.falhas[2].etapa, EtapaFalha::Registro);
    EXPECT_EQ(r.falhas[3].etapa, EtapaFalha::Troca);
    EXPECT_EQ(r.falhas[3].nomeComercial, "GAMA");
    const MensagemFinal m = MensagemFimProcessamento(r);
    EXPECT_EQ(m.tipo, "C");
    EXPECT_EQ(m.texto, "Processamento conclu\xED"
                       "do com 2 item(ns) com erro no banco de dados. Veja os itens n\xE3"
                       "o alterados no 3\xBA passo! O Registro ANVISA de 1 item(ns) n\xE3"
                       "o foi gravado por erro no banco de dados; a troca de c\xF3"
                       "digos desses itens n\xE3"
                       "o foi afetada.");
}

TEST_F(ProcessamentoTest, MissingCatalogueValuesShowEmptyAndUnreadablePricesStandAsTheyAre) {
    sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (10, NULL), (11, 'B')");
    sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
        "VALMEDvalor) VALUES (10, 1, '100', NULL), (11, 1, '200', 1234.5)");
    sql("INSERT INTO materiais (MATERIcodigo, MATERInome) VALUES (20, NULL)");
    sql("INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio) "
        "VALUES (20, 1, '100')");
    auto med =
        tabela(TipoArquivo::Medicamento, {medicamento("500", "100", "ALFA", "", "R"),
                                          medicamento("600", "200", "BETA", "12,34,5678XYZ", "R")});

    roda(*med, 0, false);
    auto mat = tabela(TipoArquivo::Material, {material("500", "100", "SERINGA", "R")});
    roda(*mat, 0, false);

    ASSERT_EQ(listagem.size(), 4u + 2 + 4 + 1);
    EXPECT_EQ(listagem[4], "500      100      " + pad("ALFA", 38) + "  " + std::string(42, ' ') +
                               std::string(8, ' ') + "  " + std::string(8, ' '));
    EXPECT_EQ(listagem[5], "600      200      " + pad("BETA", 38) + "  " + pad("B", 42) +
                               "12,34,56" + "  " + "1.234,50");
    EXPECT_EQ(listagem[10], "500      100      " + pad("SERINGA", 46) + " " + std::string(42, ' '));
    EXPECT_EQ(precosMed(), (Linhas{"10/1/500/NULL", "11/1/600/1234.50"}));
}

// The connection dies while the third item's code update waits for its COMMIT: the run
// stops with the error, the first two items stay committed, the third is not half done.
// That gap exists only when statements travel one at a time (sent together, the COMMIT is
// already on its way with the update); pipeline_test stops the server inside a pipelined
// run instead.
TEST_F(ProcessamentoTest, LostConnectionAbortsKeepingCommittedItems) {
    conexao->setPipeline(false);
    sql("INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (1, 'A'), (2, 'B'), "
        "(3, 'C'), (4, 'D')");
    sql("INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio) "
        "VALUES (1, 1, '11'), (2, 1, '22'), (3, 1, '33'), (3, 2, '33'), (4, 1, '44')");
    auto t =
        tabela(TipoArquivo::Medicamento,
               {medicamento("1A", "11", "A", "1", "R"), medicamento("2A", "22", "B", "1", "R"),
                medicamento("3A", "33", "C", "1", "R"), medicamento("4A", "44", "D", "1", "R")});
    db::Query qyId(*conexao, "qyId");
    qyId.setSQL("SELECT CONNECTION_ID() AS id");
    qyId.open();
    const std::string id = qyId.fieldByName("id").asString();
    gravador.enviados.clear();
    const std::string alvo = trocaMed("3A", "", "33");
    gravador.aoEnviar = [&](std::size_t n) {
        if (gravador.enviados[n - 1].sql == alvo)
            sql("KILL " + id);
    };

    EXPECT_THROW(roda(*t, 0, false), db::SqlError);

    EXPECT_EQ(precosMed(),
              (Linhas{"1/1/1A/0.00", "2/1/2A/0.00", "3/1/33/0.00", "3/2/33/0.00", "4/1/44/0.00"}));
    // The lines so far stay; the gauge stays at the last finished item.
    EXPECT_EQ(listagem.size(), 4u + 2);
    EXPECT_EQ(medidor.valor, 2);
}

TEST(DecideProcessamento, GuardAndBranch) {
    struct Caso {
        int tipo, direcao;
        bool preco;
        bool passa;
        RamoProcessamento ramo;
    };
    const std::vector<Caso> casos{
        {0, 0, true, true, RamoProcessamento::Medicamento},
        {1, 1, false, true, RamoProcessamento::Material},
        {0, -1, false, false, RamoProcessamento::Nenhum},
        {1, -1, true, true, RamoProcessamento::Material},
        {-1, 0, false, true, RamoProcessamento::Nenhum},
        {2, 0, true, true, RamoProcessamento::Nenhum},
    };
    for (const Caso& c : casos) {
        const DecisaoProcessamento d = DecideProcessamento(c.tipo, c.direcao, c.preco);
        EXPECT_EQ(d.passaGuarda, c.passa) << c.tipo << " " << c.direcao << " " << c.preco;
        if (d.passaGuarda) {
            EXPECT_EQ(d.ramo, c.ramo) << c.tipo << " " << c.direcao << " " << c.preco;
        }
    }
}

TEST_F(ProcessamentoTest, FrameGuardNoBranchAndEmptyTable) {
    fixtureMedicamentos();
    auto med = tabela(TipoArquivo::Medicamento, {medicamento("500", "100", "ALFA", "1", "R")});
    auto vazia = tabela(TipoArquivo::Material, {});
    listagem = {"left over from an earlier run"};

    // Guard fails: nothing cleared, nothing sent.
    ResultadoExecucao r =
        ExecutaProcessamento(0, -1, false, *med, *vazia, *consultas, listagem, medidor);
    EXPECT_FALSE(r.passouGuarda);
    EXPECT_EQ(listagem, Linhas{"left over from an earlier run"});
    EXPECT_TRUE(gravador.enviados.empty());

    // No kind selected: cleared, nothing sent, no report button, success message.
    r = ExecutaProcessamento(-1, 0, true, *med, *vazia, *consultas, listagem, medidor);
    EXPECT_TRUE(r.passouGuarda);
    EXPECT_EQ(r.botao, BotaoNaoAlterados::Nenhum);
    EXPECT_TRUE(listagem.empty());
    EXPECT_TRUE(gravador.enviados.empty());
    EXPECT_EQ(MensagemFimProcessamento(r.processamento).texto,
              "C\xF3"
              "digos alterado com sucesso, imprima os itns se desejar no 3\xBA passo!");

    // An empty material table: the header only, the gauge at 0 of 0.
    r = ExecutaProcessamento(1, 0, true, *med, *vazia, *consultas, listagem, medidor);
    EXPECT_EQ(r.botao, BotaoNaoAlterados::Materiais);
    EXPECT_EQ(listagem, (Linhas{"Itens Encontrados e Alterados", kTraco, kCabecalhoMat, kTraco}));
    EXPECT_EQ(medidor.maximo, 0);
    EXPECT_EQ(medidor.valor, 0);
    EXPECT_TRUE(gravador.enviados.empty());

    // The medicine branch through the frame runs the item and clears the earlier header.
    r = ExecutaProcessamento(0, 0, true, *med, *vazia, *consultas, listagem, medidor);
    EXPECT_EQ(r.botao, BotaoNaoAlterados::Medicamentos);
    EXPECT_EQ(listagem.size(), 5u);
    EXPECT_EQ(listagem[2], kCabecalhoMed);
    EXPECT_EQ(r.processamento.alterados, 1);
}

} // namespace
