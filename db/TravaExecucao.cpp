#include "db/TravaExecucao.h"

#include <cstdint>
#include <cstdio>

namespace db {

namespace {

// The server refuses lock names over 64 characters; a long database name keeps a readable
// prefix and a fixed hash of the whole name, so two such databases still get two locks.
std::string encurta(const std::string& nome) {
    if (nome.size() <= 64)
        return nome;
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : nome) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return nome.substr(0, 64 - 17) + "#" + hex;
}

std::string texto(const Query& q, const char* coluna) {
    return q.fieldByName(coluna).asStringOrEmpty();
}

} // namespace

std::string TravaExecucao::nome(const std::string& database) {
    return encurta("codrex processing " + database);
}

TravaExecucao::TravaExecucao(const ConnectionSettings& settings)
    : conexao_(std::make_unique<ConexaoZeos>(settings)) {
    conexao_->connect();
    literal_ = "'" + conexao_->escape(nome(settings.database)) + "'";
    const std::string& literal = literal_;
    Query q(*conexao_, "qyTrava");
    // The server would end an idle connection after its wait_timeout (eight hours by
    // default) and drop the lock with it, in the middle of a long run.
    q.setSQL("SET SESSION wait_timeout = 31536000");
    q.execSQL();
    q.setSQL("SELECT GET_LOCK(" + literal + ", 0) AS obtida");
    q.open();
    obtida_ = texto(q, "obtida") == "1";
    if (obtida_) {
        idTrava_ = conexao_->idConexao();
        // Connected now, before the run's session: a connection that an administrator takes
        // for the run's own (the newest on the database) must not be this one.
        vigia_ = std::make_unique<ConexaoZeos>(settings);
        vigia_->connect();
        return;
    }
    // The holder's connection has been idle since it took the lock, so its TIME in the
    // process list counts the seconds since then.
    q.setSQL("SELECT DATE_FORMAT(NOW() - INTERVAL p.TIME SECOND, '%Y-%m-%d %H:%i:%s') AS desde, "
             "p.HOST AS origem FROM information_schema.PROCESSLIST p WHERE p.ID = IS_USED_LOCK(" +
             literal + ")");
    q.open();
    if (q.recordCount() > 0) {
        desde_ = texto(q, "desde");
        // "host:port": the port is the other client's own, meaningless to whoever reads it.
        origem_ = texto(q, "origem");
        const auto doisPontos = origem_.rfind(':');
        if (doisPontos != std::string::npos && doisPontos > 0)
            origem_.resize(doisPontos);
    }
    conexao_->disconnect();
}

bool TravaExecucao::mantida() {
    if (!obtida_)
        return false;
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        try {
            vigia_->connect();
            Query q(*vigia_, "qyVigiaTrava");
            q.setSQL("SELECT IS_USED_LOCK(" + literal_ + ") = " + std::to_string(idTrava_) +
                     " AS nossa");
            q.open();
            erroVerificacao_.clear();
            return texto(q, "nossa") == "1";
        } catch (const std::exception& e) {
            // The watch itself may be what was lost: once more on a new connection.
            erroVerificacao_ = e.what();
            vigia_->disconnect();
        }
    }
    return false;
}

TravaExecucao::~TravaExecucao() {
    // Given back before the connection closes: the server frees a closed connection's locks
    // only once it has noticed, and a run started right after this one (the next click)
    // must not find the database still taken.
    if (!obtida_ || !conexao_)
        return;
    try {
        Query q(*conexao_, "qyTrava");
        q.setSQL("DO RELEASE_LOCK(" + literal_ + ")");
        q.execSQL();
    } catch (const std::exception&) {
        // The connection is gone already, and the lock with it.
    }
}

} // namespace db
