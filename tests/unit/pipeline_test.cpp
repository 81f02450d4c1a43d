// Sequences sent in one round trip against the same sequences sent one statement at a time:
// what the server ran, what it skipped after a failure, and what it holds afterwards.
#include "core/execucao/processing.h"

#include "db/Errors.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

using Linhas = std::vector<std::string>;
using Visto = std::pair<std::string, bool>;

class Gravador : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool ok, const std::string&) override {
        vistos.emplace_back(sql, ok);
    }
    std::vector<Visto> vistos;
};

// The raw general log entries of one connection, each as the server received it. A trigger's
// SIGNAL is logged too, though it is the server's own doing.
Linhas entradasDoLog(const db::ConnectionSettings& b, unsigned long id) {
    Linhas r;
    for (auto& l : testdb::consultar(
             b, "SELECT argument FROM mysql.general_log WHERE thread_id = " + std::to_string(id) +
                    " AND command_type = 'Query'")) {
        const std::string t = l[0].value_or("");
        if (t.rfind("SET NAMES ", 0) != 0 && t.rfind("SET SESSION sql_mode", 0) != 0 &&
            t.rfind("SIGNAL ", 0) != 0)
            r.push_back(t);
    }
    return r;
}

TEST(Pipeline, AFailingStatementStopsTheRestOfItsSequence) {
    const auto b = testdb::criarBanco("codrex_pipeline_seq");
    testdb::executar(b, "CREATE TABLE t (id INT PRIMARY KEY, nome VARCHAR(20)) ENGINE=InnoDB; "
                        "INSERT INTO t VALUES (1, 'um')");
    for (const bool juntos : {false, true}) {
        SCOPED_TRACE(juntos ? "pipelined" : "one by one");
        testdb::executar(b, "DELETE FROM t WHERE id > 1");
        db::ConexaoZeos sessao(b);
        sessao.setPipeline(juntos);
        sessao.connect();
        Gravador g;
        sessao.setObserver(&g);
        db::Query qa(sessao, "qa"), qb(sessao, "qb"), qc(sessao, "qc");
        using T = db::Comando::Tipo;

        // Every reply reaches its own object: rows, and rows matched even when unchanged.
        db::Desfecho d = sessao.executaEmOrdem({{&qa, "SELECT nome FROM t WHERE id = 1", T::Abre},
                                                {&qb, "UPDATE t SET nome = 'um' WHERE id = 1"},
                                                {&qc, "SELECT 7 AS sete", T::Abre}});
        ASSERT_TRUE(d.ok()) << d.mensagem();
        EXPECT_EQ(d.linhas, (std::vector<unsigned long long>{1, 1, 1}));
        EXPECT_EQ(qa.fieldByName("nome").asString(), "um");
        EXPECT_EQ(qc.fieldByName("sete").asString(), "7");

        // The duplicate key stops the sequence: its COMMIT must not run, and qc, whose
        // statement never ran, keeps its earlier result.
        g.vistos.clear();
        d = sessao.executaEmOrdem({{&qa, "SET AUTOCOMMIT = 0"},
                                   {&qa, "START TRANSACTION"},
                                   {&qa, "INSERT INTO t VALUES (2, 'dois')"},
                                   {&qb, "INSERT INTO t VALUES (1, 'de novo')"},
                                   {&qb, "COMMIT"},
                                   {&qc, "SELECT 8 AS oito", T::Abre}});
        EXPECT_EQ(d.falhou, 3u);
        EXPECT_EQ(d.codigo(), 1062u);
        EXPECT_EQ(d.mensagem().rfind("SQL Error: Duplicate entry '1'", 0), 0u) << d.mensagem();
        EXPECT_EQ(d.enviados, juntos ? 6u : 4u);
        EXPECT_EQ(g.vistos, (std::vector<Visto>{{"SET AUTOCOMMIT = 0", true},
                                                {"START TRANSACTION", true},
                                                {"INSERT INTO t VALUES (2, 'dois')", true},
                                                {"INSERT INTO t VALUES (1, 'de novo')", false}}));
        EXPECT_EQ(qc.sql(), "SELECT 7 AS sete");
        EXPECT_EQ(qc.fieldByName("sete").asString(), "7");
        // Another session does not see row 2: nothing was committed.
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM t"), "1");

        // The session goes on as usual: the ROLLBACK undoes row 2.
        d = sessao.executaEmOrdem({{&qa, "ROLLBACK"}, {&qa, "COMMIT"}});
        ASSERT_TRUE(d.ok()) << d.mensagem();
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM t"), "1");
    }
}

// Medicine 10 under code 100 at both Unimed insurers and one other; 11, 12 and 13 under
// 200, 300 and 400 at insurer 1.
const char* const kFixture =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED INTERIOR', 'UNIINT', 'S'), "
    "(3, 'BRADESCO SAUDE', 'BRAD', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(10, 'DIPIRONA', 'R0'), (11, 'AMOXICILINA', 'R1'), (12, 'CAPTOPRIL', 'R2'), "
    "(13, 'LOSARTANA', 'R3');"
    "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
    "VALMEDvalor) VALUES (10, 1, '100', 12.50), (10, 2, '100', 12.50), (10, 3, '100', 14.00), "
    "(11, 1, '200', 3.00), (12, 1, '300', 4.00), (13, 1, '400', 5.00);"
    "CREATE TRIGGER recusa_codigo BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
    "IF NEW.VALMEDcodigoitemconvenio = '666' THEN "
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'codigo bloqueado'; END IF;"
    "CREATE TRIGGER recusa_registro BEFORE UPDATE ON bras_medicamentos FOR EACH ROW "
    "IF NEW.medi_registroanvisa = 'RUIM' THEN "
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'registro bloqueado'; END IF";

// A registration that would end its statement and start another if it ever left its quotes.
const std::string kRegistroHostil = "R\"; SET @a=1;#'\\;";

struct Rodada {
    std::vector<Visto> vistos;
    Linhas entradas; // the log's raw entries
    Linhas estado;   // price rows, registrations, insurers
    Linhas listagem;
    std::vector<std::tuple<std::string, int, std::string>> falhas;
};

Rodada roda(bool juntos) {
    const auto b = testdb::criarBanco(juntos ? "codrex_pipeline_sim" : "codrex_pipeline_nao");
    testdb::executar(b, kFixture);
    const testdb::LogGeral logGeral(b);
    db::ConexaoZeos sessao(b);
    sessao.setPipeline(juntos);
    sessao.connect();
    Gravador g;
    sessao.setObserver(&g);
    db::Query qyTemp(sessao, "qyTemp"), qyBusca(sessao, "qyBusca"), qyTroca(sessao, "qyTroca");
    ConsultasProcessamento consultas{sessao, qyTemp, qyBusca, qyTroca};

    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    const std::vector<std::map<std::string, std::string>> itens{
        {{"CodAtual", "500"},
         {"CodAnterior", "100"},
         {"NomeComercial", "ALFA"},
         {"PF17+TaxaCustos", "1,00"},
         {"RegistroANVISA", kRegistroHostil}},
        {{"CodAtual", "666"},
         {"CodAnterior", "200"},
         {"NomeComercial", "BETA"},
         {"PF17+TaxaCustos", "2,00"},
         {"RegistroANVISA", "RB"}},
        {{"CodAtual", "301"},
         {"CodAnterior", "300"},
         {"NomeComercial", "GAMA"},
         {"PF17+TaxaCustos", "3,00"},
         {"RegistroANVISA", "RUIM"}},
        {{"CodAtual", "401"},
         {"CodAnterior", "400"},
         {"NomeComercial", "DELTA"},
         {"PF17+TaxaCustos", "1,0;DELETE"},
         {"RegistroANVISA", "RD"}},
        {{"CodAtual", "901"},
         {"CodAnterior", "900"},
         {"NomeComercial", "EPSILON"},
         {"PF17+TaxaCustos", "9,00"},
         {"RegistroANVISA", "RE"}}};
    for (const auto& item : itens) {
        t.novoRegistro();
        for (auto& [campo, valor] : item)
            t.atribuir(t.indiceCampo(campo), valor);
        t.gravar();
    }
    t.ordenar();

    Rodada r;
    NullProgress progresso;
    const ResultadoProcessamento res = ProcessaItens(t, Direcao::Avante, true, consultas, r.listagem, progresso);
    r.vistos = g.vistos;
    r.entradas = entradasDoLog(b, sessao.idConexao());
    for (auto& l : testdb::consultar(
             b, "SELECT CONCAT_WS('/', MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
                "VALMEDvalor) FROM valoresmedicamentos ORDER BY VALMEDcodigo"))
        r.estado.push_back(*l[0]);
    for (auto& l : testdb::consultar(b, "SELECT CONCAT(medi_codi, '=', medi_registroanvisa) FROM "
                                        "bras_medicamentos ORDER BY medi_codi"))
        r.estado.push_back(*l[0]);
    r.estado.push_back("convenios " + *testdb::valor(b, "SELECT COUNT(*) FROM convenios"));
    for (const FalhaItem& f : res.falhas)
        r.falhas.emplace_back(f.codAtual, static_cast<int>(f.etapa), f.mensagem);
    return r;
}

TEST(Pipeline, BothModesSendTheSameStatementsAndLeaveTheSameRows) {
    const Rodada umAUm = roda(false);
    const Rodada juntos = roda(true);

    EXPECT_EQ(juntos.vistos, umAUm.vistos);
    EXPECT_EQ(juntos.estado, umAUm.estado);
    EXPECT_EQ(juntos.listagem, umAUm.listagem);
    EXPECT_EQ(juntos.falhas, umAUm.falhas);
    EXPECT_EQ(umAUm.estado,
              (Linhas{"10/1/500/1.00", "10/2/500/1.00", "10/3/100/14.00", "11/1/200/3.00",
                      "12/1/301/3.00", "13/1/400/5.00", "10=" + kRegistroHostil, "11=RB", "12=R2",
                      // A price refused before sending refuses the whole item: its
                      // registration stays as it was.
                      "13=R3", "convenios 3"}));
    EXPECT_EQ(umAUm.falhas.size(), 3u);

    // One at a time, the log is exactly what the observer saw.
    Linhas textos;
    for (auto& [sql, ok] : umAUm.vistos)
        textos.push_back(sql);
    EXPECT_EQ(umAUm.entradas, textos);

    // Together, each entry carries one sequence. Its statements are the observer's, in
    // order, up to a failing one; the rest of that entry arrived but did not run.
    ASSERT_LT(juntos.entradas.size(), textos.size() / 2);
    std::size_t proximo = 0, pulados = 0;
    for (const std::string& entrada : juntos.entradas) {
        bool falhou = false;
        for (const std::string& sql : testdb::divideComandos(entrada)) {
            if (falhou) {
                ++pulados;
                continue;
            }
            ASSERT_LT(proximo, juntos.vistos.size()) << sql;
            EXPECT_EQ(sql, juntos.vistos[proximo].first);
            falhou = !juntos.vistos[proximo].second;
            ++proximo;
        }
    }
    EXPECT_EQ(proximo, juntos.vistos.size());
    // The refused registration's COMMIT and look-up, the refused code update's COMMIT.
    EXPECT_EQ(pulados, 3u);
}

// codrex-cli sends its sequences together unless --no-pipeline or "pipeline=0" in its
// configuration file says otherwise; the general log shows how they travelled.
TEST(Pipeline, TheCommandLineSwitchesKeepOneStatementPerRoundTrip) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("codrex_pipeline_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "padrao.ini") << "[configuracoes]\n";
    std::ofstream(dir / "desligado.ini") << "[Configuracoes]\nPipeline = 0\n";
    struct Caso {
        const char* nome;
        const char* ini;
        const char* opcao;
        bool juntos;
    };
    for (const Caso& c : {Caso{"default", "padrao.ini", "", true},
                          Caso{"--no-pipeline", "padrao.ini", "--no-pipeline", false},
                          Caso{"pipeline=0", "desligado.ini", "", false}}) {
        SCOPED_TRACE(c.nome);
        const auto b = testdb::criarBanco("codrex_pipeline_cli", true);
        const testdb::LogGeral logGeral(b);
        const std::string cmd = "CODREX_PIPELINE=1 " + std::string(CODREX_CLI) + " --config " +
                                (dir / c.ini).string() + " --host " + b.host + " --port " +
                                std::to_string(b.port) + " --database " + b.database + " process " +
                                CODREX_FIXTURES + "/demo_medicamentos.csv " + c.opcao +
                                " --altered " + (dir / "alt.txt").string() + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        const auto id = testdb::valor(
            b,
            "SELECT MAX(c.thread_id) FROM mysql.general_log c, mysql.general_log q WHERE "
            "q.thread_id = c.thread_id AND c.command_type = 'Connect' AND c.argument LIKE '% on " +
                b.database + " %' AND q.argument LIKE 'SET AUTOCOMMIT = 0%'");
        ASSERT_TRUE(id.has_value());
        const Linhas entradas = entradasDoLog(b, std::stoul(*id));
        ASSERT_FALSE(entradas.empty());
        std::size_t juntas = 0;
        for (const std::string& e : entradas)
            if (testdb::divideComandos(e).size() > 1)
                ++juntas;
        EXPECT_EQ(juntas > 0, c.juntos) << juntas << " of " << entradas.size();
        // Either way the statements themselves are the same.
        EXPECT_EQ(logGeral.statementsDe(std::stoul(*id)).front(), "SET AUTOCOMMIT = 0");
    }
    fs::remove_all(dir);
}

} // namespace
