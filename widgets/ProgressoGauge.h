#pragma once
// Progress of a long loop shown on the gauge. The gauge redraws on every change, and at one
// redraw per line a 100,000-line file spends seconds drawing the same pixels over and over;
// so only steps that move the bar by a pixel (or more) reach it, and the last value always
// does, when the loop is over (termina(), or at the latest when the adapter goes away).
#include "core/base/progress.h"

class TFlatGauge;

class ProgressoGauge : public ProgressSink {
public:
    explicit ProgressoGauge(TFlatGauge& gauge);
    ~ProgressoGauge() override;
    ProgressoGauge(const ProgressoGauge&) = delete;
    ProgressoGauge& operator=(const ProgressoGauge&) = delete;

    void setProgress(int value) override;
    void setMaximum(int value) override;
    int progress() const override { return valor_; }

    // Hands the exact value over to the gauge.
    void termina();

private:
    void calculaPasso();
    TFlatGauge& gauge_;
    int valor_;
    int passo_ = 1;
};
