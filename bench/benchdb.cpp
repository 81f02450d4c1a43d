#include "bench/benchdb.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

const char* const kTabelas[] = {"parametros",        "usuarios",  "convenios",
                                "bras_medicamentos", "materiais", "valoresmedicamentos",
                                "valoresmateriais"};

} // namespace

std::string ambiente(const char* nome, const char* padrao) {
    const char* v = std::getenv(nome);
    return v && *v ? v : padrao;
}

db::ConnectionSettings servidor(const std::string& banco) {
    db::ConnectionSettings s;
    s.host = ambiente("CODREX_TEST_HOST", "127.0.0.1");
    const std::string porta = ambiente("CODREX_TEST_PORT", "");
    if (porta.empty())
        throw std::runtime_error("CODREX_TEST_PORT is not set");
    s.port = static_cast<unsigned>(std::stoul(porta));
    s.database = banco;
    return s;
}

void executa(db::ConexaoZeos& c, const std::string& sql) {
    db::Query q(c, "qyBench");
    q.setSQL(sql);
    q.execSQL();
}

void criaBanco(db::ConexaoZeos& admin, const std::string& banco) {
    executa(admin, "DROP DATABASE IF EXISTS " + banco);
    executa(admin, "CREATE DATABASE " + banco + " CHARACTER SET latin1");
    db::ConexaoZeos c(servidor(banco));
    c.connect();
    // The schema file holds several statements between comment lines; the session runs one
    // statement at a time.
    std::ifstream f(CODREX_SCHEMA);
    if (!f)
        throw std::runtime_error("cannot read " CODREX_SCHEMA);
    std::string linha, texto;
    while (std::getline(f, linha))
        if (linha.rfind("--", 0) != 0)
            texto += linha + "\n";
    std::size_t inicio = 0, fim;
    while ((fim = texto.find(';', inicio)) != std::string::npos) {
        const std::string sql = texto.substr(inicio, fim - inicio);
        if (sql.find_first_not_of(" \n") != std::string::npos)
            executa(c, sql);
        inicio = fim + 1;
    }
}

void copia(db::ConexaoZeos& admin, const std::string& de, const std::string& para) {
    executa(admin, "DROP DATABASE IF EXISTS " + para);
    executa(admin, "CREATE DATABASE " + para + " CHARACTER SET latin1");
    for (const char* t : kTabelas) {
        executa(admin, "CREATE TABLE " + para + "." + t + " LIKE " + de + "." + t);
        executa(admin, "INSERT INTO " + para + "." + t + " SELECT * FROM " + de + "." + t);
    }
    analisa(admin, para);
}

void analisa(db::ConexaoZeos& c, const std::string& banco) {
    // Right after a bulk load the optimizer's row estimates are stale enough to pick a scan
    // of a whole insurer's price rows for every statement; a live database has current
    // statistics, and so must the copies measured here.
    for (const char* t : kTabelas) {
        db::Query q(c, "qyAnalise");
        q.setSQL("ANALYZE TABLE " + banco + "." + t);
        q.open();
    }
}

} // namespace bench
