#include "widgets/ProgressoGauge.h"

#include "widgets/TFlatGauge.h"

#include <algorithm>

ProgressoGauge::ProgressoGauge(TFlatGauge& gauge) : gauge_(gauge), valor_(gauge.progress()) {
    calculaPasso();
}

ProgressoGauge::~ProgressoGauge() {
    termina();
}

void ProgressoGauge::calculaPasso() {
    // The bar spans the gauge less a 2-pixel margin on each side, and the text moves by
    // whole percents: whichever of the two moves first sets the step.
    const long long faixa = static_cast<long long>(gauge_.maximum()) - gauge_.minimum();
    const int pixels = std::max(100, gauge_.width() - 4);
    passo_ = static_cast<int>(std::max(1LL, faixa / pixels));
}

void ProgressoGauge::setMaximum(int value) {
    gauge_.setMaximum(value);
    valor_ = gauge_.progress();
    calculaPasso();
}

void ProgressoGauge::setProgress(int value) {
    valor_ = std::clamp(value, gauge_.minimum(), std::max(gauge_.minimum(), gauge_.maximum()));
    const int mostrado = gauge_.progress();
    if (valor_ < mostrado || valor_ - mostrado >= passo_ || valor_ == gauge_.maximum())
        gauge_.setProgress(valor_);
}

void ProgressoGauge::termina() {
    gauge_.setProgress(valor_);
}
