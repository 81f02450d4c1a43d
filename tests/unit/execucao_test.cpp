// The steps around a run, as both front ends take them, against the real server: their
// order, what each way out leaves written, and the undo script finished on every one.
#include "core/execucao/execucao.h"

#include "db/TravaExecucao.h"
#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// SetUp passes this name to testdb::criarBanco on every call, so each pass of a looped test starts
// from the rows inserted there.
const char* const kBanco = "codrex_execucao_test";

// Answers as told and writes down every call, in order.
class Roteiro : public InterlocutorExecucao {
public:
    // The settings are kept so that each call to consultas can open its own connection from them.
    explicit Roteiro(const db::ConnectionSettings& banco) : banco_(banco) {}

    // Each override first appends its name, with any detail it was given, to passos, so a test
    // compares the exact order in which the steps called back.
    bool querPrevia() override {
        passos.push_back("querPrevia");
        return previa;
    }
    bool seguePrevia(const Previa& p) override {
        passos.push_back("seguePrevia alterados=" + std::to_string(p.alterados));
        return segue;
    }
    bool criaIndice(const SituacaoIndice&) override {
        passos.push_back("criaIndice");
        return false;
    }
    // An empty script path answers null; a file that cannot be opened becomes a runtime_error
    // carrying the writer's own message instead of a null return.
    std::unique_ptr<EscritorDesfazer> abreDesfazer() override {
        passos.push_back("abreDesfazer");
        if (script.empty())
            return nullptr;
        auto e = std::make_unique<EscritorDesfazer>(script);
        if (!e->abre())
            throw std::runtime_error(e->erro());
        return e;
    }
    void desfazerFinalizado(const std::string&) override { passos.push_back("desfazerFinalizado"); }
    void desfazerIncompleto(const std::string&) override { passos.push_back("desfazerIncompleto"); }
    // The hook runs right after connect and before the three queries are built on that connection;
    // the aborted-run test uses it to kill the session before the run sends anything.
    ConsultasProcessamento* consultas() override {
        passos.push_back("consultas");
        conexao = std::make_unique<db::ConexaoZeos>(banco_);
        conexao->connect();
        if (antesDaExecucao)
            antesDaExecucao(*conexao);
        qyTemp = std::make_unique<db::Query>(*conexao, "qyTemp");
        qyBusca = std::make_unique<db::Query>(*conexao, "qyBusca");
        qyTroca = std::make_unique<db::Query>(*conexao, "qyTroca");
        c = std::make_unique<ConsultasProcessamento>(
            ConsultasProcessamento{*conexao, *qyTemp, *qyBusca, *qyTroca});
        return c.get();
    }

    // The answers given to the preview questions; a test sets them before executa.
    bool previa = true, segue = true;
    std::string script;
    std::function<void(db::ConexaoZeos&)> antesDaExecucao;
    std::vector<std::string> passos;

private:
    db::ConnectionSettings banco_;
    // Owned here so that the ConsultasProcessamento pointer handed out by consultas stays valid
    // until the Roteiro itself is destroyed.
    std::unique_ptr<db::ConexaoZeos> conexao;
    std::unique_ptr<db::Query> qyTemp, qyBusca, qyTroca;
    std::unique_ptr<ConsultasProcessamento> c;
};

class PassosExecucaoTest : public ::testing::Test {
protected:
    // Insurer 1 is Unimed and 2 is not, both holding medicine 10 under code 100, so the single
    // item (100 to 500) should change only insurer 1's row.
    void SetUp() override {
        banco = testdb::criarBanco(kBanco);
        testdb::executar(banco,
                         "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENunimed) VALUES "
                         "(1, 'UNIMED A', 'S'), (2, 'OUTRO', 'N');"
                         "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) "
                         "VALUES (10, 'DIPIRONA', 'R0');"
                         "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                         "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (10, 1, '100', 12.50), "
                         "(10, 2, '100', 12.50)");
        tabela = testitens::tabela(TipoArquivo::Medicamento,
                                   {testitens::medicamento("500", "100", "DIPIRONA", "7,25", "R9")});
        script = (std::filesystem::temp_directory_path() /
                  ("codrex_execucao_test_" + std::to_string(::getpid()) + ".sql"))
                     .string();
        // Removed first, so that the existence checks later see only a file that this run wrote.
        std::filesystem::remove(script);
    }
    void TearDown() override { std::filesystem::remove(script); }

    // value_or turns a missing row into the text "NULL", so the comparisons stay between strings.
    std::string codigoUnimed() {
        return testdb::valor(banco, "SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                                    "WHERE CONVENcodigo = 1")
            .value_or("NULL");
    }

    ResultadoPassos executa(Roteiro& roteiro) {
        PassosExecucao passos(banco, *tabela, true, true);
        NullProgress progresso;
        return passos.executa(roteiro, {}, listagem, progresso);
    }

    db::ConnectionSettings banco;
    std::unique_ptr<ItemTable> tabela;
    std::string script;
    // Starts with one line, so a test can tell whether a run replaced the listing or left it
    // untouched.
    std::vector<std::string> listagem{"a listing of an earlier run"};
};

TEST_F(PassosExecucaoTest, StepsInOrderAndTheUndoScriptFinished) {
    // Without the index on the code column the front end is asked about it (and decides:
    // here it says no, and the run follows); with it, nothing is asked.
    for (const bool semIndice : {false, true}) {
        SCOPED_TRACE(semIndice ? "without the index" : "with the index");
        // SetUp and TearDown are called by hand on each pass, so the second pass gets a fresh
        // database, no script file and the original listing.
        SetUp();
        if (semIndice)
            testdb::executar(banco, "DROP INDEX idx_valmed_codigoitem ON valoresmedicamentos");
        Roteiro roteiro(banco);
        roteiro.script = script;
        const ResultadoPassos r = executa(roteiro);
        EXPECT_EQ(r.fim, FimPassos::Executado);
        EXPECT_EQ(r.processamento.alterados, 1);
        std::vector<std::string> esperados{"querPrevia", "seguePrevia alterados=1", "abreDesfazer",
                                           "consultas", "desfazerFinalizado"};
        if (semIndice)
            esperados.insert(esperados.begin() + 2, "criaIndice");
        EXPECT_EQ(roteiro.passos, esperados);
        EXPECT_EQ(codigoUnimed(), "500");
        // Four header lines and the one changed item's line.
        ASSERT_EQ(listagem.size(), 5u); // the earlier run's listing gave way to this one's
        EXPECT_TRUE(std::filesystem::exists(script));
        TearDown();
        listagem = {"a listing of an earlier run"};
    }
}

TEST_F(PassosExecucaoTest, WaysOutBeforeTheRunWriteNothing) {
    struct Caso {
        const char* nome;
        bool outroSegura; // another session holds the run lock
        bool segue;       // the answer to the preview
        FimPassos fim;
        std::vector<std::string> passos;
    };
    const std::vector<Caso> casos{
        {"lock held elsewhere", true, true, FimPassos::BancoOcupado, {}},
        {"preview answered no", false, false, FimPassos::RecusadoNaPrevia,
         {"querPrevia", "seguePrevia alterados=1"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        const std::string antes = testdb::checksums(banco);
        // Held until the end of the iteration, so the other session keeps the lock for as long as
        // executa runs.
        std::unique_ptr<db::TravaExecucao> outra;
        if (c.outroSegura) {
            outra = std::make_unique<db::TravaExecucao>(banco);
            ASSERT_TRUE(outra->obtida());
        }
        Roteiro roteiro(banco);
        roteiro.script = script;
        roteiro.segue = c.segue;
        const ResultadoPassos r = executa(roteiro);
        EXPECT_EQ(r.fim, c.fim);
        EXPECT_EQ(roteiro.passos, c.passos);
        EXPECT_EQ(testdb::checksums(banco), antes);
        EXPECT_EQ(listagem, std::vector<std::string>{"a listing of an earlier run"});
        EXPECT_FALSE(std::filesystem::exists(script));
    }
}

TEST_F(PassosExecucaoTest, AnAbortedRunStillFinishesItsUndoScriptAndReleasesTheLock) {
    Roteiro roteiro(banco);
    roteiro.script = script;
    roteiro.previa = false;
    // The run's own connection is killed before its first statement: the run aborts.
    roteiro.antesDaExecucao = [&](db::ConexaoZeos& c) {
        testdb::executar(banco, "KILL " + std::to_string(c.idConexao()));
    };
    // Whatever the kill leaves behind, the last recorded step must be one of the two undo
    // callbacks, and insurer 1's code must still be 100.
    EXPECT_ANY_THROW(executa(roteiro));
    ASSERT_FALSE(roteiro.passos.empty());
    const std::string ultimo = roteiro.passos.back();
    EXPECT_TRUE(ultimo == "desfazerFinalizado" || ultimo == "desfazerIncompleto") << ultimo;
    EXPECT_EQ(codigoUnimed(), "100");
    // The lock went with the steps: a next run gets it.
    db::TravaExecucao depois(banco);
    // Getting the lock here shows that the throw out of executa still released it.
    EXPECT_TRUE(depois.obtida());
}

} // namespace
