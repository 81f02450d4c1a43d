/*
 * Turns run events into the progress text and hands it to the display callback. inicio records the
 * total and the start time and shows the bare count. Each itemConcluido then computes the
 * remaining time from the average time per item so far. Updates are throttled to one per
 * Intervalo, except the last item, which always shows the elapsed time. total_, inicio_ and
 * ultimo_ are shared between the two calls, so inicio must come first.
 */
#include "core/base/andamento.h"

#include "core/base/cp1252.h"
#include "core/base/formatting.h"

#include <cmath>
#include <cstdio>

namespace {

// Thousands grouped with "." as the window shows every count.
std::string milhar(std::size_t n) {
    std::string s = std::to_string(n);
    // Dots are inserted from the right so earlier positions stay valid: 1234567 becomes "1234.567"
    // at i=4, then "1.234.567" at i=1.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), ".");
    return s;
}

} // namespace

AndamentoExecucao::AndamentoExecucao(std::function<void(const std::string&)> mostra,
                                     Relogio relogio)
    : mostra_(std::move(mostra)), relogio_(std::move(relogio)) {}

void AndamentoExecucao::inicio(TipoArquivo, bool, bool, std::size_t total) {
    total_ = total;
    inicio_ = ultimo_ = relogio_();
    // An empty run is marked finished at once, but with no time, so it reads "0 de 0 itens".
    mostra_(Texto(0, total_, std::nullopt, total_ == 0));
}

void AndamentoExecucao::itemConcluido(const ItemExecucao& item) {
    // indice counts from zero, so item 0 is the first one done.
    const std::size_t feitos = item.indice + 1;
    const auto agora = relogio_();
    // The last item skips the throttle, so the final text always appears.
    const bool ultimo = feitos >= total_;
    if (!ultimo && agora - ultimo_ < Intervalo)
        return;
    ultimo_ = agora;
    const double decorridos = std::chrono::duration<double>(agora - inicio_).count();
    if (ultimo) {
        mostra_(Texto(feitos, total_, decorridos, true));
        return;
    }
    const double restante =
        decorridos / static_cast<double>(feitos) * static_cast<double>(total_ - feitos);
    mostra_(Texto(feitos, total_, restante));
}

std::string AndamentoExecucao::Texto(std::size_t feitos, std::size_t total,
                                     std::optional<double> segundos, bool concluido) {
    std::string t = milhar(feitos) + " de " + milhar(total) + " itens";
    if (concluido && segundos)
        t += Cp1252(" - concluído em ") + DuracaoRelogio(*segundos);
    else if (segundos)
        t += " - restam " + DuracaoRelogio(*segundos);
    return t;
}
