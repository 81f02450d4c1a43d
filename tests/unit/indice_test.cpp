// The index on the price rows' code column: asking the server whether there is one,
// creating ours, and giving up when another session holds the table.
#include "core/execucao/indice.h"

#include "core/execucao/regras.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Seeds one insurer, two medicines and their two price rows with codes 101 and 102, then drops
// idx_valmed_codigoitem so that every test using this starts with no index on the code column (the
// first CLI check expects an empty list).
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'UNIMED', 'UNI', 'S');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (1, 'A'), (2, 'B');"
    "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
    "VALMEDvalor) VALUES (1, 1, '101', 1), (2, 1, '102', 1);"
    "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem";

// Builds a sorted medicine table of three records whose previous codes are 101, 102 and 103;
// AvaliaIndice counts these three as its items whatever the database holds.
std::unique_ptr<ItemTable> tabela() {
    auto t = std::make_unique<ItemTable>(TipoArquivo::Medicamento);
    t->criar();
    for (auto [atual, anterior, nome] :
         {std::tuple{"201", "101", "ALFA"}, std::tuple{"202", "102", "BETA"},
          std::tuple{"203", "103", "GAMA"}}) {
        t->novoRegistro();
        t->atribuir(t->indiceCampo("CodAtual"), atual);
        t->atribuir(t->indiceCampo("CodAnterior"), anterior);
        t->atribuir(t->indiceCampo("NomeComercial"), nome);
        t->atribuir(t->indiceCampo("PF17+TaxaCustos"), "2,00");
        t->atribuir(t->indiceCampo("RegistroANVISA"), "R");
        t->gravar();
    }
    t->ordenar();
    return t;
}

// Lists, comma-separated and in name order, each distinct index that includes the code column in
// any position. It gives an empty string when there is none, and "NULL" only if the query returns
// no value at all.
std::string indicesDoCodigo(const db::ConnectionSettings& b) {
    return testdb::valor(b, "SELECT IFNULL(GROUP_CONCAT(DISTINCT INDEX_NAME ORDER BY INDEX_NAME), "
                            "'') FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                            "DATABASE() AND TABLE_NAME = 'valoresmedicamentos' AND COLUMN_NAME = "
                            "'VALMEDcodigoitemconvenio'")
        .value_or("NULL");
}

// Shows which indexes count as an index on the code column: one whose first column is the code
// column, or a prefix of it. An index that has the column second does not count.
TEST(Indice, OnlyAnIndexThatStartsWithTheCodeColumnCounts) {
    struct Caso {
        const char* nome;
        const char* indice; // added to the table without one; nullptr: none
        bool conta;
    };
    const std::vector<Caso> casos{
        {"none", nullptr, false},
        {"code alone", "ADD INDEX i (VALMEDcodigoitemconvenio)", true},
        {"code first", "ADD INDEX i (VALMEDcodigoitemconvenio, CONVENcodigo)", true},
        {"code second", "ADD INDEX i (CONVENcodigo, VALMEDcodigoitemconvenio)", false},
        {"prefix of the code", "ADD INDEX i (VALMEDcodigoitemconvenio(4))", true},
    };
    auto t = tabela();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case gets a new database, so an index added in one case cannot be seen by the next.
        const auto b = testdb::criarBanco("codrex_indice_deteccao");
        testdb::executar(b, kDados);
        if (c.indice)
            testdb::executar(b, std::string("ALTER TABLE valoresmedicamentos ") + c.indice);
        const auto s = AvaliaIndice(b, *t, true);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->temIndice, c.conta);
        EXPECT_EQ(s->itens, 3u);
        // The time estimates are checked only when no index counts, the situation in which they
        // get reported.
        if (!c.conta) {
            // Three look-ups each reading the table: longer without than with, both positive.
            EXPECT_GT(s->segundosSem, 0);
            EXPECT_GT(s->segundosCom, 0);
        }
    }
}

// Nothing is expected to answer on port 1. Both calls then report failure instead of throwing:
// AvaliaIndice gives an empty optional, and CriaIndiceCodigo gives criado false with a message
// about connecting.
TEST(Indice, AServerThatCannotBeReachedGivesNoAnswer) {
    auto b = testdb::servidor();
    b.port = 1;
    auto t = tabela();
    EXPECT_FALSE(AvaliaIndice(b, *t, true).has_value());
    // The last argument is the wait in seconds; the held-table test passes 1 and its message
    // speaks of a 1 s wait.
    const ResultadoCriacaoIndice r = CriaIndiceCodigo(b, TipoArquivo::Medicamento, 1);
    EXPECT_FALSE(r.criado);
    EXPECT_NE(r.mensagem.find("conectar"), std::string::npos) << r.mensagem;
}

// The created index carries NomeIndiceCodrex and is then the only index on the code column. A
// second request still reports criado true and adds no duplicate. For materials the same name ends
// up on the material code column.
TEST(Indice, CreatedUnderItsOwnNameAndFoundAfterwards) {
    const auto b = testdb::criarBanco("codrex_indice_criacao");
    testdb::executar(b, kDados);
    const ResultadoCriacaoIndice r = CriaIndiceCodigo(b, TipoArquivo::Medicamento, 2);
    EXPECT_TRUE(r.criado) << r.mensagem;
    EXPECT_EQ(indicesDoCodigo(b), NomeIndiceCodrex);
    auto t = tabela();
    EXPECT_TRUE(AvaliaIndice(b, *t, true)->temIndice);
    // Asked again (a run that started before another created it): nothing to do.
    EXPECT_TRUE(CriaIndiceCodigo(b, TipoArquivo::Medicamento, 2).criado);
    EXPECT_EQ(indicesDoCodigo(b), NomeIndiceCodrex);

    // A separate database for materials, with only the schema's own material index dropped; no
    // rows are needed to create an index.
    const auto m = testdb::criarBanco("codrex_indice_criacao_mat");
    testdb::executar(m, "ALTER TABLE valoresmateriais DROP INDEX idx_valmat_codigoitem");
    EXPECT_TRUE(CriaIndiceCodigo(m, TipoArquivo::Material, 2).criado);
    EXPECT_EQ(*testdb::valor(m, "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE "
                                "TABLE_SCHEMA = DATABASE() AND INDEX_NAME = '" +
                                    std::string(NomeIndiceCodrex) + "'"),
              "VALMATcodigoitemconvenio");
}

// An open transaction that read the table holds its definition: the index waits that long
// and no longer, and says why.
TEST(Indice, AHeldTableMakesTheCreationGiveUpWithinItsWait) {
    // The other connection opens a transaction and reads the table, and keeps it open until the
    // end of the test. While it does, the server makes the index creation wait on the table.
    const auto b = testdb::criarBanco("codrex_indice_trava");
    testdb::executar(b, kDados);
    db::ConexaoZeos outra(b);
    outra.connect();
    db::Query q(outra, "qyOutra");
    q.setSQL("START TRANSACTION");
    q.execSQL();
    q.setSQL("SELECT * FROM valoresmedicamentos");
    q.open();

    const auto inicio = std::chrono::steady_clock::now();
    const ResultadoCriacaoIndice r = CriaIndiceCodigo(b, TipoArquivo::Medicamento, 1);
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_FALSE(r.criado);
    EXPECT_EQ(r.mensagem, "O \xEDndice n\xE3o foi criado: a tabela valoresmedicamentos est\xE1 em "
                          "uso por outra conex\xE3o e a espera de 1 s se esgotou. O processamento "
                          "seguir\xE1 sem o \xEDndice.");
    // Staying under 5 s shows that the 1 s wait bounded the attempt. The holding transaction was
    // still open, so the attempt did not simply wait until it ended.
    EXPECT_LT(segundos, 5);
    EXPECT_EQ(indicesDoCodigo(b), "");
}

// Under a minute: whole seconds, at least 1 (0.2 gives 1 s, 59.4 gives 59 s). From a minute: the
// nearest minute (89 gives 1 min, 90 gives 2 min). From an hour: hours plus two-digit minutes
// (3930 s is 65.5 min, which rounds to 66 and gives 1 h 06 min).
TEST(Indice, Durations) {
    const std::vector<std::pair<double, std::string>> casos{
        {0.2, "1 s"},         {40, "40 s"},
        {59.4, "59 s"},       {60, "1 min"},
        {89, "1 min"},        {90, "2 min"},
        {3599, "1 h 00 min"}, {3600, "1 h 00 min"},
        {3930, "1 h 06 min"}, {7200 + 59 * 60, "2 h 59 min"}};
    for (auto& [s, texto] : casos)
        EXPECT_EQ(DuracaoAproximada(s), texto) << s;
}

// codrex-cli process: without --create-index the estimate and a hint on stderr, and the run;
// with it, the index first; with the table held, the reason, and the run all the same.
class CliIndice : public ::testing::Test {
protected:
    // Naming the directory by process id keeps concurrent test processes from sharing files.
    fs::path dir = fs::temp_directory_path() / ("codrex_indice_cli_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    struct Saida {
        int codigo;
        std::string err;
    };
    // Writes a one-item price file, mapping current code 201 to previous code 101, and an empty
    // config. It then runs the CLI against the test database, discarding stdout and capturing
    // stderr in a file.
    Saida roda(const db::ConnectionSettings& b, const std::string& opcoes) {
        std::ofstream(dir / "t.csv", std::ios::binary)
            << "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;TNUMM;VERSAO 2024.03;\r\n"
               "201;101;0;ALFA;A;L;CX;ORAL;CX;1;G;R1;0;ATIVO;1,00;1,00;01/03/2024;17%;2,00\r\n";
        std::ofstream(dir / "c.ini") << "";
        const std::string cmd =
            std::string(CODREX_CLI) + " --config " + (dir / "c.ini").string() + " --host " +
            b.host + " --port " + std::to_string(b.port) + " --database " + b.database +
            " process " + (dir / "t.csv").string() + " " + opcoes + " --altered " +
            (dir / "alt.txt").string() + " >/dev/null 2>" + (dir / "err").string();
        const int status = std::system(cmd.c_str());
        std::stringstream err;
        err << std::ifstream(dir / "err").rdbuf();
        // The exit code is -1 when the process did not exit normally, for example when it was
        // killed by a signal.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err.str()};
    }
};

// Each run is expected to change price row 1 from 101 to 201. Between runs the code is set back to
// 101, so every run has the same change to make whether or not it creates the index.
TEST_F(CliIndice, EstimateHintOrCreation) {
    const auto b = testdb::criarBanco("codrex_indice_cli");
    testdb::executar(b, kDados);
    const std::string codigo = "SELECT GROUP_CONCAT(VALMEDcodigoitemconvenio ORDER BY "
                               "VALMEDcodigo) FROM valoresmedicamentos";

    Saida s = roda(b, "");
    EXPECT_EQ(s.codigo, 0) << s.err;
    EXPECT_NE(s.err.find("no index on valoresmedicamentos(VALMEDcodigoitemconvenio): this run "
                         "should take about "),
              std::string::npos)
        << s.err;
    EXPECT_NE(s.err.find("--create-index"), std::string::npos) << s.err;
    EXPECT_EQ(indicesDoCodigo(b), "");
    // The rows are listed in key order: row 1 now holds 201, and row 2 keeps 102 because the file
    // has no item for it.
    EXPECT_EQ(*testdb::valor(b, codigo), "201,102");

    // Held by another session: the reason, no index, and the run goes on.
    testdb::executar(b, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = '101' "
                        "WHERE VALMEDcodigoitemconvenio = '201'");
    {
        // The block confines the holding session to this one run. The later run, after the block,
        // does create the index.
        db::ConexaoZeos outra(b);
        outra.connect();
        db::Query q(outra, "qyOutra");
        q.setSQL("START TRANSACTION");
        q.execSQL();
        q.setSQL("SELECT COUNT(*) FROM valoresmedicamentos");
        q.open();
        s = roda(b, "--create-index");
        EXPECT_EQ(s.codigo, 0) << s.err;
        // The run still succeeds and applies the change; only the index is given up, with the
        // reason on stderr.
        EXPECT_NE(s.err.find("em uso por outra conex"), std::string::npos) << s.err;
        EXPECT_EQ(indicesDoCodigo(b), "");
        EXPECT_EQ(*testdb::valor(b, codigo), "201,102");
    }

    testdb::executar(b, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = '101' "
                        "WHERE VALMEDcodigoitemconvenio = '201'");
    s = roda(b, "--create-index");
    EXPECT_EQ(s.codigo, 0) << s.err;
    // With the table free, the CLI reports creating the index, and the later check confirms it
    // exists.
    EXPECT_NE(s.err.find("creating index codrex_idx_codigoitemconvenio"), std::string::npos)
        << s.err;
    EXPECT_EQ(indicesDoCodigo(b), NomeIndiceCodrex);
    EXPECT_EQ(*testdb::valor(b, codigo), "201,102");

    // With the index there, not a word about it.
    testdb::executar(b, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = '101' "
                        "WHERE VALMEDcodigoitemconvenio = '201'");
    s = roda(b, "");
    EXPECT_EQ(s.codigo, 0) << s.err;
    // Once the index exists, the run prints neither the estimate nor the hint.
    EXPECT_EQ(s.err.find("index"), std::string::npos) << s.err;
}

} // namespace
