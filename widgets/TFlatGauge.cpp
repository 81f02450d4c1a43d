/*
 * Draws a progress gauge: a border, a bar whose width is proportional to the progress within
 * minimum..maximum, and a centred percentage. The progress, maximum and minimum setters keep
 * minimum ≤ maximum with the progress between them, and they repaint immediately. The colour
 * setters only schedule a repaint. The text is drawn twice, the second time clipped to the bar in
 * the background colour, so the part over the bar reads inverted.
 */
#include "widgets/TFlatGauge.h"

#include "widgets/Cores.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr unsigned corPadraoBarra = 8623776;
}

TFlatGauge::TFlatGauge(QWidget* parent)
    : QWidget(parent), cor_(corDelphi(corFundoPrincipal)), corBarra_(corDelphi(corPadraoBarra)),
      corBorda_(corDelphi(corPadraoBarra)) {}

void TFlatGauge::setProgress(int value) {
    // Clamped into range: with 0..100, 150 becomes 100 and -5 becomes 0.
    const int novo = std::clamp(value, minimo_, std::max(minimo_, maximo_));
    // An unchanged value costs no repaint.
    if (novo == progresso_)
        return;
    progresso_ = novo;
    repaint();
}

void TFlatGauge::setMaximum(int value) {
    // A maximum below the minimum is raised to it, and the progress is pulled down with it.
    maximo_ = std::max(value, minimo_);
    if (progresso_ > maximo_)
        progresso_ = maximo_;
    repaint();
}

void TFlatGauge::setMinimum(int value) {
    minimo_ = value;
    maximo_ = std::max(maximo_, minimo_);
    progresso_ = std::clamp(progresso_, minimo_, maximo_);
    repaint();
}

void TFlatGauge::setCor(const QColor& c) {
    cor_ = c;
    update();
}

void TFlatGauge::setCorBarra(const QColor& c) {
    corBarra_ = c;
    update();
}

void TFlatGauge::setCorBorda(const QColor& c) {
    corBorda_ = c;
    update();
}

QString TFlatGauge::texto() const {
    // An empty table sets the maximum to the minimum: nothing done of nothing reads as 0 %.
    if (maximo_ <= minimo_)
        return QStringLiteral("0 %");
    // A truncated percentage computed in 64 bits so that multiplying by 100 cannot overflow; 2 of
    // 3 gives 66 %.
    const long long pct =
        (static_cast<long long>(progresso_) - minimo_) * 100 / (maximo_ - minimo_);
    return QString::number(pct) + QStringLiteral(" %");
}

QRect TFlatGauge::areaInterna() const {
    return rect().adjusted(2, 2, -2, -2);
}

int TFlatGauge::larguraBarra() const {
    if (maximo_ <= minimo_)
        return 0;
    // An inner width of 196 over a range of 100 is 1.96 pixels per unit, so a progress of 50 gives
    // 98 pixels.
    const double porUnidade = static_cast<double>(areaInterna().width()) / (maximo_ - minimo_);
    return static_cast<int>(porUnidade * (progresso_ - minimo_));
}

void TFlatGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), cor_);
    p.setPen(corBorda_);
    // The 1-pixel outline plus the 2-pixel inset of areaInterna leave a 1-pixel gap of background
    // between the border and the bar.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect interna = areaInterna();
    const QRect barra(interna.left(), interna.top(), larguraBarra(), interna.height());
    if (barra.width() > 0)
        p.fillRect(barra, corBarra_);

    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(interna, Qt::AlignCenter | Qt::TextSingleLine, texto());
    if (barra.width() > 0) {
        // Clipped to the bar, the second pass in the background colour redraws the text only where
        // it crosses the bar.
        p.setClipRect(barra);
        p.setPen(cor_);
        p.drawText(interna, Qt::AlignCenter | Qt::TextSingleLine, texto());
    }
}
