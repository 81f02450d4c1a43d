/*
 * Reaches the test server through the MySQL client library. executar, consultar and criarBanco
 * each open a connection with conectar, send their SQL through rodar and close it when the Conexao
 * handle is destroyed, even on a throw. criarBanco drops and recreates a latin1 database and loads
 * the fixtures into it. consultar, valor and checksums read rows back, and LogGeral reads the
 * general log, splitting each logged text with divideComandos.
 */
#include "tests/support/testdb.h"

#include <mysql.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testdb {

namespace {

struct Fecha {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using Conexao = std::unique_ptr<MYSQL, Fecha>;

// Only the first 200 characters of the SQL go into the message, so a failing fixture does not
// flood the test output.
[[noreturn]] void falha(MYSQL* m, const std::string& sql) {
    throw std::runtime_error("test server: " + std::string(mysql_error(m)) + " [" +
                             sql.substr(0, 200) + "]");
}

Conexao conectar(const db::ConnectionSettings& s) {
    db::initClientLibrary();
    Conexao m(mysql_init(nullptr));
    if (!m)
        throw std::runtime_error("test server: out of memory");
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "latin1");
    // An empty database name connects with no default database, which criarBanco needs before its
    // database exists.
    const char* banco = s.database.empty() ? nullptr : s.database.c_str();
    // CLIENT_MULTI_STATEMENTS lets one call carry several statements separated by ";", as the
    // fixture files and criarBanco send them.
    if (!mysql_real_connect(m.get(), s.host.c_str(), s.user.c_str(), s.password.c_str(), banco,
                            s.port, nullptr, CLIENT_MULTI_STATEMENTS))
        throw std::runtime_error("test server " + s.host + ":" + std::to_string(s.port) + ": " +
                                 mysql_error(m.get()));
    // Fixtures are written with single-quoted literals only, so they load under any mode;
    // the set-up statements do not need the program's session mode.
    mysql_set_character_set(m.get(), "latin1");
    return m;
}

// Runs every statement of `sql`, returning the rows of the last result set.
std::vector<Linha> rodar(MYSQL* m, const std::string& sql) {
    std::vector<Linha> linhas;
    if (mysql_real_query(m, sql.data(), sql.size()) != 0)
        falha(m, sql);
    for (;;) {
        if (MYSQL_RES* res = mysql_store_result(m)) {
            // Clearing on each result set keeps only the last one's rows: "SET @a = 1; SELECT @a"
            // returns just the SELECT's single row.
            linhas.clear();
            const unsigned n = mysql_num_fields(res);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                // The lengths give each value's exact byte count, so a value holding a zero byte
                // is not cut short.
                const unsigned long* len = mysql_fetch_lengths(res);
                Linha l;
                for (unsigned i = 0; i < n; ++i) {
                    if (row[i])
                        l.emplace_back(std::string(row[i], len[i]));
                    else
                        l.emplace_back(std::nullopt);
                }
                linhas.push_back(std::move(l));
            }
            mysql_free_result(res);
        } else if (mysql_field_count(m) != 0) {
            falha(m, sql);
        }
        // A nonzero return here reports a later statement that failed, while a negative one means
        // no results remain.
        const int status = mysql_next_result(m);
        if (status > 0)
            falha(m, sql);
        if (status < 0)
            break;
    }
    return linhas;
}

} // namespace

db::ConnectionSettings servidor(const std::string& database) {
    db::ConnectionSettings s;
    const char* host = std::getenv("CODREX_TEST_HOST");
    const char* port = std::getenv("CODREX_TEST_PORT");
    // The port is required and the host falls back to 127.0.0.1. A port that is not a number makes
    // std::stoul throw.
    if (!port || !*port)
        throw std::runtime_error("CODREX_TEST_PORT is not set: database tests need a test "
                                 "server (scripts/test.sh starts one)");
    s.host = host && *host ? host : "127.0.0.1";
    s.port = static_cast<unsigned>(std::stoul(port));
    s.database = database;
    return s;
}

std::string checksums(const db::ConnectionSettings& b) {
    std::string tabelas;
    for (auto& l : consultar(b, "SHOW TABLES"))
        tabelas += (tabelas.empty() ? "" : ", ") + *l[0];
    std::string r;
    for (auto& l : consultar(b, "CHECKSUM TABLE " + tabelas))
        r += *l[0] + "=" + l[1].value_or("NULL") + "\n";
    return r;
}

std::string fixture(const std::string& nome) {
    const std::string caminho = std::string(CODREX_FIXTURES) + "/" + nome;
    std::ifstream in(caminho, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + caminho);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

db::ConnectionSettings criarBanco(const std::string& nome, bool comDemo) {
    // The first connection has no database, because the one to create may not exist yet.
    Conexao servidorSemBanco = conectar(servidor(""));
    rodar(servidorSemBanco.get(), "DROP DATABASE IF EXISTS `" + nome + "`; CREATE DATABASE `" +
                                      nome + "` CHARACTER SET latin1");
    db::ConnectionSettings banco = servidor(nome);
    // A second connection is opened with the new database as default, so the fixtures' unqualified
    // table names land in it.
    Conexao m = conectar(banco);
    rodar(m.get(), fixture("schema.sql"));
    if (comDemo)
        rodar(m.get(), fixture("demo.sql"));
    return banco;
}

void executar(const db::ConnectionSettings& banco, const std::string& sql) {
    Conexao m = conectar(banco);
    rodar(m.get(), sql);
}

std::vector<Linha> consultar(const db::ConnectionSettings& banco, const std::string& sql) {
    Conexao m = conectar(banco);
    return rodar(m.get(), sql);
}

std::optional<std::string> valor(const db::ConnectionSettings& banco, const std::string& sql) {
    auto linhas = consultar(banco, sql);
    // Zero rows, several rows or several columns all throw. A single SQL NULL comes back as an
    // empty optional.
    if (linhas.size() != 1 || linhas[0].size() != 1)
        throw std::runtime_error("expected one value from [" + sql + "], got " +
                                 std::to_string(linhas.size()) + " rows");
    return linhas[0][0];
}

LogGeral::LogGeral(const db::ConnectionSettings& banco) : banco_(banco) {
    executar(banco_, "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1");
}

std::vector<std::string> LogGeral::statementsDe(unsigned long idConexao,
                                                bool incluirPreparo) const {
    // The log table is a CSV table: rows come back in the order they were written.
    auto linhas = consultar(banco_, "SELECT argument FROM mysql.general_log WHERE thread_id = " +
                                        std::to_string(idConexao) + " AND command_type = 'Query'");
    std::vector<std::string> textos;
    for (auto& l : linhas) {
        // A NULL argument is read as empty text and yields one empty statement.
        for (std::string& t : divideComandos(l[0].value_or(""))) {
            const bool preparo =
                t.rfind("SET NAMES ", 0) == 0 || t.rfind("SET SESSION sql_mode", 0) == 0;
            if (incluirPreparo || !preparo)
                textos.push_back(std::move(t));
        }
    }
    return textos;
}

std::vector<std::string> divideComandos(const std::string& texto) {
    std::vector<std::string> partes;
    std::string atual;
    // aspa holds the quote character that is open, or 0 outside quotes.
    char aspa = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (aspa) {
            atual += c;
            // A backslash copies the next character too, so an escaped quote does not close the
            // quote. "SELECT 'a;b'; SELECT 1" gives "SELECT 'a;b'" and " SELECT 1", with the space
            // kept.
            if (c == '\\' && i + 1 < texto.size())
                atual += texto[++i];
            else if (c == aspa)
                aspa = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            aspa = c;
            atual += c;
        } else if (c == ';') {
            partes.push_back(std::move(atual));
            atual.clear();
        } else {
            atual += c;
        }
    }
    // The text after the last ";" is always added, so text without ";" gives one part, and a
    // trailing ";" adds an empty one.
    partes.push_back(std::move(atual));
    return partes;
}

} // namespace testdb
