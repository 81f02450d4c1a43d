#pragma once
// Colours come as the old program's TColor numbers (0x00BBGGRR), so they can be checked
// against the original design values.
#include <QColor>
#include <QPalette>
#include <QWidget>

inline QColor corDelphi(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

inline unsigned corParaDelphi(const QColor& c) {
    return static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
           (static_cast<unsigned>(c.blue()) << 16);
}

// The window's light blue, the title bar's blue and the dialog's blue.
constexpr unsigned corFundoPrincipal = 16762965;
constexpr unsigned corBarraTitulo = 15770368;
constexpr unsigned corAzulMensagem = 16608286;

inline void pintaFundo(QWidget* w, const QColor& cor) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}
