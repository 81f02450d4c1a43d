#pragma once
// How far a run is, in words: items done of total and the time left, for the main
// window's footer. It watches the run like any other observer and hands a new text on at
// most a few times a second, so a fast run is not slowed down by its own display.
#include "core/execucao/processing.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class AndamentoExecucao : public ObservadorExecucao {
public:
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;

    explicit AndamentoExecucao(std::function<void(const std::string&)> mostra,
                               Relogio relogio = &std::chrono::steady_clock::now);

    void inicio(TipoArquivo, bool, bool, std::size_t total) override;
    void itemConcluido(const ItemExecucao& item) override;

    // "1.234 de 20.000 itens - restam 2:10" (Windows-1252); no time left until the first
    // item is done, "concluído em m:ss" once the last one is.
    static std::string Texto(std::size_t feitos, std::size_t total, std::optional<double> segundos,
                             bool concluido = false);

    static constexpr std::chrono::milliseconds Intervalo{250};

private:
    std::function<void(const std::string&)> mostra_;
    Relogio relogio_;
    std::size_t total_ = 0;
    std::chrono::steady_clock::time_point inicio_, ultimo_;
};
