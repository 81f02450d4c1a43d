#pragma once
// What every window test needs around a modal loop: a modal window answered from a timer
// while the code under test waits in exec(), a click whose handler is expected to end the
// program, and the test program's main().
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace apoio {

// Runs acao on the next modal window of type T. The window is polled for every 5 ms, since
// the test only gets control back from inside its exec(); once pronto (when given) says it
// is ready, acao runs. After `tentativas` polls acao runs on whatever T is up, ready or not,
// and with none up the watch just ends, so the test fails on its own checks instead of
// hanging. A modal window of another kind up at that point is closed, for the same reason:
// the code under test would otherwise wait in its exec() until the test's time runs out.
template <class T>
void noModal(std::function<void(T*)> acao, std::function<bool(T*)> pronto = {},
             int tentativas = 400) {
    auto* t = new QTimer;
    t->setInterval(5);
    auto vezes = std::make_shared<int>(0);
    QObject::connect(t, &QTimer::timeout, [t, acao, pronto, tentativas, vezes] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        const bool preparado = d && (!pronto || pronto(d));
        if (!preparado && ++*vezes < tentativas)
            return;
        t->stop();
        t->deleteLater();
        if (d)
            acao(d);
        else if (QWidget* outro = QApplication::activeModalWidget())
            outro->close();
    });
    t->start();
}

// With CODREX_CAPTURAS set to a folder, saves the screen there under `nome` while `modal` is
// up: a real grab under Xvfb (QT_QPA_PLATFORM=xcb), the window behind it when offscreen.
inline void guardaTela(QWidget* modal, QWidget* janela, const QString& nome) {
    const QString pasta = qEnvironmentVariable("CODREX_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    QTest::qWait(200);
    QPixmap tela = modal->screen()->grabWindow(0);
    if (tela.isNull() || QGuiApplication::platformName() == "offscreen")
        tela = janela->grab();
    tela.save(QDir(pasta).filePath(nome));
}

// Answers the next real print dialog from a timer, after pointing its printer at a PDF
// file, so that a print which should not happen leaves that file behind. It watches for as
// long as it lives; a window of another kind that stays modal for 100 polls is closed, so a
// test never waits on a window it does not know.
class RespondeImpressao {
public:
    RespondeImpressao(const QString& arquivo, std::function<void(QPrintDialog*)> acao) {
        QObject::connect(&vigia_, &QTimer::timeout, [this, arquivo, acao] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialogo = qobject_cast<QPrintDialog*>(modal);
            if (!dialogo) {
                if (modal && ++tentativas_ > 100)
                    modal->close();
                return;
            }
            vigia_.stop();
            nome = dialogo->objectName();
            dialogo->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialogo->printer()->setOutputFileName(arquivo);
            acao(dialogo);
        });
        vigia_.start(20);
    }
    RespondeImpressao(const RespondeImpressao&) = delete;
    RespondeImpressao& operator=(const RespondeImpressao&) = delete;

    QString nome; // of the dialog answered; empty while none came up

private:
    QTimer vigia_;
    int tentativas_ = 0;
};

// How many pixels of `botao` turn markedly different (a dark mark on a light face, not a
// tint) when the focus moves onto it from `outro`, in the same window. The focus stays on
// `botao`. A mark a user can see at a glance changes at least a frame's worth of pixels.
inline int pixelsDaMarcaDeFoco(QWidget* botao, QWidget* outro) {
    outro->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage sem = botao->grab().toImage().convertToFormat(QImage::Format_RGB32);
    botao->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage com = botao->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!botao->hasFocus() || sem.size() != com.size())
        return -1;
    int n = 0;
    for (int y = 0; y < com.height(); ++y)
        for (int x = 0; x < com.width(); ++x) {
            const QRgb a = sem.pixel(x, y), b = com.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) >
                300)
                ++n;
        }
    return n;
}

// How the application's own event loop ended after a click.
struct Encerramento {
    int codigo;       // what exec() returned: 99 when nothing asked the loop to end
    qsizetype avisos; // times aboutToQuit was sent
};

// Clicks alvo from inside a running application loop, as a user would, and waits for the
// handler to end the program; gives up after limiteMs.
inline Encerramento clicaEsperandoOFim(QWidget* alvo, int limiteMs) {
    QSignalSpy fim(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, alvo, [alvo] { QTest::mouseClick(alvo, Qt::LeftButton); });
    QTimer guarda;
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guarda.start(limiteMs);
    const int codigo = QApplication::exec();
    return {codigo, fim.count()};
}

// The test program: offscreen unless a platform was chosen, the application class the code
// under test expects, then whatever that program sets up (fonts) before the tests run.
template <class Teste, class Aplicacao = QApplication>
int executaTestes(int argc, char** argv, const std::function<void()>& prepara = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Aplicacao app(argc, argv);
    if (prepara)
        prepara();
    Teste teste;
    return QTest::qExec(&teste, argc, argv);
}

} // namespace apoio
