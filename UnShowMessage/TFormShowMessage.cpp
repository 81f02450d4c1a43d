/*
 * Shows the program's messages: the static ExibeMensagem either answers from a queue of scripted
 * answers or builds a fresh dialog, fills the memo, fits the dialog to the text, shows the chosen
 * buttons and one icon, runs it modally and turns its result into true or false. The constructor
 * creates every button and icon hidden, so each call shows only what it asks for. Three file-level
 * values are shared by all calls: the answer queue, the record of scripted calls and the
 * live-dialog count. Tests fill the queue with programarRespostas and empty both lists with
 * limparMensagens.
 */
#include "UnShowMessage/TFormShowMessage.h"

#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Glifos.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Scripted answers, taken from the front; while any remain, no dialog is built.
std::deque<bool> respostas_;
// Only calls answered from the queue are recorded here.
std::vector<TFormShowMessage::MensagemExibida> exibidas_;
// Raised by the constructor and lowered by the destructor, so it counts dialogs now alive.
int instancias_ = 0;

// The five pictures, drawn rather than shipped: a coloured badge with its sign.
QPixmap desenhaIcone(char tipo) {
    // Each badge is drawn in the 57-pixel square inset by 3, inside a 63 by 64 picture.
    QPixmap px(63, 64);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(3, 3, 57, 57);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(38);
    p.setFont(f);
    switch (tipo) {
    case 'C': {
        QPainterPath tri;
        tri.moveTo(31.5, 4);
        tri.lineTo(60, 58);
        tri.lineTo(3, 58);
        tri.closeSubpath();
        p.fillPath(tri, QColor(0xF5, 0xC2, 0x11));
        p.setPen(QPen(QColor(0x80, 0x60, 0x00), 2));
        p.drawPath(tri);
        p.setPen(Qt::black);
        // The text box starts lower than the badge so the "!" sits in the wider lower part of the
        // triangle.
        p.drawText(QRectF(3, 14, 57, 44), Qt::AlignCenter, "!");
        break;
    }
    case 'D': {
        p.setBrush(QColor(0xC6, 0x28, 0x28));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        // A waste bin: lid, handle and body with ribs.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(18, 17, 27, 4));
        p.drawRect(QRectF(27, 13, 9, 4));
        p.drawRect(QRectF(20, 23, 23, 25));
        p.setPen(QPen(QColor(0xC6, 0x28, 0x28), 2));
        // The ribs are drawn in the badge colour over the white body, which cuts the body into
        // strips.
        for (int x : {26, 31, 37})
            p.drawLine(QPointF(x, 27), QPointF(x, 44));
        break;
    }
    case 'E': {
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(21, 21), QPointF(42, 42));
        p.drawLine(QPointF(42, 21), QPointF(21, 42));
        break;
    }
    case 'Q':
        p.setBrush(QColor(0x2E, 0x7D, 0x32));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, "?");
        break;
    // Covers 'I' and any unknown letter, the same fallback ExibeMensagem uses when it picks the
    // icon.
    default:
        p.setBrush(QColor(0x15, 0x65, 0xC0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(Qt::white);
        f.setFamily("DejaVu Serif");
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, "i");
        break;
    }
    return px;
}

} // namespace

// Builds every widget at its fixed design position; the buttons and icons all start hidden.
TFormShowMessage::TFormShowMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    ++instancias_;
    setObjectName("FormShowMessage");
    setFixedSize(457, 269);
    QFont arial("Arial");
    setFont(arial);
    const QColor azul = corDelphi(corAzulMensagem);
    const QColor faceBotao = palette().color(QPalette::Button);

    EvLabel3D2 = new TEvLabel3D(this);
    EvLabel3D2->setObjectName("EvLabel3D2");
    EvLabel3D2->setGeometry(0, 0, 457, 31);
    EvLabel3D2->setText("Clovia - Mensagem");
    EvLabel3D2->setAlignment(Qt::AlignCenter);
    QFont titulo("Arial");
    titulo.setBold(true);
    titulo.setPixelSize(19);
    EvLabel3D2->setFont(titulo);
    EvLabel3D2->setCores(azul, faceBotao);
    EvLabel3D2->setPlano(true);

    pnIcones = new TFlatPanel(this);
    pnIcones->setObjectName("pnIcones");
    pnIcones->setGeometry(0, 31, 71, 184);
    pnIcones->setCor(azul);
    imDeletar = criaIcone("imDeletar", 'D');
    imQuestao = criaIcone("imQuestao", 'Q');
    imCuidado = criaIcone("imCuidado", 'C');
    imInformacao = criaIcone("imInformacao", 'I');
    imErro = criaIcone("imErro", 'E');

    pnMensagens = new TFlatPanel(this);
    pnMensagens->setObjectName("pnMensagens");
    pnMensagens->setGeometry(71, 31, 387, 184);
    pnMensagens->setCor(azul);
    mmMensagem = new TFlatMemo(pnMensagens);
    mmMensagem->setObjectName("mmMensagem");
    mmMensagem->setGeometry(0, 1, 390, 182);
    QFont texto("Arial");
    texto.setPixelSize(16);
    mmMensagem->setFont(texto);
    mmMensagem->setCores(azul, Qt::black);
    mmMensagem->viewport()->setCursor(Qt::PointingHandCursor);

    pnBotoes = new TFlatPanel(this);
    pnBotoes->setObjectName("pnBotoes");
    pnBotoes->setGeometry(0, 216, 457, 53);
    pnBotoes->setCor(azul);
    // Left edges 3, 152 and 301 with width 150 put Não, OK and Sim from left to right, and the tab
    // order follows them.
    btNao = criaBotao("btNao", QString::fromUtf8("&Não"), 3, mrNo);
    btNao->setIcon(glifoBotao(false, 22));
    btOK = criaBotao("btOK", "&OK", 152, mrOk);
    btOK->setIcon(glifoBotao(true, 22));
    btSim = criaBotao("btSim", "&Sim", 301, mrYes);
    btSim->setIcon(glifoBotao(true, 22));
    setTabOrder(btNao, btOK);
    setTabOrder(btOK, btSim);
}

// Longer texts of our own (a script's path, a list of failures) must be read whole: the
// dialog grows downwards as far as the screen allows and the text scrolls beyond that. The
// program's short messages fit the design size and keep it.
void TFormShowMessage::ajustaAoTexto() {
    QTextDocument* doc = mmMensagem->document();
    // The frame is subtracted on both sides, so the text wraps as it will inside the memo.
    doc->setTextWidth(mmMensagem->width() - 2 * mmMensagem->frameWidth());
    // Example: a document 250.3 high gives 255 needed; against a memo 182 high, extra is 73.
    const int precisa = static_cast<int>(std::ceil(doc->size().height())) + 4;
    const int extra = precisa - mmMensagem->height();
    if (extra <= 0)
        return;
    int livre = extra;
    if (QScreen* tela = QGuiApplication::primaryScreen())
        livre = std::max(0, tela->availableGeometry().height() - 80 - height());
    const int cresce = std::min(extra, livre);
    // The panels and memo grow by the same amount and the button panel moves down by it, so the
    // bands stay stacked without overlap.
    setFixedSize(width(), height() + cresce);
    pnIcones->resize(pnIcones->width(), pnIcones->height() + cresce);
    pnMensagens->resize(pnMensagens->width(), pnMensagens->height() + cresce);
    mmMensagem->resize(mmMensagem->width(), mmMensagem->height() + cresce);
    pnBotoes->move(pnBotoes->x(), pnBotoes->y() + cresce);
    // The scroll bar is turned on only when the screen cut the growth short.
    if (cresce < extra)
        mmMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TFormShowMessage::~TFormShowMessage() {
    --instancias_;
}

QPushButton* TFormShowMessage::criaBotao(const char* nome, const QString& caption, int esquerda,
                                         Resultado resultado) {
    auto* b = new TFlatButton(caption, pnBotoes);
    b->setObjectName(nome);
    b->setGeometry(esquerda, 6, 150, 41);
    b->setIconSize(QSize(22, 22));
    // Enter presses whichever button has the focus, and only that one.
    b->setDefault(false);
    b->setAutoDefault(true);
    b->hide();
    // exec() then returns this Resultado value, which ExibeMensagem compares.
    connect(b, &QPushButton::clicked, this, [this, resultado] { done(resultado); });
    return b;
}

QLabel* TFormShowMessage::criaIcone(const char* nome, char tipo) {
    auto* l = new QLabel(pnIcones);
    l->setObjectName(nome);
    l->setGeometry(1, 58, 68, 68);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(desenhaIcone(tipo));
    l->hide();
    return l;
}

void TFormShowMessage::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centres the dialog on the screen it is on, after its final size is known.
    if (QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
    // Focus goes to the first visible button in the order Não, OK, Sim; with autoDefault, Enter
    // then presses it.
    for (QPushButton* b : {btNao, btOK, btSim})
        if (!b->isHidden()) {
            b->setFocus(Qt::OtherFocusReason);
            break;
        }
}

void TFormShowMessage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // As in a Windows dialog without an edit box, the access letter presses its button with
    // or without Alt (Alt+letter also reaches here when no shortcut took it first).
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::AltModifier) {
        const int k = e->key();
        // Qt's codes for A to Z equal the capital letters, so t holds the capital letter; Shift is
        // excluded because mods must be none or Alt.
        const QString t = (k >= Qt::Key_A && k <= Qt::Key_Z) ? QString(QChar(k)) : QString();
        QPushButton* alvo = nullptr;
        if (t == "N")
            alvo = btNao;
        else if (t == "O")
            alvo = btOK;
        else if (t == "S")
            alvo = btSim;
        // A letter whose button is hidden goes on to QDialog like any other key.
        if (alvo && !alvo->isHidden()) {
            alvo->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void TFormShowMessage::closeEvent(QCloseEvent* e) {
    // The title bar has no close box, but the window manager can still close the dialog
    // (Alt+F4, its menu). Refusing would leave a window that seems stuck; closed that way
    // it answers No, as a dialog not closed by its buttons. done() does not pass through here.
    e->ignore();
    done(mrNo);
}

bool TFormShowMessage::ExibeMensagem(const std::string& Msg, char Tipo,
                                     std::vector<unsigned char> Botoes) {
    // The scripted path builds no dialog, so instancias() is unchanged by it.
    if (!respostas_.empty()) {
        exibidas_.push_back({Msg, Tipo, Botoes});
        const bool r = respostas_.front();
        respostas_.pop_front();
        return r;
    }

    // The unique_ptr deletes the dialog on return, which brings instancias() back down.
    auto dlg = std::make_unique<TFormShowMessage>();
    dlg->mmMensagem->setAlinhamento(Qt::AlignLeft);
    const std::size_t L = Msg.size();
    int vazias = 0;
    // Blank lines before the text by its size in bytes: under 37 gives 3 and centred text, under
    // 79 gives 2, under 103 gives 1, longer gives none. A 50-byte message gets 2 blank lines,
    // left-aligned.
    if (L < 37) {
        vazias = 3;
        dlg->mmMensagem->setAlinhamento(Qt::AlignHCenter);
    } else if (L < 79) {
        vazias = 2;
    } else if (L < 103) {
        vazias = 1;
    }
    for (int i = 0; i < vazias; ++i)
        dlg->mmMensagem->adicionaLinha(QString());
    dlg->mmMensagem->adicionaLinha(paraQString(Msg));
    // Runs after all lines are added, since the needed height comes from the finished document.
    dlg->ajustaAoTexto();
    dlg->setWindowTitle("Clovia");

    // A call without buttons would leave a dialog nobody can close.
    if (Botoes.empty())
        Botoes.push_back(2);
    // The order of codes does not move the buttons, and a repeated code only shows the same button
    // again.
    for (unsigned char codigo : Botoes) {
        if (codigo == 0)
            dlg->btSim->show();
        else if (codigo == 1)
            dlg->btNao->show();
        else
            dlg->btOK->show();
    }

    switch (Tipo) {
    case 'C':
        dlg->imCuidado->show();
        break;
    case 'D':
        dlg->imDeletar->show();
        break;
    case 'E':
        dlg->imErro->show();
        break;
    case 'Q':
        dlg->imQuestao->show();
        break;
    default:
        dlg->imInformacao->show();
        break;
    }

    const int resultado = dlg->exec();
    // Não and a close by the window manager both end with mrNo, giving false.
    return resultado == mrYes || resultado == mrOk;
}

void TFormShowMessage::programarRespostas(const std::vector<bool>& respostas) {
    // New answers go behind any still queued, so they are used in the order given.
    respostas_.insert(respostas_.end(), respostas.begin(), respostas.end());
}

std::size_t TFormShowMessage::respostasPendentes() {
    return respostas_.size();
}

const std::vector<TFormShowMessage::MensagemExibida>& TFormShowMessage::mensagensExibidas() {
    return exibidas_;
}

void TFormShowMessage::limparMensagens() {
    exibidas_.clear();
    respostas_.clear();
}

int TFormShowMessage::instancias() {
    return instancias_;
}
