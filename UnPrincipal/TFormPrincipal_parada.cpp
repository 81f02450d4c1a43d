// "Parar" and the window during a long action. Everything still runs on the one thread and
// inside the handler that started it; between two items the action lets pending events
// through, so the window repaints and "Parar" or the close mark can be pressed. Any other
// input meant for the window is dropped, as it was when nothing was let through at all:
// a click on "Processar Arquivo " during a run must not start a second run afterwards.
#include "UnPrincipal/TFormPrincipal.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

class TFormPrincipal::FiltroEntrada : public QObject {
public:
    explicit FiltroEntrada(TFormPrincipal& w) : QObject(&w), w_(w) {}

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(alvo);
        // Dialogs the action opens (the question "Parar" asks) take input as usual.
        if (!widget || widget->window() != &w_)
            return false;
        for (QWidget* livre : {static_cast<QWidget*>(w_.btParar),
                               static_cast<QWidget*>(w_.FlatPanel5)})
            if (widget == livre || livre->isAncestorOf(widget))
                return false;
        return true;
    }

private:
    TFormPrincipal& w_;
};

void TFormPrincipal::montaParar() {
    btParar = new TFlatSpeedButton(pnRodape);
    btParar->setObjectName("btParar");
    btParar->setText("Parar");
    btParar->setFont(QFont("Segoe UI", 10, QFont::Bold));
    btParar->setCor(QColor(0xC0, 0x39, 0x2B));
    btParar->setCorTexto(Qt::white);
    btParar->setGeometry(0, 6, 110, 28);
    btParar->setToolTip(QString::fromUtf8(
        "Interrompe a ação em andamento entre dois itens; o que já foi gravado fica gravado"));
    btParar->hide();
    filtro_ = new FiltroEntrada(*this);
}

TFormPrincipal::AcaoLonga::AcaoLonga(TFormPrincipal& w, const std::string& pergunta) : w_(w) {
    w_.acaoLonga_ = this;
    w_.perguntaParar_ = pergunta;
    w_.pararSolicitado_ = false;
    w_.fecharAoTerminar_ = false;
    w_.btParar->setText("Parar");
    w_.btParar->setEnabled(true);
    w_.btParar->show();
    w_.btParar->raise();
    qApp->installEventFilter(w_.filtro_);
    // Whatever a dialog closed just before covered is painted again before the work begins.
    w_.mantemViva(true);
}

TFormPrincipal::AcaoLonga::~AcaoLonga() {
    qApp->removeEventFilter(w_.filtro_);
    w_.btParar->hide();
    w_.acaoLonga_ = nullptr;
    if (!w_.fecharAoTerminar_)
        return;
    // The close mark was pressed during the action: the program ends once the handler has
    // shown how far the action got (its end message, or an error box) and nothing else runs.
    auto* espera = new QTimer(&w_);
    QObject::connect(espera, &QTimer::timeout, &w_, [&w = w_, espera] {
        if (w.acaoLonga_ || QApplication::activeModalWidget())
            return;
        espera->stop();
        QCoreApplication::quit();
    });
    espera->start(50);
}

void TFormPrincipal::AcaoLonga::pergunta(const std::string& texto) {
    w_.perguntaParar_ = texto;
}

void TFormPrincipal::mantemViva(bool agora) {
    if (!acaoLonga_)
        return;
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    if (!agora && t - ultimaVez_ < 40)
        return;
    ultimaVez_ = t;
    QCoreApplication::processEvents();
}

void TFormPrincipal::mostraAndamento(const QString& texto) {
    lbAndamento->setText(texto);
    lbAndamento->repaint();
}

// Asked once: after "Sim" the button says it is stopping and takes no more clicks.
bool TFormPrincipal::perguntaParar() {
    if (!acaoLonga_ || pararSolicitado_)
        return pararSolicitado_;
    if (!TFormShowMessage::ExibeMensagem(perguntaParar_, 'Q', {0, 1}))
        return false;
    pararSolicitado_ = true;
    btParar->setText("Parando...");
    btParar->setEnabled(false);
    btParar->repaint();
    return true;
}

void TFormPrincipal::btPararClick() {
    perguntaParar();
}

void TFormPrincipal::closeEvent(QCloseEvent* e) {
    if (!acaoLonga_) {
        QWidget::closeEvent(e);
        return;
    }
    // The action ends first, with everything it did kept; the program then closes.
    e->ignore();
    FlatPanel5Click();
}
