#pragma once
// The progress gauge. Long loops run inside one handler, so every change of progress or
// maximum repaints at once instead of waiting for the event loop.
#include "core/base/progress.h"

#include <QColor>
#include <QWidget>

class TFlatGauge : public QWidget, public ProgressSink {
    Q_OBJECT
public:
    explicit TFlatGauge(QWidget* parent = nullptr);

    void setProgress(int value) override;
    void setMaximum(int value) override;
    int progress() const override { return progresso_; }
    int maximum() const { return maximo_; }
    int minimum() const { return minimo_; }
    void setMinimum(int value);

    void setCor(const QColor& c);
    QColor cor() const { return cor_; }
    void setCorBarra(const QColor& c);
    void setCorBorda(const QColor& c);

    // What the gauge draws: "N %" and the bar's width in pixels.
    QString texto() const;
    int larguraBarra() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRect areaInterna() const;
    int minimo_ = 0;
    int maximo_ = 100;
    int progresso_ = 0;
    QColor cor_;
    QColor corBarra_;
    QColor corBorda_;
};
