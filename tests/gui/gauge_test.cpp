#include "apoio_modal.h"
#include "widgets/Cores.h"
#include "widgets/TFlatGauge.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

using Passos = QList<QPair<char, int>>;

namespace {

// Counts paint events as they are delivered, to tell an immediate repaint from a queued one.
class ContaPinturas : public QObject {
public:
    int pinturas = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++pinturas;
        return false;
    }
};

int pixelsEscuros(const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(img.pixel(x, y)).lightness() < 80)
                ++n;
    return n;
}

} // namespace

class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void regras_data();
    void regras();
    void repintaNaHoraSoQuandoMuda();
    void textoSobreABarraFicaNaCorDeFundo();
    void servePorProgressSink();
};

// Each case: a sequence of (op, value) applied to a fresh 104-pixel gauge (100 inner pixels),
// then the expected state.
void GaugeTest::regras_data() {
    QTest::addColumn<Passos>("passos");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<int>("progresso");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("barra");

    using P = Passos;
    QTest::newRow("inicial") << P{} << 100 << 0 << "0 %" << 0;
    QTest::newRow("meio") << P{{'p', 50}} << 100 << 50 << "50 %" << 50;
    QTest::newRow("acima_do_maximo") << P{{'p', 150}} << 100 << 100 << "100 %" << 100;
    QTest::newRow("abaixo_do_minimo") << P{{'p', 30}, {'p', -5}} << 100 << 0 << "0 %" << 0;
    QTest::newRow("fracao_cortada") << P{{'m', 3}, {'p', 2}} << 3 << 2 << "66 %" << 66;
    QTest::newRow("maximo_menor_puxa_progresso")
        << P{{'p', 80}, {'m', 50}} << 50 << 50 << "100 %" << 100;
    QTest::newRow("maximo_maior_mantem_progresso")
        << P{{'p', 80}, {'m', 400}} << 400 << 80 << "20 %" << 20;
    QTest::newRow("maximo_abaixo_do_minimo") << P{{'p', 10}, {'m', -3}} << 0 << 0 << "0 %" << 0;
    QTest::newRow("maximo_igual_minimo") << P{{'m', 0}, {'p', 5}} << 0 << 0 << "0 %" << 0;
    QTest::newRow("laco_tipico") << P{{'p', 0}, {'m', 7}, {'p', 1}, {'p', 2}, {'p', 3}} << 7 << 3
                                 << "42 %" << 42;
}

void GaugeTest::regras() {
    QFETCH(Passos, passos);
    TFlatGauge g;
    g.resize(104, 24);
    for (const auto& [op, v] : passos) {
        if (op == 'p')
            g.setProgress(v);
        else
            g.setMaximum(v);
    }
    QTEST(g.maximum(), "maximo");
    QTEST(g.progress(), "progresso");
    QTEST(g.texto(), "texto");
    QTEST(g.larguraBarra(), "barra");
    QCOMPARE(g.minimum(), 0);
}

void GaugeTest::repintaNaHoraSoQuandoMuda() {
    TFlatGauge g;
    g.resize(200, 24);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    ContaPinturas conta;
    g.installEventFilter(&conta);

    g.setProgress(10);
    QCOMPARE(conta.pinturas, 1); // delivered before setProgress returned
    g.setProgress(10);
    QCOMPARE(conta.pinturas, 1);
    g.setProgress(500); // clamps to 100: a change
    QCOMPARE(conta.pinturas, 2);
    g.setProgress(500); // clamps to the same 100: no change
    QCOMPARE(conta.pinturas, 2);
    g.setMaximum(50);
    QCOMPARE(conta.pinturas, 3);
}

void GaugeTest::textoSobreABarraFicaNaCorDeFundo() {
    TFlatGauge g;
    g.resize(200, 30);
    QFont f("DejaVu Sans");
    f.setPixelSize(18);
    f.setBold(true);
    g.setFont(f);
    QPalette p = g.palette();
    p.setColor(QPalette::WindowText, Qt::black);
    g.setPalette(p);
    const QRect interna = g.rect().adjusted(2, 2, -2, -2);

    // Without a bar the black text is there...
    QVERIFY(pixelsEscuros(g.grab().toImage(), interna) > 20);
    // ...and with a full bar it is redrawn entirely in the light background colour.
    g.setProgress(100);
    const QImage cheia = g.grab().toImage();
    QCOMPARE(pixelsEscuros(cheia, interna), 0);
    QCOMPARE(QColor(cheia.pixel(3, 3)), corDelphi(8623776));
    // Half way: text left of the bar's end is light, right of it still black.
    g.setProgress(50);
    const QImage meia = g.grab().toImage();
    QCOMPARE(pixelsEscuros(
                 meia, QRect(interna.left(), interna.top(), g.larguraBarra(), interna.height())),
             0);
    QVERIFY(pixelsEscuros(meia, QRect(interna.left() + g.larguraBarra(), interna.top(),
                                      interna.width() - g.larguraBarra(), interna.height())) > 0);
}

void GaugeTest::servePorProgressSink() {
    TFlatGauge g;
    ProgressSink& s = g;
    s.setProgress(0);
    s.setMaximum(3);
    s.step();
    s.step();
    s.step();
    s.step(); // one past the end stays at the maximum
    QCOMPARE(g.progress(), 3);
    QCOMPARE(g.texto(), QString("100 %"));
}

int main(int argc, char** argv) {
    return apoio::executaTestes<GaugeTest>(argc, argv);
}

#include "gauge_test.moc"
