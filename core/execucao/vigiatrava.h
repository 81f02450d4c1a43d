#pragma once
// A run stops before its next item once the database's run lock is no longer its own: from
// then on a second run may be writing the same price rows, even in the other direction.
// Failures: none thrown; a lost or unconfirmed lock is perdida(), with erro() saying why.
#include "core/execucao/processing.h"
#include "db/TravaExecucao.h"

class VigiaTrava : public ObservadorExecucao {
public:
    explicit VigiaTrava(db::TravaExecucao& trava) : trava_(trava) {}

    // One cheap question to the server per item, on the lock's watch connection.
    bool pararSolicitado() override {
        if (!perdida_ && !trava_.mantida())
            perdida_ = true;
        return perdida_;
    }
    // The run was stopped, or is to stop, because the lock was lost or could not be
    // confirmed.
    bool perdida() const { return perdida_; }
    // Why it could not be confirmed (the server's or the library's message, Windows-1252);
    // "" when the server answered that the lock is no longer this run's.
    const std::string& erro() const { return trava_.erroVerificacao(); }

private:
    db::TravaExecucao& trava_;
    bool perdida_ = false;
};
