#pragma once
// What codrex-cli shows and writes around the shared logic: a progress bar on a terminal,
// the statement log, and listings as UTF-8 text.
#include "core/base/progress.h"
#include "db/ConexaoZeos.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace cli {

// Draws "label  done/total  rate/s  time left" on stderr, at most a few times a second,
// and only when stderr is a terminal: scheduled jobs get clean logs.
class BarraProgresso : public ProgressSink {
public:
    explicit BarraProgresso(std::string rotulo);
    ~BarraProgresso() override;
    void setProgress(int value) override;
    void setMaximum(int value) override;
    int progress() const override { return valor_; }
    void termina();

private:
    void desenha(bool forcar);
    std::string rotulo_;
    bool ativo_;
    int valor_ = 0, maximo_ = 0;
    std::chrono::steady_clock::time_point inicio_, ultimoDesenho_;
    bool desenhou_ = false;
};

class ArquivoSaida;

// One line per statement: the SQL, a tab, then OK or ERROR and the server's message.
class LogDeComandos : public db::StatementObserver {
public:
    explicit LogDeComandos(ArquivoSaida& saida) : saida_(saida) {}
    void statementSent(const std::string& sql, bool ok, const std::string& error) override;

private:
    ArquivoSaida& saida_;
};

// Listing lines (Windows-1252) written as UTF-8 with LF ends.
void escreveListagem(const std::vector<std::string>& linhas, ArquivoSaida& saida);
// A listing written earlier, back to Windows-1252 lines.
std::vector<std::string> leListagem(const std::string& caminho);

} // namespace cli
