#pragma once
// Setting up the generated databases the benchmarks run on.
#include "db/ConexaoZeos.h"

#include <string>

namespace bench {

std::string ambiente(const char* nome, const char* padrao);

// The server of CODREX_TEST_HOST (default 127.0.0.1) and CODREX_TEST_PORT (required).
db::ConnectionSettings servidor(const std::string& banco);

void executa(db::ConexaoZeos& c, const std::string& sql);

// Drops and creates the database with Clovia's empty tables; admin is a session on any
// database of the server.
void criaBanco(db::ConexaoZeos& admin, const std::string& banco);

// Fresh statistics for every table of the database.
void analisa(db::ConexaoZeos& c, const std::string& banco);

// A fresh copy of every table, rows, indexes and statistics alike.
void copia(db::ConexaoZeos& admin, const std::string& de, const std::string& para);

} // namespace bench
