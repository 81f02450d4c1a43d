// The session against a real server: how statements run, what values read back as, and
// which failures the user gets to see.
#include "db/ConexaoZeos.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <functional>

using db::ConexaoZeos;
using db::Query;
using db::Value;

namespace {

// Tests that need settings of their own derive distinct database names from this by suffix.
const char* const kBanco = "codrex_db_test";

// Each test rebuilds table t with five rows: two named 'Bruno' (ids 2 and 4), 'Ana' and 'ana', a
// NULL nome (id 5) and a NULL valor (id 3). Then it connects a fresh sessao_. The tests below rely
// on exactly these rows.
class Sessao : public ::testing::Test {
protected:
    // Runs once for the suite. banco_ is static so every test in the suite shares the one
    // database.
    static void SetUpTestSuite() { banco_ = testdb::criarBanco(kBanco); }

    void SetUp() override {
        // Dropping first means each test starts from the same five rows, whatever the previous
        // test changed.
        testdb::executar(banco_, "DROP TABLE IF EXISTS t;"
                                 "CREATE TABLE t (id INT PRIMARY KEY, nome VARCHAR(20) NULL,"
                                 " valor DECIMAL(12,2) NULL) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                                 "INSERT INTO t VALUES (1, 'Ana', 10.00), (2, 'Bruno', 12.50),"
                                 " (3, 'ana', NULL), (4, 'Bruno', 7.25), (5, NULL, 1.00)");
        sessao_.connect();
    }

    // Reads through testdb rather than sessao_, which UncommittedWorkIsDroppedWhenTheSessionEnds
    // relies on to see the table from outside the session's transaction. A NULL reads as "<NULL>".
    std::string nomeDe(int id) {
        return testdb::valor(banco_, "SELECT nome FROM t WHERE id = " + std::to_string(id))
            .value_or("<NULL>");
    }

    static db::ConnectionSettings banco_;
    // Constructed for each test object, after SetUpTestSuite has filled banco_.
    ConexaoZeos sessao_{banco_};
};

db::ConnectionSettings Sessao::banco_;

// Runs f and returns the message of an E it throws, or "<no error>" if it throws nothing. Other
// exception types propagate to the test.
template <class E> std::string mensagemDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(Conexao, FailuresLeaveTheSessionDisconnectedWithTheServersError) {
    const db::ConnectionSettings bom = testdb::criarBanco(kBanco + std::string("_conexao"));
    struct Caso {
        const char* nome;
        std::function<void(db::ConnectionSettings&)> estraga;
        // Several codes are allowed because the wrong-port case can fail with either of two client
        // errors.
        std::vector<unsigned> codigos;
        const char* trecho;
    };
    const std::vector<Caso> casos = {
        // Nothing listens on port 1 of the loopback: the client library's own error.
        {"porta errada", [](auto& s) { s.port = 1; }, {2002, 2003}, "Can't connect"},
        {"senha errada", [](auto& s) { s.password = "errada"; }, {1045}, "Access denied"},
        {"banco inexistente",
         [](auto& s) { s.database = "codrex_nao_existe"; },
         {1049},
         "Unknown database 'codrex_nao_existe'"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case spoils a fresh copy, so the cases do not accumulate changes.
        db::ConnectionSettings s = bom;
        c.estraga(s);
        ConexaoZeos sessao(s);
        try {
            sessao.connect();
            ADD_FAILURE() << "connected";
        } catch (const db::SqlError& e) {
            const std::string texto = e.what();
            // rfind at position 0 returning 0 is a starts-with check.
            EXPECT_EQ(texto.rfind("SQL Error: ", 0), 0u) << texto;
            EXPECT_NE(texto.find(c.trecho), std::string::npos) << texto;
            // The last character must be printable, so a trailing newline or space from the server
            // message counts as untrimmed.
            EXPECT_GT(static_cast<unsigned char>(texto.back()), ' ') << "not trimmed: " << texto;
            EXPECT_NE(std::find(c.codigos.begin(), c.codigos.end(), e.code()), c.codigos.end())
                << e.code();
        }
        // A failed connect must leave no half-open state: not connected and connection id 0.
        EXPECT_FALSE(sessao.connected());
        EXPECT_EQ(sessao.idConexao(), 0u);
        // A later attempt with good settings must still be possible.
        ConexaoZeos depois(bom);
        // The failure must not poison later sessions.
        EXPECT_NO_THROW(depois.connect());
    }
}

// An empty host name is this machine over TCP on the configured port. The test server
// listens on the loopback at a port of its own and has no socket where the library would
// look, so only a TCP connection on that port reaches it.
TEST(Conexao, EmptyHostIsThisMachineOnTheGivenPort) {
    db::ConnectionSettings s = testdb::criarBanco(kBanco + std::string("_hostvazio"));
    s.host.clear();
    ConexaoZeos sessao(s);
    ASSERT_NO_THROW(sessao.connect());
    Query q(sessao, "qyTemp");
    q.setSQL("SELECT @@port AS porta");
    q.open();
    // @@port equal to the configured port proves the empty host went over TCP to that port.
    EXPECT_EQ(q.fieldByName("porta").asString(), std::to_string(s.port));

    struct Caso {
        std::string host;
        unsigned porta;
        std::string endereco;
    };
    for (const Caso& c : std::vector<Caso>{{"", 0, "127.0.0.1:3306"},
                                           {"", 4406, "127.0.0.1:4406"},
                                           {"db.clinica", 3307, "db.clinica:3307"},
                                           {"::1", 0, "[::1]:3306"}}) {
        db::ConnectionSettings e;
        e.host = c.host;
        e.port = c.porta;
        EXPECT_EQ(db::enderecoServidor(e), c.endereco);
    }
}

TEST_F(Sessao, ConnectingSendsNothingOfTheProgramsOwn) {
    // statementsDe(id) lists only the program's statements for that connection; passing true also
    // includes the set-up done by connect.
    testdb::LogGeral log(banco_);
    ConexaoZeos sessao(banco_);
    struct Vigia : db::StatementObserver {
        int vistos = 0;
        void statementSent(const std::string&, bool, const std::string&) override { ++vistos; }
    } vigia;
    // Set before connect, so any statement sent while connecting would be counted.
    sessao.setObserver(&vigia);
    sessao.connect();
    const unsigned long id = sessao.idConexao();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(log.statementsDe(id).empty());
    EXPECT_EQ(vigia.vistos, 0);
    // The set-up is there, just not counted as the program's.
    EXPECT_FALSE(log.statementsDe(id, true).empty());

    Query q(sessao, "qyTemp");
    q.setSQL("SET AUTOCOMMIT = 0");
    q.execSQL();
    q.setSQL("SELECT nome FROM t WHERE id = 1");
    q.open();
    EXPECT_EQ(log.statementsDe(id),
              (std::vector<std::string>{"SET AUTOCOMMIT = 0", "SELECT nome FROM t WHERE id = 1"}));
}

// DECIMAL and DOUBLE read back with a comma separator and no trailing zeros: 12.50 gives "12,5"
// and 10.00 gives "10". A DATE comes back as Text.
TEST_F(Sessao, ColumnValuesConvertToText) {
    struct Caso {
        const char* expressao;
        Value::Kind tipo;
        const char* texto; // nullptr: converting must fail
    };
    const std::vector<Caso> casos = {
        {"NULL", Value::Kind::Null, nullptr},
        {"CAST(42 AS SIGNED)", Value::Kind::Integer, "42"},
        {"-7", Value::Kind::Integer, "-7"},
        {"CAST(12.50 AS DECIMAL(12,2))", Value::Kind::Float, "12,5"},
        {"CAST(10.00 AS DECIMAL(12,2))", Value::Kind::Float, "10"},
        {"CAST(1234567.89 AS DECIMAL(12,2))", Value::Kind::Float, "1234567,89"},
        {"CAST(-0.05 AS DECIMAL(12,2))", Value::Kind::Float, "-0,05"},
        {"CAST(0.1 AS DOUBLE) + CAST(0.2 AS DOUBLE)", Value::Kind::Float, "0,3"},
        {"CAST(1 AS DOUBLE) / 3", Value::Kind::Float, "0,333333333333333"},
        {"'abc'", Value::Kind::Text, "abc"},
        {"''", Value::Kind::Text, ""},
        {"'12.50'", Value::Kind::Text, "12.50"},
        {"CAST('2024-03-01' AS DATE)", Value::Kind::Text, "2024-03-01"},
    };
    Query q(sessao_, "qyTemp");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.expressao);
        q.setSQL(std::string("SELECT ") + c.expressao + " AS v");
        q.open();
        // "V" against the alias "v" relies on field names matching without case.
        const Value v = q.fieldByName("V");
        EXPECT_EQ(v.kind(), c.tipo);
        if (c.texto) {
            EXPECT_EQ(v.asString(), c.texto);
            // Concatenating text with a Value yields a Value whose text is the prefix followed by
            // the converted value.
            EXPECT_EQ(("<" + v).asString(), std::string("<") + c.texto);
        } else {
            EXPECT_EQ(mensagemDe<db::ConversionError>([&] { v.asString(); }),
                      "Could not convert variant of type (Null) into type (String)");
            // Concatenating with NULL yields NULL, which still refuses conversion.
            const Value juntado = "abc" + v;
            EXPECT_TRUE(juntado.isNull());
            EXPECT_THROW(juntado.asString(), db::ConversionError);
        }
    }
}

// Fixed notation holds down to 0.0001 and up to 15 integer digits. 0.00001 becomes "1E-5" and 1e15
// becomes "1E15", and -0.0 prints as "0".
TEST(ValorReal, GeneralFormBeyondPrices) {
    const std::vector<std::pair<double, const char*>> casos = {
        {0.0001, "0,0001"}, {0.00001, "1E-5"},    {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},     {-2.5e20, "-2,5E20"}, {-0.0, "0"},
    };
    for (const auto& [numero, texto] : casos)
        EXPECT_EQ(Value::real(numero).asString(), texto) << numero;
}

TEST_F(Sessao, RowsAreWalkedAndLocatedExactly) {
    Query q(sessao_, "qyUsuarios");
    q.setSQL("SELECT * FROM t ORDER BY id");
    q.open();
    ASSERT_EQ(q.recordCount(), 5);
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName("id").asString(), "1");

    // Names of columns match without case, values only byte for byte.
    EXPECT_TRUE(q.locate("NOME", "ana"));
    EXPECT_EQ(q.fieldByName("id").asString(), "3");
    EXPECT_TRUE(q.locate("nome", "Bruno"));
    EXPECT_EQ(q.fieldByName("id").asString(), "2") << "first match in result order";

    // A prefix, a trailing space, other case or "" all miss; "" does not match row 5's NULL.
    for (const char* falta : {"Carla", "Brun", "Bruno ", "BRUNO", ""}) {
        EXPECT_FALSE(q.locate("nome", falta)) << falta;
        EXPECT_EQ(q.fieldByName("id").asString(), "2") << "current row must stay";
    }

    q.last();
    EXPECT_EQ(q.fieldByName("id").asString(), "5");
    q.first();
    EXPECT_FALSE(q.eof());
    int vistos = 0;
    while (!q.eof()) {
        ++vistos;
        q.next();
    }
    EXPECT_EQ(vistos, 5);
    // After next runs past the end, eof is true but the fields still read the last row.
    EXPECT_EQ(q.fieldByName("id").asString(), "5") << "moving past the end keeps the last row";

    // The error message is prefixed with the query's name.
    EXPECT_EQ(mensagemDe<db::ConversionError>([&] { q.fieldByName("CONVENsigla"); }),
              "qyUsuarios: Field 'CONVENsigla' not found");

    q.setSQL("SELECT * FROM t WHERE id > 100");
    q.open();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.recordCount(), 0);
    // With an empty result, fieldByName gives Null instead of throwing.
    EXPECT_TRUE(q.fieldByName("nome").isNull());
}

TEST_F(Sessao, AResultStaysOpenUntilItsOwnTextChanges) {
    Query busca(sessao_, "qyBusca");
    Query troca(sessao_, "qyTroca");
    busca.setSQL("SELECT id, nome FROM t WHERE nome = \"Bruno\" ORDER BY id");
    busca.open();
    // Moves to the second 'Bruno', id 4.
    busca.next();

    troca.setSQL("UPDATE t SET nome = \"Carlos\" WHERE nome = \"Bruno\"");
    troca.execSQL();
    // Rows 2 and 4 change.
    EXPECT_EQ(troca.rowsAffected(), 2u);

    // busca keeps the rows it already fetched, so it still shows 'Bruno' after the update.
    ASSERT_TRUE(busca.active());
    EXPECT_EQ(busca.recordCount(), 2);
    EXPECT_EQ(busca.fieldByName("id").asString(), "4");
    EXPECT_EQ(busca.fieldByName("nome").asString(), "Bruno");

    // The same text again sees what the session changed in between.
    busca.setSQL(busca.sql());
    EXPECT_FALSE(busca.active());
    const std::string fechado = "qyBusca: Cannot perform this operation on a closed dataset";
    EXPECT_EQ(mensagemDe<db::DatasetError>([&] { busca.recordCount(); }), fechado);
    EXPECT_EQ(mensagemDe<db::DatasetError>([&] { busca.fieldByName("id"); }), fechado);
    busca.open();
    EXPECT_EQ(busca.recordCount(), 0);

    busca.setSQL("SELECT id FROM t");
    busca.open();
    // execSQL on an object with an open result closes that result.
    busca.execSQL();
    EXPECT_FALSE(busca.active()) << "a command closes the object's own result";
}

TEST_F(Sessao, ARejectedStatementLeavesTheSessionUsable) {
    Query q(sessao_, "qyTroca");
    q.setSQL("SELECT id FROM t");
    q.open();
    q.setSQL("UPDATE nao_existe SET x = 1");
    try {
        q.execSQL();
        FAIL() << "no error";
    } catch (const db::SqlError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "SQL Error: Table '" + std::string(kBanco) + ".nao_existe' doesn't exist");
        EXPECT_EQ(e.code(), 1146u);
    }
    q.setSQL("SELEC id FROM t");
    EXPECT_THROW(q.open(), db::SqlError);
    EXPECT_FALSE(q.active()) << "a failed open leaves the object closed";

    Query outra(sessao_, "qyTemp");
    outra.setSQL("UPDATE t SET nome = \"Zeca\" WHERE id = 1");
    // The session keeps working after both errors.
    outra.execSQL();
    EXPECT_EQ(nomeDe(1), "Zeca");
}

TEST_F(Sessao, UncommittedWorkIsDroppedWhenTheSessionEnds) {
    Query q(sessao_, "qyTroca");
    for (const char* sql :
         {"SET AUTOCOMMIT = 0", "START TRANSACTION", "UPDATE t SET nome = \"Zeca\" WHERE id = 1"}) {
        q.setSQL(sql);
        q.execSQL();
    }
    // nomeDe reads from outside the open transaction.
    EXPECT_EQ(nomeDe(1), "Ana") << "not visible before COMMIT";
    sessao_.disconnect();
    // Disconnecting without COMMIT discards the update.
    EXPECT_EQ(nomeDe(1), "Ana");
}

TEST_F(Sessao, WindowsBytesPassUnchanged) {
    // The literal is split because hex escapes absorb following hex digits, and 'c' would
    // otherwise become part of the first escape.
    const std::string acido = "\xC1"
                              "cido f\xF3lico \xE7\xE3o \x80"; // Ácido fólico ção €
    Query q(sessao_, "qyTemp");
    q.setSQL("UPDATE t SET nome = \"" + acido + "\" WHERE id = 1");
    q.execSQL();
    // Stored as the server's latin1, one byte per character, not re-encoded.
    EXPECT_EQ(testdb::valor(banco_, "SELECT HEX(nome) FROM t WHERE id = 1"),
              "C16369646F2066F36C69636F20E7E36F2080");
    q.setSQL("SELECT nome FROM t WHERE id = 1");
    q.open();
    EXPECT_EQ(q.fieldByName("nome").asString(), acido);
    EXPECT_TRUE(q.locate("nome", acido));
}

TEST_F(Sessao, StatementsWrittenForTheOldServerAreAccepted) {
    Query q(sessao_, "qyMedicamentos");
    // Whatever the server's own default, the session runs in the one mode it chose.
    q.setSQL("SELECT @@SESSION.sql_mode AS modo");
    q.open();
    EXPECT_EQ(q.fieldByName("modo").asString(), "STRICT_TRANS_TABLES");

    // The query selects id and valor without grouping them, and uses double-quoted strings. nome
    // <> "" also drops row 5, since comparing NULL is never true.
    q.setSQL("SELECT id, nome, valor FROM t WHERE nome <> \"\" GROUP BY nome ORDER BY nome");
    ASSERT_NO_THROW(q.open());
    EXPECT_EQ(q.recordCount(), 2) << "'Ana' and 'ana' are one group under the table's collation";
    EXPECT_TRUE(q.locate("nome", "Bruno"));

    // A value that does not fit its column is refused rather than clipped in silence.
    q.setSQL("UPDATE t SET nome = \"123456789012345678901\" WHERE id = 1");
    try {
        q.execSQL();
        FAIL() << "clipped without an error";
    } catch (const db::SqlError& e) {
        EXPECT_EQ(e.code(), 1406u) << e.what();
    }
    EXPECT_EQ(nomeDe(1), "Ana");
}

TEST_F(Sessao, EscapedTextIsStoredByteForByte) {
    // The NUL text is built with length 5 so the byte after \0 is kept.
    const std::vector<std::string> textos = {
        "a\\b",
        "fim\\",
        "aspas \"duplas\"",
        "ap\xF3strofo 'simples'",
        "\\\"",
        std::string("nul\0x", 5),
        "linha\r\nnova",
    };
    Query q(sessao_, "qyTemp");
    for (const auto& texto : textos) {
        SCOPED_TRACE(texto);
        // escape's output is meant to go inside double quotes.
        q.setSQL("UPDATE t SET nome = \"" + sessao_.escape(texto) + "\" WHERE id = 1");
        q.execSQL();
        EXPECT_EQ(nomeDe(1), texto);
    }
}

TEST_F(Sessao, TheObserverSeesEveryStatementWithItsOutcome) {
    struct Registro : db::StatementObserver {
        std::vector<std::tuple<std::string, bool, std::string>> vistos;
        void statementSent(const std::string& sql, bool ok, const std::string& erro) override {
            vistos.emplace_back(sql, ok, erro);
        }
    } registro;
    sessao_.setObserver(&registro);
    Query q(sessao_, "qyTemp");
    q.setSQL("SELECT 1");
    q.open();
    q.setSQL("SELECT nada FROM t");
    // The failed open must reach the observer with ok false and the same text the exception
    // carries.
    const std::string lancado = mensagemDe<db::SqlError>([&] { q.open(); });
    q.setSQL("COMMIT");
    q.execSQL();
    // Cleared so sessao_ holds no pointer to registro once the test body ends.
    sessao_.setObserver(nullptr);

    ASSERT_EQ(registro.vistos.size(), 3u);
    EXPECT_EQ(registro.vistos[0], std::make_tuple(std::string("SELECT 1"), true, std::string()));
    EXPECT_EQ(std::get<0>(registro.vistos[1]), "SELECT nada FROM t");
    EXPECT_FALSE(std::get<1>(registro.vistos[1]));
    EXPECT_EQ(lancado.rfind("SQL Error: Unknown column 'nada'", 0), 0u) << lancado;
    EXPECT_EQ(std::get<2>(registro.vistos[1]), lancado);
    EXPECT_EQ(registro.vistos[2], std::make_tuple(std::string("COMMIT"), true, std::string()));
}

TEST_F(Sessao, ALostConnectionIsReportedAndNotReopened) {
    // The connection is killed from testdb's side, so sessao_ still believes it is connected.
    testdb::executar(banco_, "KILL " + std::to_string(sessao_.idConexao()));
    Query q(sessao_, "qyTemp");
    q.setSQL("SELECT 1");
    // Two attempts: the second must fail too, showing the session does not reconnect silently
    // after the first error.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        try {
            q.open();
            FAIL() << "attempt " << tentativa << " ran on a reopened connection";
        } catch (const db::SqlError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("SQL Error: ", 0), 0u) << e.what();
            EXPECT_TRUE(e.code() == 2006 || e.code() == 2013) << e.code() << " " << e.what();
        }
    }
}

} // namespace
