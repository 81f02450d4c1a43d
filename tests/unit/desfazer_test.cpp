// The undo script against the real server: every table's checksum before a run equals the
// checksum after the run and its undo script, whether the script is applied by the
// mariadb client or by AplicaDesfazer; applied again, it restores nothing.
#include "core/desfazer/aplicadesfazer.h"
#include "core/base/formatting.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/processing.h"
#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const char* const kBanco = "codrex_desfazer_test";

using testitens::Item;
using testitens::material;
using testitens::medicamento;
using testitens::tabela;

class Nada : public ProgressSink {
public:
    void setProgress(int v) override { v_ = v; }
    void setMaximum(int) override {}
    int progress() const override { return v_; }
    int v_ = 0;
};

class Gancho : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool, const std::string&) override {
        if (aoEnviar)
            aoEnviar(sql);
    }
    std::function<void(const std::string&)> aoEnviar;
};

// Insurers 1 and 2 are Unimed, 3 is not. Medicine 10 has rows under 100 at all three;
// medicine 99 has a Unimed row under 100 but no catalogue row (the look-up never sees it,
// the code update rewrites it); medicine 11 sits under 700 and 200.
const char* const kBase =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED INTERIOR', 'UNIINT', 'S'), "
    "(3, 'BRADESCO SAUDE', 'BRAD', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(10, 'DIPIRONA', 'R0'), (11, 'AMOXICILINA', NULL), (12, NULL, 'ANTIGO');"
    "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
    "VALMEDvalor) VALUES (10, 1, '100', 12.50), (10, 2, '100', NULL), (10, 3, '100', 14.00), "
    "(99, 1, '100', 5.00), (11, 1, '700', 3.00), (11, 2, '200', 4.00), (12, 1, '300', NULL);"
    "INSERT INTO materiais (MATERIcodigo, MATERInome, MATERIregistroanvisa) VALUES "
    "(20, 'LUVA', 'M0'), (21, NULL, NULL);"
    "INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio, "
    "VALMATvalor) VALUES (20, 1, '500', 1.00), (20, 2, '500', 1.00), (21, 1, '600', 2.00), "
    "(98, 2, '500', 3.00), (21, 3, '600', 2.00)";

using testdb::checksums;

std::string cliente() {
    for (const char* c : {"mariadb", "mysql"})
        if (std::system(("command -v " + std::string(c) + " >/dev/null 2>&1").c_str()) == 0)
            return c;
    return "mariadb";
}

// The script through the standard command line client; its exit status.
int aplicaComCliente(const db::ConnectionSettings& b, const fs::path& script) {
    const std::string cmd = cliente() + " --no-defaults -h " + b.host + " -P " +
                            std::to_string(b.port) + " -u" + b.user + " -p" + b.password + " <" +
                            script.string() + " >/dev/null 2>&1";
    const int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string le(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Desfazer : public ::testing::Test {
protected:
    void SetUp() override {
        arquivo = fs::temp_directory_path() /
                  ("codrex_desfazer_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sql");
    }
    void TearDown() override { fs::remove(arquivo); }

    void novoBanco(const std::string& extra) {
        conexao.reset(); // its open transaction would hold the old database's tables
        banco = testdb::criarBanco(kBanco);
        testdb::executar(banco, kBase);
        if (!extra.empty())
            testdb::executar(banco, extra);
        conexao = std::make_unique<db::ConexaoZeos>(banco);
        conexao->connect();
    }

    // One run with its undo script; the run's outcome, or its exception's text.
    ResultadoProcessamento roda(TipoArquivo tipo, const std::vector<Item>& itens, int direcao,
                                bool preco, std::string* abortou = nullptr) {
        auto t = tabela(tipo, itens);
        db::Query qyTemp(*conexao, "qyTemp"), qyBusca(*conexao, "qyBusca"),
            qyTroca(*conexao, "qyTroca");
        ConsultasProcessamento c{*conexao, qyTemp, qyBusca, qyTroca};
        std::vector<std::string> listagem;
        Nada nada;
        EscritorDesfazer escritor(arquivo.string());
        EXPECT_TRUE(escritor.abre());
        escritor.usaConexao(*conexao);
        ResultadoProcessamento r;
        try {
            r = ProcessaItens(*t, testitens::direcao(direcao), preco, c, listagem, nada, &escritor);
        } catch (const std::exception& e) {
            if (!abortou)
                throw;
            *abortou = e.what();
        }
        escritor.finaliza();
        return r;
    }

    ResultadoDesfazer aplica() {
        db::ConexaoZeos outra(banco);
        outra.connect();
        return AplicaDesfazer(outra, LeScriptDesfazer(arquivo.string()));
    }

    fs::path arquivo;
    db::ConnectionSettings banco;
    std::unique_ptr<db::ConexaoZeos> conexao;
};

// Prices the file may spell without digits on one side of the comma, or with a sign. Their
// runs restore catalogue rows 10, 11 (twice changed) and 12, and six price rows.
const std::vector<Item> kPrecosEstranhos = {
    medicamento("110", "100", "ALFA", "12,", "RA"), medicamento("701", "700", "BETA", ",5", "RB"),
    medicamento("201", "200", "GAMA", "+3", "RC"), medicamento("301", "300", "DELTA", "7,", "RD")};

struct Caso {
    const char* nome;
    std::string extra; // rows or triggers on top of kBase
    TipoArquivo tipo;
    std::vector<Item> itens;
    int direcao;
    bool preco;
    int linhas; // rows the script restores, each counted once
};

TEST_F(Desfazer, EveryRunComesBackExactly) {
    const std::vector<Caso> casos = {
        {"medicines forward with prices, one rounded by the column",
         "",
         TipoArquivo::Medicamento,
         {medicamento("110", "100", "ALFA", "1.234,567", "RA"),
          medicamento("701", "700", "BETA", "9", "RB")},
         0,
         true,
         3 + 1 + 1 + 1},
        {"medicines backward without prices",
         "",
         TipoArquivo::Medicamento,
         {medicamento("100", "090", "ALFA", "1", "RA"),
          medicamento("200", "150", "BETA", "2", "RB")},
         1,
         false,
         3 + 1},
        {"materials forward",
         "",
         TipoArquivo::Material,
         {material("510", "500", "LUVA", "MR"), material("610", "600", "GAZE", "MG")},
         0,
         false,
         3 + 1 + 1 + 1},
        {"materials backward",
         "",
         TipoArquivo::Material,
         {material("500", "400", "LUVA", "MR"), material("600", "601", "GAZE", "MG")},
         1,
         true,
         3 + 1},
        {"two items share an old code",
         "",
         TipoArquivo::Medicamento,
         {medicamento("111", "100", "ALFA", "1", "RA"),
          medicamento("112", "100", "BETA", "2", "RB")},
         0,
         true,
         1 + 3},
        {"a chain: rows and a registration changed twice",
         "",
         TipoArquivo::Medicamento,
         {medicamento("200", "100", "ALFA", "1", "RA"),
          medicamento("300", "200", "BETA", "2", "RB"),
          medicamento("400", "700", "GAMA", "3", "RC")},
         0,
         true,
         // Each row once, however often the run changed it: catalogue rows 10 and 11, price
         // rows 10/1, 10/2, 99/1, 11/2 and 11/1.
         2 + 5},
        {"the server refuses one item's code update",
         "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
         "IF NEW.VALMEDcodigoitemconvenio = '666' THEN "
         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'; END IF",
         TipoArquivo::Medicamento,
         {medicamento("666", "100", "ALFA", "1", "RA"),
          medicamento("701", "700", "BETA", "2", "RB")},
         0,
         true,
         1 + 1 + 1},
        {"NULL prices, names and registrations",
         "",
         TipoArquivo::Medicamento,
         {medicamento("301", "300", "ALFA", "7,5", "RN"),
          medicamento("201", "200", "BETA", "8", "RM")},
         0,
         true,
         1 + 1 + 1 + 1},
        {"quotes and backslashes",
         "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = 'a\\'b\\\\c' WHERE "
         "VALMEDcodigoitemconvenio = '700'; UPDATE bras_medicamentos SET medi_registroanvisa = "
         "'x\\\\y\\'z' WHERE medi_codi = 11",
         TipoArquivo::Medicamento,
         {medicamento("q'\\1", "a'b\\c", "ALFA", "1", "R\\'2")},
         0,
         true,
         1 + 1},
        {"accented names and registrations",
         "UPDATE materiais SET MATERInome = 'LUVA CIR\xDARGICA', MATERIregistroanvisa = "
         "'A\xC7\xC3O' WHERE MATERIcodigo = 20",
         TipoArquivo::Material,
         {material("5\xE7"
                   "10",
                   "500", "LUVA \xC1GIL", "REG\xCDSTRO")},
         0,
         false,
         3 + 1},
        // The connection speaks Windows-1252; a column in another character set stores other
        // bytes for the same accented text, and the guard must still recognise it.
        {"accented codes and registrations in utf8mb4 columns",
         "ALTER TABLE valoresmateriais MODIFY VALMATcodigoitemconvenio VARCHAR(20) CHARACTER SET "
         "utf8mb4 COLLATE utf8mb4_general_ci NULL DEFAULT ''; ALTER TABLE materiais MODIFY "
         "MATERIregistroanvisa VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL",
         TipoArquivo::Material,
         {material("5\xE7"
                   "10",
                   "500", "LUVA \xC1GIL", "REG\xCDSTRO")},
         0,
         false,
         3 + 1},
        // The guard must hold what the column stored, not the text the run pasted ("12." is
        // 12 in a DOUBLE, 1234.567 is 1234.5670166015625 in a FLOAT).
        {"DOUBLE prices pasted as 12. .5 +3 7.",
         "ALTER TABLE valoresmedicamentos MODIFY VALMEDvalor DOUBLE NULL; UPDATE "
         "valoresmedicamentos SET VALMEDvalor = 0.1 WHERE MEDICAcodigo = 99",
         TipoArquivo::Medicamento, kPrecosEstranhos, 0, true, 3 + 6},
        {"FLOAT prices pasted as 12. .5 +3 7. over a price no decimal text holds",
         "ALTER TABLE valoresmedicamentos MODIFY VALMEDvalor FLOAT NULL; UPDATE "
         "valoresmedicamentos SET VALMEDvalor = 1234.567 WHERE MEDICAcodigo = 99",
         TipoArquivo::Medicamento, kPrecosEstranhos, 0, true, 3 + 6},
        {"DECIMAL(10,2) prices pasted as 12. .5 +3 7.",
         "ALTER TABLE valoresmedicamentos MODIFY VALMEDvalor DECIMAL(10,2) NULL",
         TipoArquivo::Medicamento, kPrecosEstranhos, 0, true, 3 + 6},
        {"a price table without a primary key and with twin rows",
         "ALTER TABLE valoresmedicamentos MODIFY VALMEDcodigo INT UNSIGNED NOT NULL, "
         "DROP PRIMARY KEY; INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, "
         "CONVENcodigo, VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (0, 10, 1, '100', 33.00)",
         TipoArquivo::Medicamento,
         {medicamento("110", "100", "ALFA", "2", "RA")},
         0,
         true,
         4 + 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The mariadb client first, then AplicaDesfazer on the same run made again.
        novoBanco(c.extra);
        const std::string antes = checksums(banco);
        roda(c.tipo, c.itens, c.direcao, c.preco);
        EXPECT_NE(checksums(banco), antes) << "the run changed nothing";
        ASSERT_EQ(aplicaComCliente(banco, arquivo), 0) << le(arquivo);
        EXPECT_EQ(checksums(banco), antes) << le(arquivo);

        roda(c.tipo, c.itens, c.direcao, c.preco);
        const ResultadoDesfazer r = aplica();
        EXPECT_EQ(checksums(banco), antes) << le(arquivo);
        EXPECT_EQ(r.restauradas, c.linhas) << le(arquivo);
        EXPECT_EQ(r.puladas, 0);
        EXPECT_EQ(r.jaRestauradas, 0);

        const ResultadoDesfazer de_novo = aplica();
        EXPECT_EQ(de_novo.restauradas, 0);
        EXPECT_EQ(de_novo.puladas, 0);
        EXPECT_EQ(de_novo.jaRestauradas, c.linhas);
        EXPECT_EQ(checksums(banco), antes);
    }
}

// Every real change of a price row or a catalogue registration, counted by the server.
const char* const kContaMudancas =
    "CREATE TABLE mudancas (tabela VARCHAR(30), chave INT); "
    "CREATE TRIGGER muda_valor AFTER UPDATE ON valoresmedicamentos FOR EACH ROW "
    "IF NOT (OLD.VALMEDcodigoitemconvenio <=> NEW.VALMEDcodigoitemconvenio AND "
    "OLD.VALMEDvalor <=> NEW.VALMEDvalor) THEN "
    "INSERT INTO mudancas VALUES ('valoresmedicamentos', NEW.VALMEDcodigo); END IF; "
    "CREATE TRIGGER muda_registro AFTER UPDATE ON bras_medicamentos FOR EACH ROW "
    "IF NOT (OLD.medi_registroanvisa <=> NEW.medi_registroanvisa) THEN "
    "INSERT INTO mudancas VALUES ('bras_medicamentos', NEW.medi_codi); END IF";

// A cycle (100 to 200 and 200 to 100 in one run) and a chain (100 to 200 to 300): the row
// after-values of one item are the before-values of another's. The script takes every row
// back once, and a second application, by the mariadb client or by AplicaDesfazer,
// changes no row at all.
TEST_F(Desfazer, CycleOrChainAppliedTwiceChangesNothingTheSecondTime) {
    struct CasoDuplo {
        const char* nome;
        std::vector<Item> itens;
        bool preco;
        int linhas; // rows the first application restores
    };
    const std::vector<CasoDuplo> casos = {
        // ALFA takes the rows under 100 to 200, then BETA takes every row under 200 (ALFA's
        // included) to 100: medicine 10's and 99's rows end where they began; 11/2 goes
        // from 200 to 100; catalogue rows 10 and 11 get RB.
        {"cycle",
         {medicamento("200", "100", "ALFA", "1", "RA"),
          medicamento("100", "200", "BETA", "2", "RB")},
         false,
         2 + 1},
        {"cycle with prices: the code comes back, the price does not",
         {medicamento("200", "100", "ALFA", "1", "RA"),
          medicamento("100", "200", "BETA", "2", "RB")},
         true,
         2 + 4},
        {"chain",
         {medicamento("200", "100", "ALFA", "1", "RA"),
          medicamento("300", "200", "BETA", "2", "RB")},
         true,
         2 + 4},
    };
    auto mudancas = [&] { return *testdb::valor(banco, "SELECT COUNT(*) FROM mudancas"); };
    auto duasVezes = [&] {
        return *testdb::valor(banco, "SELECT COUNT(*) FROM (SELECT 1 FROM mudancas GROUP BY "
                                     "tabela, chave HAVING COUNT(*) > 1) x");
    };
    for (const CasoDuplo& c : casos) {
        SCOPED_TRACE(c.nome);
        novoBanco(kContaMudancas);
        const std::string antes = checksums(banco);

        roda(TipoArquivo::Medicamento, c.itens, 0, c.preco);
        testdb::executar(banco, "DELETE FROM mudancas");
        ASSERT_EQ(aplicaComCliente(banco, arquivo), 0) << le(arquivo);
        EXPECT_EQ(mudancas(), std::to_string(c.linhas)) << le(arquivo);
        EXPECT_EQ(duasVezes(), "0");
        testdb::executar(banco, "DELETE FROM mudancas");
        EXPECT_EQ(checksums(banco), antes) << le(arquivo);
        ASSERT_EQ(aplicaComCliente(banco, arquivo), 0);
        EXPECT_EQ(mudancas(), "0") << le(arquivo);

        roda(TipoArquivo::Medicamento, c.itens, 0, c.preco);
        testdb::executar(banco, "DELETE FROM mudancas");
        const ResultadoDesfazer r = aplica();
        EXPECT_EQ(r.restauradas, c.linhas) << le(arquivo);
        EXPECT_EQ(r.puladas, 0);
        EXPECT_EQ(mudancas(), std::to_string(c.linhas));
        EXPECT_EQ(duasVezes(), "0");
        testdb::executar(banco, "DELETE FROM mudancas");
        EXPECT_EQ(checksums(banco), antes);
        const ResultadoDesfazer de_novo = aplica();
        EXPECT_EQ(de_novo.restauradas, 0);
        EXPECT_EQ(de_novo.puladas, 0);
        EXPECT_EQ(mudancas(), "0");
        EXPECT_EQ(checksums(banco), antes);
    }
}

// A row somebody changed after the run keeps that person's value; the rest comes back.
TEST_F(Desfazer, RowChangedSinceIsSkippedAndNamed) {
    novoBanco("");
    roda(TipoArquivo::Medicamento, {medicamento("110", "100", "ALFA", "1", "RA")}, 0, true);
    testdb::executar(banco, "UPDATE valoresmedicamentos SET VALMEDvalor = 77.00 WHERE "
                            "MEDICAcodigo = 99");
    const std::string id = *testdb::valor(
        banco, "SELECT VALMEDcodigo FROM valoresmedicamentos WHERE MEDICAcodigo = 99");

    const ResultadoDesfazer r = aplica();

    EXPECT_EQ(r.restauradas, 3);
    EXPECT_EQ(r.puladas, 1);
    ASSERT_EQ(r.descricaoPuladas.size(), 1u);
    EXPECT_NE(r.descricaoPuladas[0].find("valoresmedicamentos VALMEDcodigo = " + id),
              std::string::npos)
        << r.descricaoPuladas[0];
    EXPECT_EQ(testdb::valor(banco, "SELECT CONCAT(VALMEDcodigoitemconvenio, '/', VALMEDvalor) "
                                   "FROM valoresmedicamentos WHERE MEDICAcodigo = 99"),
              "110/77.00");
    EXPECT_EQ(testdb::valor(banco, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                   "VALMEDcodigoitemconvenio = '100'"),
              "3");
    EXPECT_EQ(MensagemDesfazer(r), "3 linha(s) restaurada(s), 1 linha(s) ignorada(s) por terem "
                                   "sido alteradas depois da execu\xE7\xE3o.");
}

// The connection dies right after a code update, before its COMMIT answers: the server
// rolled the item back, yet the script carries it (the run cannot know), and applying it
// leaves those rows alone.
TEST_F(Desfazer, CommitWithUnknownOutcomeIsInTheScriptAndHarmless) {
    novoBanco("");
    const std::string antes = checksums(banco);
    // One statement per round trip, so that the connection dies between the update and its
    // COMMIT.
    conexao->setPipeline(false);
    Gancho gancho;
    conexao->setObserver(&gancho);
    const std::string id = std::to_string(conexao->idConexao());
    gancho.aoEnviar = [&](const std::string& sql) {
        if (sql.rfind("UPDATE valoresmedicamentos, convenios SET VALMEDcodigoitemconvenio = "
                      "\"701\"",
                      0) == 0)
            testdb::executar(banco, "KILL " + id);
    };
    std::string abortou;
    roda(TipoArquivo::Medicamento,
         {medicamento("110", "100", "ALFA", "1", "RA"),
          medicamento("701", "700", "BETA", "2", "RB")},
         0, true, &abortou);
    ASSERT_FALSE(abortou.empty());
    const std::string script = le(arquivo);
    EXPECT_NE(script.find("pode n\xE3o ter sido gravado"), std::string::npos) << script;

    const ResultadoDesfazer r = aplica();
    EXPECT_EQ(checksums(banco), antes);
    EXPECT_EQ(r.puladas, 0);
    EXPECT_EQ(r.jaRestauradas, 1); // BETA's row: never committed
}

TEST(ArredondaDecimal, AsADecimalColumnStoresIt) {
    EXPECT_EQ(ArredondaDecimal("1234.567", 2), "1234.57");
    EXPECT_EQ(ArredondaDecimal("12.345", 2), "12.35");
    EXPECT_EQ(ArredondaDecimal("-12.345", 2), "-12.35");
    EXPECT_EQ(ArredondaDecimal("9.995", 2), "10.00");
    EXPECT_EQ(ArredondaDecimal("007", 2), "7.00");
    EXPECT_EQ(ArredondaDecimal(".5", 0), "1");
    EXPECT_EQ(ArredondaDecimal("-0.001", 2), "0.00");
}

TEST(LiteralTexto, QuotesDoubledOtherwiseHex) {
    EXPECT_EQ(LiteralTexto("it's"), "'it''s'");
    EXPECT_EQ(LiteralTexto("A\xC7\xC3O"), "'A\xC7\xC3O'");
    EXPECT_EQ(LiteralTexto("a\\b"), "X'615C62'");
    EXPECT_EQ(LiteralTexto(""), "''");
}

// A damaged line is told once, with its number and what is wrong with it, whether the
// line's shape or one of its fields gave it away.
TEST(LeScriptDesfazer, ADamagedLineIsToldOnceWithItsNumber) {
    const fs::path arquivo = fs::temp_directory_path() / "codrex_desfazer_danificado.sql";
    const std::vector<std::pair<std::string, std::string>> casos{
        {"DROP TABLE medicamentos;", "comando desconhecido"},
        {"-- codrex:bloco 1 item 1 outra", "bloco inv\xE1lido"},
        {"-- codrex:bloco x item 1 codigo", "n\xFAmero inv\xE1lido: 'x'"},
    };
    for (const auto& [linha, motivo] : casos) {
        SCOPED_TRACE(linha);
        std::ofstream(arquivo, std::ios::binary)
            << "-- codrex:desfazer 1\n-- codrex:banco clinica\n-- codrex:estado completo\n"
               "-- codrex:execucao Medicamento 2024-01-02 03:04:05\nUSE `clinica`;\n"
            << linha << "\n";
        try {
            LeScriptDesfazer(arquivo.string());
            ADD_FAILURE() << "read as a script";
        } catch (const ErroScriptDesfazer& e) {
            EXPECT_EQ(std::string(e.what()),
                      "O script \"" + arquivo.string() +
                          "\" foi alterado ou est\xE1 danificado (linha 6: " + motivo +
                          ") e n\xE3o foi aplicado. Nada foi alterado.");
        }
    }
    fs::remove(arquivo);
}

} // namespace
