#pragma once
// The test server, reached through the client library directly so that tests of the
// session never depend on the session itself. Each test builds its own database from the
// fixtures, under a name of its own, because test programs run in parallel on one server.
#include "db/ConexaoZeos.h"

#include <optional>
#include <string>
#include <vector>

namespace testdb {

// The server named by CODREX_TEST_HOST (default 127.0.0.1) and CODREX_TEST_PORT, with the
// given database. Throws std::runtime_error when CODREX_TEST_PORT is not set.
db::ConnectionSettings servidor(const std::string& database = "dbclovia");

// Drops and creates the database `nome` (latin1), loads the schema and, when asked, the
// demo data; returns the settings that reach it.
db::ConnectionSettings criarBanco(const std::string& nome, bool comDemo = false);

// Runs one or more statements separated by ";"; throws std::runtime_error with the
// server's message on the first one that fails.
void executar(const db::ConnectionSettings& banco, const std::string& sql);

using Linha = std::vector<std::optional<std::string>>;

// The rows of one query as the server's latin1 bytes; NULL is an empty optional.
std::vector<Linha> consultar(const db::ConnectionSettings& banco, const std::string& sql);

// One value of a query that must return exactly one row with one column.
std::optional<std::string> valor(const db::ConnectionSettings& banco, const std::string& sql);

// Every table's CHECKSUM TABLE, one "table=sum" line each: equal texts, equal contents.
std::string checksums(const db::ConnectionSettings& banco);

// The bytes of a file under tests/fixtures.
std::string fixture(const std::string& nome);

// One text as the server splits it into statements: at every ";" outside quotes. A
// sequence sent in one round trip shows in the general log as one such text.
std::vector<std::string> divideComandos(const std::string& texto);

// The statements one connection sent, one per statement even where several travelled
// together, read from the server's general query log. Logging
// is switched on server-wide and left on: other test programs may be reading it at the
// same time, and each of them filters by its own connection id.
class LogGeral {
public:
    explicit LogGeral(const db::ConnectionSettings& banco);

    // The texts of every statement connection `idConexao` sent, in order. The session's
    // own set-up right after connecting (character set, SQL mode) is left out unless asked
    // for, since the program never sends those texts itself.
    std::vector<std::string> statementsDe(unsigned long idConexao,
                                          bool incluirPreparo = false) const;

private:
    db::ConnectionSettings banco_;
};

} // namespace testdb
