// The run sent in groups against the run item by item, on one fixture that holds what makes
// a run tricky: a chain, a cycle, a shared old code, a refused price, a trigger that rejects
// a code (and a later item that then finds the rows it left), rows without a catalogue row,
// NULLs, an empty code, and items that reach no row at all.
#include "core/desfazer/aplicadesfazer.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/lotes.h"
#include "core/execucao/previa.h"
#include "core/execucao/processing.h"

#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

using Linhas = std::vector<std::string>;

const char* const kFixture =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'UNI A', 'UA', 'S'), (2, 'UNI B', 'UB', 'S'), (3, 'OUTRO', 'OU', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'CAT UM', 'r1'), (2, 'CAT DOIS', 'r2'), (3, NULL, NULL), (4, 'CAT QUATRO', 'r4');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
    "(10, 1, 1, 'A1', 5.00), (11, 1, 2, 'A1', 6.00), (12, 1, 3, 'A1', 7.00),"
    "(20, 2, 1, 'P1', 1.00), (21, 4, 2, 'Q1', 2.00),"
    "(30, 2, 1, 'S1', 3.00), (31, 2, 2, 'S1', NULL),"
    "(40, 4, 1, 'T1', 4.00),"
    "(50, 1, 1, 'R1', 8.00), (51, 2, 2, 'R1', 9.00),"
    "(60, 99, 1, 'K1', 1.00),"
    "(70, 3, 1, 'N1', NULL), (71, 3, 2, NULL, NULL),"
    "(80, 4, 1, 'Y03', 1.00);"
    "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
    "IF NEW.VALMEDcodigoitemconvenio = 'RUIM' THEN "
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'codigo recusado'; END IF";

std::vector<testitens::Item> itensFixture() {
    using testitens::medicamento;
    std::vector<testitens::Item> v = {
        medicamento("B1", "A1", "AA CADEIA 1", "10,00", "REG-AA"),
        medicamento("C1", "B1", "AB CADEIA 2", "11,00", "REG-AB"),
        medicamento("Q1", "P1", "AC CICLO P", "12,00", "REG-AC"),
        medicamento("P1", "Q1", "AD CICLO Q", "13,00", "REG-AD"),
        medicamento("S2", "S1", "AE COMPARTILHADO 1", "14,00", "REG-AE"),
        medicamento("S3", "S1", "AF COMPARTILHADO 2", "15,00", "REG-AF"),
        medicamento("T2", "T1", "AG PRECO RECUSADO", "x", "REG-AG"),
        medicamento("RUIM", "R1", "AH GATILHO", "16,00", "REG-AH"),
        medicamento("R2", "R1", "AI DEPOIS DO GATILHO", "17,00", "REG-AI"),
        medicamento("K2", "K1", "AJ SEM CATALOGO", "18,00", "REG-AJ"),
        medicamento("V1", "", "AK CODIGO VAZIO", "19,00", "REG-AK"),
        medicamento("N2", "N1", "AL NULOS", "20,00", "REG-AL"),
    };
    // The usual month: most items reach no row (one of them does backward, through Y03).
    for (int k = 1; k <= 9; ++k) {
        const std::string n = "0" + std::to_string(k);
        v.push_back(medicamento("Y" + n, "Z" + n, "ZZ SEM LINHAS " + n, "1,00", "REG-Z" + n));
    }
    return v;
}

// Statements one session sent, as they left.
class Registro : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool, const std::string&) override {
        comandos.push_back(sql);
    }
    Linhas comandos;
};

struct Execucao {
    Linhas listagem, falhas, comandos;
    int itens = 0, alterados = 0;
};

std::string falhaTexto(const FalhaItem& f) {
    return std::to_string(static_cast<int>(f.etapa)) + " " + f.codAnterior + ">" + f.codAtual +
           " " + f.mensagem + (f.estadoDesconhecido ? " (desconhecido)" : "");
}

Execucao executa(const db::ConnectionSettings& banco, int direcao, bool preco, bool emLotes,
                 EscritorDesfazer* desfazer, ObservadorExecucao* outro = nullptr,
                 std::size_t itensPorLote = kItensPorLote,
                 const std::vector<testitens::Item>& itens = itensFixture()) {
    auto t = testitens::tabela(TipoArquivo::Medicamento, itens);
    db::ConexaoZeos conexao(banco);
    conexao.connect();
    Registro registro;
    conexao.setObserver(&registro);
    if (desfazer)
        desfazer->usaConexao(conexao);
    db::Query qyTemp(conexao, "qyTemp"), qyBusca(conexao, "qyBusca"), qyTroca(conexao, "qyTroca");
    ConsultasProcessamento consultas{conexao, qyTemp, qyBusca, qyTroca};
    ModoLotes lotes;
    lotes.itensPorLote = itensPorLote;
    // Groups closed by their size alone: what a test counts must not hang on the clock.
    lotes.tempoPorLote = std::chrono::hours(1);
    if (emLotes) {
        db::ConexaoZeos leitura(banco);
        leitura.connect();
        lotes.alcance = AlcancePorItem(*t, testitens::direcao(direcao), preco, leitura);
    }
    ObservadoresExecucao obs;
    obs.adiciona(outro);
    obs.adiciona(desfazer);
    Execucao e;
    NullProgress progresso;
    const ResultadoProcessamento r = ProcessaItens(*t, testitens::direcao(direcao), preco, consultas, e.listagem,
                                                   progresso, &obs, emLotes ? &lotes : nullptr);
    if (desfazer)
        desfazer->finaliza();
    e.itens = r.itens;
    e.alterados = r.alterados;
    for (const FalhaItem& f : r.falhas)
        e.falhas.push_back(falhaTexto(f));
    e.comandos = registro.comandos;
    return e;
}

std::string somas(const db::ConnectionSettings& banco) {
    std::string s = testdb::checksums(banco);
    for (std::size_t i; (i = s.find(banco.database + ".")) != std::string::npos;)
        s.erase(i, banco.database.size() + 1);
    return s;
}

// Price rows that carry `codigo` now.
std::string comCodigo(const db::ConnectionSettings& banco, const std::string& codigo) {
    return testdb::valor(banco, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                "VALMEDcodigoitemconvenio = '" + codigo + "'")
        .value_or("NULL");
}

long conta(const Linhas& comandos, const std::string& texto) {
    return std::count(comandos.begin(), comandos.end(), texto);
}

struct Caso {
    const char* nome;
    int direcao;
    bool preco;
};

class LotesIgualAoPadrao : public ::testing::TestWithParam<Caso> {};

// Same listing, same failures in the same order, same tables, and an undo script that puts
// them back; items that reach no row send nothing, and the whole file commits once.
TEST_P(LotesIgualAoPadrao, MesmoResultadoComMenosEnvios) {
    const Caso c = GetParam();
    const auto padrao = testdb::criarBanco(std::string("codrex_lotes_p_") + c.nome);
    const auto lotes = testdb::criarBanco(std::string("codrex_lotes_l_") + c.nome);
    testdb::executar(padrao, kFixture);
    testdb::executar(lotes, kFixture);
    const std::string antes = somas(lotes);
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("codrex_lotes_" + std::to_string(::getpid()) + c.nome + ".sql"))
                                   .string();
    std::filesystem::remove(script);
    EscritorDesfazer desfazer(script);
    ASSERT_TRUE(desfazer.abre()) << desfazer.erro();

    const Execucao a = executa(padrao, c.direcao, c.preco, false, nullptr);
    const Execucao b = executa(lotes, c.direcao, c.preco, true, &desfazer);

    EXPECT_EQ(b.listagem, a.listagem);
    EXPECT_EQ(b.falhas, a.falhas);
    EXPECT_EQ(b.itens, a.itens);
    EXPECT_EQ(somas(lotes), somas(padrao));
    // The fixture exercises what it claims: rows moved, a trigger refused (forward).
    EXPECT_GE(a.alterados, 3);
    EXPECT_TRUE(c.direcao != 0 ||
                std::any_of(a.falhas.begin(), a.falhas.end(), [](const std::string& f) {
                    return f.find("codigo recusado") != std::string::npos;
                }));

    // Nothing of the items that reach no row went out; one COMMIT for the whole file.
    for (const std::string& sql : b.comandos) {
        for (int k = 1; k <= 9; ++k) {
            if (c.direcao != 0 && k == 3)
                continue; // backward, Y03 has a row
            EXPECT_EQ(sql.find("\"Z0" + std::to_string(k) + "\""), std::string::npos) << sql;
            EXPECT_EQ(sql.find("\"Y0" + std::to_string(k) + "\""), std::string::npos) << sql;
        }
        EXPECT_EQ(sql.find("\"K1\" AND bras"), std::string::npos) << sql;
    }
    EXPECT_EQ(conta(b.comandos, "COMMIT"), 1);
    EXPECT_GT(conta(a.comandos, "COMMIT"), 10);

    db::ConexaoZeos conexao(lotes);
    conexao.connect();
    AplicaDesfazer(conexao, LeScriptDesfazer(script));
    EXPECT_EQ(somas(lotes), antes);
    std::filesystem::remove(script);
}

INSTANTIATE_TEST_SUITE_P(Casos, LotesIgualAoPadrao,
                         ::testing::Values(Caso{"avante_preco", 0, true}, Caso{"avante", 0, false},
                                           Caso{"reverso_preco", 1, true},
                                           Caso{"reverso", 1, false}),
                         [](const auto& info) { return std::string(info.param.nome); });

// Asks to stop after the first item is over.
class PedeParada : public ObservadorExecucao {
public:
    void itemConcluido(const ItemExecucao&) override { ++concluidos; }
    bool pararSolicitado() override { return concluidos > 0; }
    int concluidos = 0;
};

// A stop request waits for the group at hand: its items are committed and reported, and
// nothing after them is sent.
TEST(Lotes, ParaDepoisDoGrupo) {
    const auto banco = testdb::criarBanco("codrex_lotes_parada");
    testdb::executar(banco, kFixture);
    PedeParada parada;
    const Execucao e = executa(banco, 0, true, true, nullptr, &parada, 3);
    // Groups of three sending items: the cycle's first item closes the first group.
    EXPECT_EQ(e.itens, 3);
    EXPECT_EQ(conta(e.comandos, "COMMIT"), 1);
    EXPECT_EQ(e.listagem.size(), 4u + 3u);
    // The chain's rows went on to C1, the cycle's first item moved P1 onto Q1's row.
    EXPECT_EQ(comCodigo(banco, "C1"), "2");
    EXPECT_EQ(comCodigo(banco, "Q1"), "2");
    EXPECT_EQ(comCodigo(banco, "S1"), "2");
}

// A COMMIT whose reply never comes: the server ran it, and every item of the group that
// sent something is named "state unknown"; nothing is reported as done.
TEST(Lotes, CommitSemRespostaNomeiaOGrupo) {
    const auto banco = testdb::criarBanco("codrex_lotes_commit");
    testdb::executar(banco, kFixture);
    const std::string raiz = std::string(CODREX_FIXTURES) + "/../..";
    // The shell becomes the proxy and says its process id first, so the test can end it.
    const std::string cmd = "echo $$; exec python3 " + raiz +
                            "/tests/support/proxy_mysql.py drop-commit " + banco.host + " " +
                            std::to_string(banco.port) + " 1";
    FILE* proxy = ::popen(cmd.c_str(), "r");
    ASSERT_NE(proxy, nullptr);
    char pid[32] = {}, linha[32] = {};
    ASSERT_NE(std::fgets(pid, sizeof pid, proxy), nullptr);
    ASSERT_NE(std::fgets(linha, sizeof linha, proxy), nullptr);
    db::ConnectionSettings viaProxy = banco;
    viaProxy.host = "127.0.0.1";
    viaProxy.port = static_cast<unsigned>(std::atoi(linha));

    class Falhas : public ObservadorExecucao {
    public:
        void falha(const FalhaItem& f) override { lista.push_back(falhaTexto(f)); }
        void itemConcluido(const ItemExecucao&) override { ++concluidos; }
        Linhas lista;
        int concluidos = 0;
    } falhas;
    EXPECT_THROW(executa(viaProxy, 0, true, true, nullptr, &falhas), std::exception);
    ::kill(static_cast<pid_t>(std::atol(pid)), SIGTERM);
    ::pclose(proxy);

    EXPECT_EQ(falhas.concluidos, 0);
    Linhas desconhecidos;
    for (const std::string& f : falhas.lista)
        if (f.find("(desconhecido)") != std::string::npos)
            desconhecidos.push_back(f.substr(0, f.find(' ', 2)));
    // Registration and code update of the chain, the cycle, the first shared item, the
    // trigger's neighbour; registrations alone where the look-up finds nothing to move.
    const Linhas esperados = {"0 A1>B1", "1 A1>B1", "0 B1>C1", "1 B1>C1", "0 P1>Q1", "1 P1>Q1",
                              "0 Q1>P1", "1 Q1>P1", "0 S1>S2", "1 S1>S2", "0 S1>S3", "0 R1>RUIM",
                              "0 R1>R2", "1 R1>R2", "0 N1>N2", "1 N1>N2"};
    EXPECT_EQ(desconhecidos, esperados);
    // The server did commit: the chain's Unimed rows carry their last code.
    EXPECT_EQ(comCodigo(banco, "C1"), "2");
}

// Another session that holds a row the group needs while it waits for one the group already
// changed: the server breaks the deadlock by rolling the group back as a whole (the other
// session has changed far more rows, so the group is the victim). The group's items go again,
// one transaction each, and the run ends as the run item by item ends.
TEST(Lotes, GrupoVitimaDeDeadlockVaiDeNovoItemAItem) {
    const auto padrao = testdb::criarBanco("codrex_lotes_deadlock_p");
    const auto banco = testdb::criarBanco("codrex_lotes_deadlock");
    testdb::executar(padrao, kFixture);
    testdb::executar(banco, kFixture);
    // Enough other rows that every statement finds its rows through the code's index, as on a
    // real database, and locks no row of another code on its way.
    const std::string peso = "CREATE TABLE peso (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
                             "INSERT INTO peso SELECT seq, 0 FROM seq_1_to_300;"
                             "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, "
                             "CONVENcodigo, VALMEDcodigoitemconvenio, VALMEDvalor) "
                             "SELECT 1000 + seq, 1, 1 + seq % 3, CONCAT('F', seq), 1 "
                             "FROM seq_1_to_2000;"
                             "ANALYZE TABLE valoresmedicamentos, convenios, bras_medicamentos";
    testdb::executar(padrao, peso);
    testdb::executar(banco, peso);

    db::ConexaoZeos outra(banco);
    outra.connect();
    db::Query q(outra, "outra");
    for (const char* sql : {"START TRANSACTION", "UPDATE peso SET v = v + 1",
                            // S1's rows: the shared code's first item needs them.
                            "UPDATE valoresmedicamentos SET VALMEDvalor = VALMEDvalor "
                            "WHERE VALMEDcodigo IN (30, 31)"}) {
        q.setSQL(sql);
        q.execSQL();
    }

    // When the cycle's first item is read, the chain's rows are the group's: the other
    // session asks for one of them and waits.
    class Cruza : public ObservadorExecucao {
    public:
        Cruza(db::Query& q, const db::ConnectionSettings& banco) : q_(q), banco_(banco) {}
        void buscaLida(const ItemExecucao& item, const db::Query&) override {
            if (item.antigo != "P1" || espera_.joinable())
                return;
            espera_ = std::thread([this] {
                try {
                    q_.setSQL("UPDATE valoresmedicamentos SET VALMEDvalor = VALMEDvalor "
                              "WHERE VALMEDcodigo = 10");
                    q_.execSQL();
                    q_.setSQL("ROLLBACK");
                    q_.execSQL();
                } catch (const std::exception& e) {
                    erro = e.what();
                }
            });
            for (int i = 0; i < 500 && esperando() == "0"; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string esperando() const {
            return testdb::valor(banco_, "SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                         "WHERE trx_state = 'LOCK WAIT'")
                .value_or("?");
        }
        void termina() {
            if (espera_.joinable())
                espera_.join();
        }
        std::string erro;

    private:
        db::Query& q_;
        db::ConnectionSettings banco_;
        std::thread espera_;
    } cruza(q, banco);

    const Execucao a = executa(padrao, 0, true, false, nullptr);
    Execucao b;
    EXPECT_NO_THROW(b = executa(banco, 0, true, true, nullptr, &cruza));
    cruza.termina();

    // The other session got its row once the group let go, so it was not the victim.
    EXPECT_EQ(cruza.erro, "");
    EXPECT_GE(conta(b.comandos, "ROLLBACK"), 1);
    EXPECT_GT(conta(b.comandos, "COMMIT"), 1);
    EXPECT_EQ(b.listagem, a.listagem);
    EXPECT_EQ(b.falhas, a.falhas);
    EXPECT_EQ(b.itens, a.itens);
    EXPECT_EQ(somas(banco), somas(padrao));
}

// Backward, the registration goes through the previous code's rows while the look-up asks for
// the current code's: a registration the server refuses, for an item whose look-up reaches no
// row, is reported and the run goes on, as item by item.
TEST(Lotes, RegistroRecusadoSemBuscaNaoEncerraAExecucao) {
    const auto padrao = testdb::criarBanco("codrex_lotes_registro_p");
    const auto banco = testdb::criarBanco("codrex_lotes_registro");
    const std::string gatilho =
        "CREATE TRIGGER recusa_registro BEFORE UPDATE ON bras_medicamentos FOR EACH ROW "
        "IF NEW.medi_registroanvisa = 'REG-RUIM' THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'registro recusado'; END IF";
    for (const auto& b : {padrao, banco}) {
        testdb::executar(b, kFixture);
        testdb::executar(b, gatilho);
    }
    using testitens::medicamento;
    const std::vector<testitens::Item> itens = {
        medicamento("W9", "A1", "BA REGISTRO RECUSADO", "1,00", "REG-RUIM"),
        medicamento("Q1", "P1", "BB DEPOIS", "2,00", "REG-BB")};

    const Execucao a = executa(padrao, 1, true, false, nullptr, nullptr, kItensPorLote, itens);
    Execucao b;
    EXPECT_NO_THROW(b = executa(banco, 1, true, true, nullptr, nullptr, kItensPorLote, itens));
    EXPECT_EQ(b.falhas, a.falhas);
    ASSERT_EQ(a.falhas.size(), 1u);
    EXPECT_NE(a.falhas[0].find("registro recusado"), std::string::npos);
    EXPECT_EQ(b.listagem, a.listagem);
    EXPECT_EQ(b.itens, 2);
    EXPECT_EQ(somas(banco), somas(padrao));
}

} // namespace
