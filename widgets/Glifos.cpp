#include "widgets/Glifos.h"

#include <QPainter>
#include <QPixmap>

QIcon glifoBotao(bool positivo, int lado) {
    QPixmap px(lado, lado);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid and scaled, so every size keeps the same shape.
    p.scale(lado / 24.0, lado / 24.0);
    if (positivo) {
        p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
    } else {
        p.setPen(QPen(QColor(0xC6, 0x28, 0x28), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    }
    return QIcon(px);
}
