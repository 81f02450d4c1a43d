#pragma once
// One processing run at a time per database. Two runs at once on the same price rows list
// items twice and, in opposite directions, leave items half renumbered; a named lock on the
// server keeps the second one out, whichever front end starts it.
//
// The lock lives on a connection of its own, with the settings of the run's session, so the
// run's own statements stay exactly what they always were. That connection sends nothing
// after taking the lock: its idle time in the server's process list is then the time since
// the lock was taken, which is how a refused run learns since when the other one holds it.
// Whether the lock is still held is therefore asked over a third connection, the watch.
// Failures: the constructor throws db::SqlError; a busy lock is obtida() false, a lost one
// mantida() false.
#include "db/ConexaoZeos.h"

#include <memory>
#include <optional>
#include <string>

namespace db {

class TravaExecucao {
public:
    // Connects and tries the lock without waiting. Throws SqlError when the server cannot
    // be reached or refuses the statement.
    explicit TravaExecucao(const ConnectionSettings& settings);
    // Closing the connection releases the lock, also when the run ended by an exception.
    ~TravaExecucao();
    TravaExecucao(const TravaExecucao&) = delete;
    TravaExecucao& operator=(const TravaExecucao&) = delete;

    bool obtida() const { return obtida_; }
    // Whether this run still holds the lock. The lock goes with its connection: one killed
    // from another session, or a server restarted, frees it for a second run while this one
    // goes on writing. False then, and also when the server cannot be asked (after one new
    // attempt to connect the watch): a lock that cannot be confirmed is not held.
    bool mantida();
    // Why the last mantida() could not ask the server ("SQL Error: ..."), or "" when it could.
    const std::string& erroVerificacao() const { return erroVerificacao_; }
    // When another run holds it: since when (server's clock, "YYYY-MM-DD HH:MM:SS") and from
    // which client host, as far as the server still knows them.
    const std::string& desde() const { return desde_; }
    const std::string& origem() const { return origem_; }

    // The lock's name for a database: the same for every front end and direction.
    static std::string nome(const std::string& database);

private:
    std::unique_ptr<ConexaoZeos> conexao_, vigia_;
    bool obtida_ = false;
    std::string desde_, origem_, erroVerificacao_;
    std::string literal_;       // the lock's name as a string literal
    unsigned long idTrava_ = 0; // the server's id of the lock's connection
};

} // namespace db
