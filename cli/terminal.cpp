/*
 * Draws progress on stderr, logs each SQL statement with its outcome, and moves listings between
 * Windows-1252 lines and UTF-8 files. BarraProgresso is fed setMaximum, then setProgress, and
 * redraws at most every 200 ms unless forced. termina closes the bar's line once; the destructor
 * calls it too.
 */
#include "cli/terminal.h"

#include "cli/mensagens.h"
#include "cli/saidas.h"
#include "core/arquivo/import.h"
#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "core/base/plataforma.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace cli {

BarraProgresso::BarraProgresso(std::string rotulo)
    : rotulo_(std::move(rotulo)), ativo_(plataforma::erroEhTerminal()),
      inicio_(std::chrono::steady_clock::now()) {}

BarraProgresso::~BarraProgresso() {
    termina();
}

// Resets the start time so the rate counts from when the total is known. Until this is called
// maximo_ is 0 and every setProgress clamps to 0.
void BarraProgresso::setMaximum(int value) {
    maximo_ = value < 0 ? 0 : value;
    if (valor_ > maximo_)
        valor_ = maximo_;
    inicio_ = std::chrono::steady_clock::now();
    desenha(true);
}

void BarraProgresso::setProgress(int value) {
    valor_ = value < 0 ? 0 : (value > maximo_ ? maximo_ : value);
    desenha(valor_ == maximo_);
}

void BarraProgresso::termina() {
    // Only a bar that was actually drawn gets a final redraw and a newline. Resetting desenhou_
    // makes a later call, such as the destructor's, do nothing.
    if (ativo_ && desenhou_) {
        desenha(true);
        std::fputc('\n', stderr);
        desenhou_ = false;
    }
}

void BarraProgresso::desenha(bool forcar) {
    if (!ativo_)
        return;
    auto agora = std::chrono::steady_clock::now();
    if (!forcar && desenhou_ && agora - ultimoDesenho_ < std::chrono::milliseconds(200))
        return;
    ultimoDesenho_ = agora;
    desenhou_ = true;
    double segundos = std::chrono::duration<double>(agora - inicio_).count();
    double taxa = segundos > 0 ? valor_ / segundos : 0;
    const int largura = 30;
    int cheios =
        maximo_ > 0 ? static_cast<int>(static_cast<long long>(valor_) * largura / maximo_) : 0;
    std::string barra(cheios, '#');
    barra.append(largura - cheios, '.');
    std::string restante = "--:--";
    if (taxa > 0) {
        // Time left comes from the average rate so far: 1500 left at 50/s gives 30 s, shown as
        // "0:30".
        long s = std::lround((maximo_ - valor_) / taxa);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
        restante = buf;
    }
    // \r returns to the start of the line, and \x1b[K erases whatever a longer earlier draw left
    // behind.
    std::fprintf(stderr, "\r%s [%s] %d/%d  %.0f/s  %s %s\x1b[K", rotulo_.c_str(), barra.c_str(),
                 valor_, maximo_, taxa, restante.c_str(), tr("left"));
    std::fflush(stderr);
}

void LogDeComandos::statementSent(const std::string& sql, bool ok, const std::string& error) {
    saida_.escreve(cp1252ParaUtf8(sql) + '\t' +
                   (ok ? std::string("OK") : "ERROR " + cp1252ParaUtf8(error)) + saida_.fimDeLinha());
}

void escreveListagem(const std::vector<std::string>& linhas, ArquivoSaida& saida) {
    std::string texto;
    for (const auto& l : linhas) {
        texto += cp1252ParaUtf8(l);
        texto += saida.fimDeLinha();
    }
    saida.escreve(texto);
}

std::vector<std::string> leListagem(const std::string& caminho) {
    ExigeArquivoRegular(caminho);
    std::ifstream f(plataforma::caminho(caminho), std::ios::binary);
    if (!f)
        throw ErroArquivo(Cp1252("Não foi possível abrir \"") + caminho + "\"");
    std::vector<std::string> linhas;
    std::string linha;
    while (std::getline(f, linha)) {
        // The CR is dropped so that files with CRLF ends read the same as files with LF ends.
        if (!linha.empty() && linha.back() == '\r')
            linha.pop_back();
        linhas.push_back(utf8ParaCp1252(linha));
    }
    return linhas;
}

} // namespace cli
