/*
 * Builds the login dialog: a frameless, fixed-size window holding a white panel with a title bar
 * and drawn padlock, the name and password fields, and the "Entrar" and "Cancelar" buttons, all at
 * fixed pixel positions. Once the widgets exist, the window installs itself as event filter on
 * each child, so typed keys go through its key-preview chain before any field sees them. Each time
 * the window is shown it centres itself on its screen and queues FormShow, which connects and
 * opens the queries. The global FormConexao starts null and is set by whoever creates the window.
 */
#include "UnConexao/TFormConexao.h"

#include "widgets/CaixaErro.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Glifos.h"

#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TFormConexao* FormConexao = nullptr;

namespace {

// A padlock for the heading.
QPixmap desenhaCadeado() {
    // The pixmap is 48x48 on transparency to match Image1's 48x48 label. The shackle is the top
    // half of an ellipse (angles are in sixteenths of a degree, so 0 to 180*16), spanning x 13 to
    // 35 with its centre at y 17. The two lines drop from there to y 24, past the body's top at y
    // 22, so the shackle meets the body without a gap. The keyhole is a circle with a slot below
    // it.
    QPixmap px(48, 48);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(13, 5, 22, 24), 0, 180 * 16);
    p.drawLine(QPointF(13, 17), QPointF(13, 24));
    p.drawLine(QPointF(35, 17), QPointF(35, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xD5, 0x4F));
    p.drawRoundedRect(QRectF(7, 22, 34, 23), 4, 4);
    p.setBrush(QColor(0x5D, 0x40, 0x37));
    p.drawEllipse(QRectF(21, 28, 6, 6));
    p.drawRect(QRectF(23, 32, 2, 8));
    return px;
}

// Only the password mask character hint is replaced; every other hint goes to the base style.
class MascaraAsterisco : public QProxyStyle {
public:
    int styleHint(StyleHint dica, const QStyleOption* opcao, const QWidget* w,
                  QStyleHintReturn* retorno) const override {
        if (dica == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(dica, opcao, w, retorno);
    }
};

} // namespace

TFormConexao::TFormConexao(db::ConexaoZeos& conexao, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ConexaoZeos(conexao),
      qyParametros(conexao, "qyParametros"), qyUsuarios(conexao, "qyUsuarios") {
    setObjectName("FormConexao");
    setModal(true);
    // The window size and the panel size below are fixed, and the panel's centring is computed
    // from both.
    setFixedSize(1072, 524);
    pintaFundo(this, corDelphi(corFundoPrincipal));
    setFont(QFont("Segoe UI Light"));

    pnEntrada = new TEvPanel(this);
    pnEntrada->setObjectName("pnEntrada");
    // Centred by hand: x = (1072 - 450) / 2 = 311 and y = (524 - 278) / 2 = 123. Changing either
    // size means changing these expressions too.
    pnEntrada->setGeometry((1072 - 450) / 2, (524 - 278) / 2, 450, 278);
    pnEntrada->setCor(Qt::white);
    pnEntrada->setBorda(corDelphi(15375872), 2);

    montaCabecalho();
    QFont campos("Segoe UI Light");
    campos.setPixelSize(16);
    montaCampos(campos);
    montaBotoes(campos);

    // This is the same order that FormKeyPress follows when Enter moves on from a field.
    setTabOrder(edNome, edSenha);
    setTabOrder(edSenha, btOK);
    setTabOrder(btOK, btCancelaClovia);

    // Key preview: the window sees each character before the control that has the focus.
    for (QWidget* filho : findChildren<QWidget*>())
        filho->installEventFilter(this);

    // The buttons are wired after the filter loop. Any widget created after that loop would not be
    // filtered, so its keys would skip the preview chain.
    conectaProtegido(btOK, &QPushButton::clicked, this, &TFormConexao::btOKClick);
    conectaProtegido(btCancelaClovia, &QPushButton::clicked, this,
                     &TFormConexao::btCancelaCloviaClick);
}

// The title bar: the padlock and what the window asks for.
void TFormConexao::montaCabecalho() {
    EvPanel1 = new TEvPanel(pnEntrada);
    EvPanel1->setObjectName("EvPanel1");
    // The panel is inset by 2 px on each side, inside the panel's 2-px border: 446 = 450 - 4.
    EvPanel1->setGeometry(2, 2, 446, 64);
    EvPanel1->setCor(corDelphi(corBarraTitulo));

    Image1 = new QLabel(EvPanel1);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 8, 48, 48);
    Image1->setPixmap(desenhaCadeado());

    EvFrameLabel1 = new TEvFrameLabel(EvPanel1);
    EvFrameLabel1->setObjectName("EvFrameLabel1");
    // The label ends at x 442, inside the 446-px bar. Word wrap lets the long heading take two
    // lines in the 64-px height.
    EvFrameLabel1->setGeometry(62, 0, 380, 64);
    EvFrameLabel1->setText(QString::fromUtf8("Entre com usuário e senha de IDENTIFICAÇÃO"));
    EvFrameLabel1->setWordWrap(true);
    EvFrameLabel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont cabecalho("Segoe UI Light");
    cabecalho.setPixelSize(21);
    EvFrameLabel1->setFont(cabecalho);
    QPalette pc = EvFrameLabel1->palette();
    pc.setColor(QPalette::WindowText, Qt::white);
    EvFrameLabel1->setPalette(pc);
}

void TFormConexao::montaCampos(const QFont& campos) {
    Label2 = new QLabel(QString::fromUtf8("Usuário:"), pnEntrada);
    Label2->setObjectName("Label2");
    Label2->setGeometry(40, 94, 80, 28);
    Label2->setFont(campos);
    edNome = new TFlatEdit(pnEntrada);
    edNome->setObjectName("edNome");
    edNome->setGeometry(125, 94, 285, 28);
    edNome->setFont(campos);

    Label3 = new QLabel("Senha:", pnEntrada);
    Label3->setObjectName("Label3");
    Label3->setGeometry(40, 140, 80, 28);
    Label3->setFont(campos);
    edSenha = new TFlatEdit(pnEntrada);
    edSenha->setObjectName("edSenha");
    edSenha->setGeometry(125, 140, 285, 28);
    edSenha->setFont(campos);
    // The style's own mask character varies; the old window showed asterisks. A style sheet
    // rule for it is not reliable when sibling edits share the same sheet.
    auto* mascara = new MascaraAsterisco;
    // setStyle does not take ownership of the style, so parenting it to edSenha makes it die with
    // the field.
    mascara->setParent(edSenha);
    edSenha->setStyle(mascara);
    edSenha->setEchoMode(QLineEdit::Password);
}

void TFormConexao::montaBotoes(const QFont& campos) {
    btOK = new TFlatButton("Entrar", pnEntrada);
    btOK->setObjectName("btOK");
    btOK->setGeometry(90, 200, 130, 44);
    btOK->setIcon(glifoBotao(true, 24));
    btOK->setIconSize(QSize(24, 24));
    btOK->setFont(campos);
    // With autoDefault off, Enter in a field does not press a default button; FormKeyPress handles
    // Enter instead.
    btOK->setAutoDefault(false);

    btCancelaClovia = new TFlatButton("Cancelar", pnEntrada);
    btCancelaClovia->setObjectName("btCancelaClovia");
    btCancelaClovia->setGeometry(230, 200, 130, 44);
    btCancelaClovia->setIcon(glifoBotao(false, 24));
    btCancelaClovia->setIconSize(QSize(24, 24));
    btCancelaClovia->setFont(campos);
    btCancelaClovia->setToolTip("Sair do Clovia");
    btCancelaClovia->setAutoDefault(false);
}

void TFormConexao::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window is centred on the whole screen geometry, not the available area. On a 1920x1080
    // screen: centre (959,539) minus rect centre (535,261) gives a top-left of (424,278).
    if (QScreen* tela = screen())
        move(tela->geometry().center() - rect().center());
    // Queued so that it runs inside the modal loop of exec(): a failed connection closes the
    // window, and closing it before that loop exists would leave exec() waiting forever.
    // A window already closed again by then has nothing to show.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                executaProtegido([this] { FormShow(); });
        },
        Qt::QueuedConnection);
}
