/*
 * Builds and drives the program's main window: a frameless window with a title bar and close mark,
 * three numbered step buttons, status fields with a progress gauge, a left-hand work panel in
 * three steps, a product grid and two line listings. The constructor only creates widgets at fixed
 * positions, many of them hidden or disabled. FormShow, run on the first programmatic show, hides
 * the rest, and the step handlers reveal the next part. The window owns the database session that
 * the login window and the queries share. The global FormPrincipal points at the window until it
 * is destroyed.
 */
#include "UnPrincipal/TFormPrincipal.h"

#include "Codrex/TApplication.h"
#include "UnConexao/TFormConexao.h"
#include "core/base/formatatexto.h"
#include "UnPrincipal/globals.h"
#include "db/Schema.h"
#include "widgets/CaixaErro.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/ItemTableModel.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

// Set by executaCodrex after construction and cleared by the destructor, so code reached after the
// window dies finds null.
TFormPrincipal* FormPrincipal = nullptr;

namespace {

// Pixel sizes of the fixed parts. The title bar and footer follow the window's width in
// resizeEvent, and the step panels sit 10 px below the title bar.
constexpr int alturaTitulo = 40;
constexpr int alturaRodape = 40;
constexpr int larguraAndamento = 420;
constexpr int larguraMaximaDesfazer = 520;
constexpr int larguraFechar = 47;
constexpr int larguraEtapa = 106;
constexpr int alturaEtapa = 101;

// Sizes are set in pixels, not points, so text keeps its size relative to the fixed pixel geometry
// whatever the logical DPI.
QFont fonte(const char* familia, int pixels, bool negrito = false, bool italico = false) {
    QFont f(familia);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    f.setItalic(italico);
    return f;
}

// A null nome leaves the label without an object name, as for the step panels' decorative labels.
QLabel* rotulo(const char* nome, const QString& texto, QWidget* pai, int x, int y, int w, int h,
               const QFont& f) {
    auto* l = new QLabel(texto, pai);
    if (nome)
        l->setObjectName(nome);
    l->setGeometry(x, y, w, h);
    l->setFont(f);
    return l;
}

// Every button made here starts in Segoe UI at 14 px; callers that need another font set it
// afterwards.
TFlatSpeedButton* botao(const char* nome, const QString& caption, QWidget* pai, int x, int y, int w,
                        int h) {
    auto* b = new TFlatSpeedButton(pai);
    b->setObjectName(nome);
    b->setText(caption);
    b->setGeometry(x, y, w, h);
    b->setFont(fonte("Segoe UI", 14));
    return b;
}

TFlatEdit* edit(const char* nome, QWidget* pai, int x, int y, int w, int h) {
    auto* e = new TFlatEdit(pai);
    e->setObjectName(nome);
    e->setGeometry(x, y, w, h);
    return e;
}

QIcon iconePasta() {
    // The folder is drawn at 26x22, the size FlatSpeedButton1 shows its icon at: a small tab at
    // the top left behind a wider body. The half-pixel offsets put the 1-px outline on pixel
    // centres so antialiasing keeps it sharp.
    QPixmap px(26, 22);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9C, 0x6B, 0x00), 1));
    p.setBrush(QColor(0xF2, 0xB6, 0x32));
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 5), 1.5, 1.5);
    p.setBrush(QColor(0xFF, 0xCE, 0x55));
    p.drawRoundedRect(QRectF(1.5, 5.5, 23, 15), 2, 2);
    return QIcon(px);
}

} // namespace

TFormPrincipal::TFormPrincipal(db::ConnectionSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ConexaoZeos(std::move(settings)),
      qyBusca(ConexaoZeos, "qyBusca"), qyTroca(ConexaoZeos, "qyTroca"),
      qyTemp(ConexaoZeos, "qyTemp"), qyMedicamentos(ConexaoZeos, "qyMedicamentos"),
      qyMateriais(ConexaoZeos, "qyMateriais"), cdsMedicamento(TipoArquivo::Medicamento),
      cdsMaterial(TipoArquivo::Material), DataSource1(new ItemTableModel(this)) {
    setObjectName("FormPrincipal");
    // When the global SemPipeline is set, pipelining is turned off on the session before any query
    // of this window runs.
    if (SemPipeline)
        ConexaoZeos.setPipeline(false);
    pintaFundo(this, corDelphi(corFundoPrincipal));
    setFont(QFont("Segoe UI Light"));
    resize(1262, 756);

    // The order matters. montaAreaTrabalho creates pnMenu1 before its steps fill it.
    // conectaHandlers comes last because it connects widgets that all the previous calls create,
    // including the footer buttons made inside montaTitulo.
    montaTitulo();
    montaEtapas();
    montaStatus();
    montaAreaTrabalho();
    montaGradeEListas();
    conectaHandlers();
}

TFormPrincipal::~TFormPrincipal() {
    // The model lets go of the item tables before they die with us.
    DataSource1->setTabela(nullptr);
    // The login window is normally this window's child and is deleted with it, so the global is
    // cleared to avoid leaving it dangling. A login window with another parent is left alone.
    if (FormConexao && FormConexao->parent() == this)
        FormConexao = nullptr;
    // The global is cleared only when it still points here.
    if (FormPrincipal == this)
        FormPrincipal = nullptr;
}

void TFormPrincipal::montaTitulo() {
    // No geometry is set here: resizeEvent places the title bar, the close mark and the footer.
    FlatPanel1 = new TFlatPanel(this);
    FlatPanel1->setObjectName("FlatPanel1");
    FlatPanel1->setCor(corDelphi(corBarraTitulo));
    FlatPanel1->setCaption(
        QString::fromUtf8(" Codrex - Sistema Atualizador de Códigos Unimed - Clovia"),
        Qt::AlignLeft);
    FlatPanel1->setCorTexto(Qt::white);
    FlatPanel1->setFonteCaption(fonte("Segoe UI Light", 18));

    FlatPanel5 = new TFlatPanel(FlatPanel1);
    FlatPanel5->setObjectName("FlatPanel5");
    FlatPanel5->setCor(corDelphi(corBarraTitulo));
    FlatPanel5->setCorTexto(Qt::white);
    FlatPanel5->setToolTip("Fechar");
    FlatPanel5->setCursor(Qt::PointingHandCursor);
    // "U" in Wingdings 2 is its close mark; without that font the letter would show as is.
    if (QFontDatabase::families().contains("Wingdings 2")) {
        FlatPanel5->setFonteCaption(fonte("Wingdings 2", 24));
        FlatPanel5->setCaption("U");
    } else {
        FlatPanel5->setFonteCaption(fonte("DejaVu Sans", 22));
        // Without Wingdings 2, a single character in DejaVu Sans serves as the close mark.
        FlatPanel5->setCaption(QString(QChar(0x2715)));
    }

    pnRodape = new TFlatPanel(this);
    pnRodape->setObjectName("pnRodape");
    pnRodape->setCor(corDelphi(corBarraTitulo));
    pnRodape->setCaption("Codrex", Qt::AlignLeft);
    pnRodape->setCorTexto(Qt::white);
    pnRodape->setFonteCaption(fonte("Segoe UI Light", 14));
    // The program's icon at the left end, the name just after it.
    constexpr int ladoIcone = 32;
    // margemIcone = (40 - 32) / 2 = 4, so the icon sits at x 8, y 4. The caption is indented 3*4 +
    // 32 = 44 px, starting 4 px after the icon's right edge at 40.
    constexpr int margemIcone = (alturaRodape - ladoIcone) / 2;
    imIcone = new QLabel(pnRodape);
    imIcone->setObjectName("imIcone");
    imIcone->setGeometry(2 * margemIcone, margemIcone, ladoIcone, ladoIcone);
    imIcone->setPixmap(iconeCodrex().pixmap(QSize(ladoIcone, ladoIcone)));
    pnRodape->rotulo()->setIndent(3 * margemIcone + ladoIcone);
    // How far a run is; empty until the first run starts.
    lbAndamento = new QLabel(pnRodape);
    lbAndamento->setObjectName("lbAndamento");
    lbAndamento->setAlignment(Qt::AlignCenter);
    lbAndamento->setFont(fonte("Segoe UI Light", 13));
    lbAndamento->setStyleSheet("color: white; background: transparent;");
    // These create the footer's undo and stop controls, which resizeEvent then positions.
    montaDesfazer();
    montaParar();
}

TFlatPanel* TFormPrincipal::criaEtapa(const char* painel, const char* nomeBotao,
                                      TFlatSpeedButton*& bt, const QString& numero,
                                      const QString& nome, const QString& dica, int esquerda) {
    auto* pn = new TFlatPanel(this);
    pn->setObjectName(painel);
    // All step panels share the top at 50 px (40 + 10) and the 106x101 size; only the left edge
    // differs.
    pn->setGeometry(esquerda, alturaTitulo + 10, larguraEtapa, alturaEtapa);
    pn->setFocusPolicy(Qt::ClickFocus);

    bt = new TFlatSpeedButton(pn);
    bt->setObjectName(nomeBotao);
    // The button fills the whole panel, so the panel is only a frame for it and the two labels.
    bt->setGeometry(0, 0, larguraEtapa, alturaEtapa);
    bt->setText(numero);
    bt->setToolTip(dica);
    bt->setFont(fonte("Segoe UI Light", 67));
    bt->setCor(Qt::white);
    bt->setCorTexto(corDelphi(corBarraTitulo));
    // The button never takes focus, while the panel accepts click focus; FormShow puts the initial
    // focus on pnConexao.
    bt->setFocusPolicy(Qt::NoFocus);

    auto* etapa = rotulo(nullptr, "Etapa", pn, 4, 2, larguraEtapa - 8, 18,
                         fonte("Segoe UI", 12, false, true));
    // The labels are created after the button and lie on top of it. Making them transparent to the
    // mouse lets clicks on "Etapa" and on the name reach the button.
    etapa->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* titulo = rotulo(nullptr, nome, pn, 0, alturaEtapa - 21, larguraEtapa, 19,
                          fonte("Segoe UI", 13, true));
    titulo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    titulo->setAttribute(Qt::WA_TransparentForMouseEvents);
    return pn;
}

void TFormPrincipal::montaEtapas() {
    // The left edges are 10, 121 and 232: each step is 111 px right of the previous one, its
    // 106-px width plus a 5-px gap.
    pnConexao = criaEtapa("pnConexao", "btConexao", btConexao, "1", QString::fromUtf8("Conexão"),
                          "Etapa 1 - Conectar ao Banco de  Dados do Clovia", 10);
    pnProcessar =
        criaEtapa("pnProcessar", "btMedicamentos", btMedicamentos, "2", "Processar",
                  QString::fromUtf8("Atualiza Códigos dos Produtos"), 10 + larguraEtapa + 5);
    pnFinalizar = criaEtapa("pnFinalizar", "btFinalizar", btFinalizar, "3", "Finalizar",
                            "Finaliza Processo", 10 + 2 * (larguraEtapa + 5));
}

void TFormPrincipal::montaStatus() {
    const QFont legenda = fonte("Segoe UI", 13);
    const QFont negrito = fonte("Segoe UI", 14, true);
    // With topo 52, the captions sit at 52, the read-only edits at 72 and the gauge at 110.
    const int topo = alturaTitulo + 12;
    lbConexao = rotulo("lbConexao", "Status", this, 349, topo, 200, 18, legenda);
    lbEmpresa = rotulo("lbEmpresa", "Empresa", this, 559, topo, 390, 18, legenda);
    lbUsuario =
        rotulo("lbUsuario", QString::fromUtf8("Usuário"), this, 959, topo, 280, 18, legenda);
    edConexao = edit("edConexao", this, 349, topo + 20, 200, 28);
    edEmpresa = edit("edEmpresa", this, 559, topo + 20, 390, 28);
    edUsuario = edit("edUsuario", this, 959, topo + 20, 280, 28);
    for (TFlatEdit* e : {edConexao, edEmpresa, edUsuario}) {
        e->setReadOnly(true);
        e->setFont(negrito);
        // Read-only and click-focus only, so Tab never stops on these status fields.
        e->setFocusPolicy(Qt::ClickFocus);
    }

    pbProgresso = new TFlatGauge(this);
    pbProgresso->setObjectName("pbProgresso");
    pbProgresso->setGeometry(349, topo + 58, 890, 30);
    pbProgresso->setCor(corDelphi(corFundoPrincipal));
    pbProgresso->setFont(fonte("Segoe UI", 14, true));
}

void TFormPrincipal::montaAreaTrabalho() {
    const QFont passo = fonte("Segoe UI", 16, true);
    const QFont texto = fonte("Segoe UI", 13);

    pnMenu1 = new TFlatPanel(this);
    pnMenu1->setObjectName("pnMenu1");
    pnMenu1->setGeometry(10, 158, 330, 542);
    // lighter(108) makes the panel 8% lighter than the window background.
    pnMenu1->setCor(corDelphi(corFundoPrincipal).lighter(108));
    pnMenu1->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The object-name selector limits the border to pnMenu1, so pnMenu2, also a TFlatPanel inside
    // it, does not inherit it.
    pnMenu1->setStyleSheet("TFlatPanel#pnMenu1 { border: 1px solid #2f8fd0; }");

    // The three steps stack inside pnMenu1: step 1 ends with btValidar at y 228, pnMenu2 runs from
    // 236 to 428, and step 3 starts at 434.
    montaPasso1(passo, texto);
    montaPasso2(passo, texto);
    montaPasso3(passo);
}

// The file: the folder button, its kind and month, and "Validar Arquivo".
void TFormPrincipal::montaPasso1(const QFont& passo, const QFont& texto) {
    Label3 = rotulo("Label3", QString::fromUtf8("1º Passo"), pnMenu1, 10, 6, 300, 24, passo);
    Label9 = rotulo("Label9", "Clique na pasta para selecionar os arquivos", pnMenu1, 10, 32, 315,
                    18, texto);
    Label14 = rotulo("Label14", QString::fromUtf8("de Medicamento ou Materiais para validação:"),
                     pnMenu1, 10, 50, 315, 18, texto);

    FlatSpeedButton1 = botao("FlatSpeedButton1", QString(), pnMenu1, 10, 74, 36, 30);
    FlatSpeedButton1->setIcon(iconePasta());
    FlatSpeedButton1->setIconSize(QSize(26, 22));
    FlatSpeedButton1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    edLocalArquivoMed = edit("edLocalArquivoMed", pnMenu1, 52, 75, 268, 28);

    rgTipo = new TRadioGroup(pnMenu1);
    rgTipo->setObjectName("rgTipo");
    rgTipo->setTitle("Tipo de Arquivo");
    rgTipo->setItems({"Medicamento", "Material"});
    rgTipo->setGeometry(10, 112, 190, 74);
    rgTipo->setFont(texto);
    // Index -1 leaves no kind chosen, and the group starts disabled so the user cannot pick one by
    // hand.
    rgTipo->setItemIndex(-1);
    rgTipo->setEnabled(false);

    Label7 =
        rotulo("Label7", QString::fromUtf8("Mês Referência"), pnMenu1, 210, 118, 110, 18, texto);
    edMesRef = edit("edMesRef", pnMenu1, 210, 140, 110, 28);
    edMesRef->setReadOnly(true);

    btValidar = botao("btValidar", "Validar Arquivo", pnMenu1, 10, 194, 310, 34);
    // "Validar Arquivo" starts disabled, and FormShow disables it again on the first show.
    btValidar->setEnabled(false);
}

// The run: its direction, the price, and "Processar Arquivo ", shown once a file is valid.
void TFormPrincipal::montaPasso2(const QFont& passo, const QFont& texto) {
    pnMenu2 = new TFlatPanel(pnMenu1);
    pnMenu2->setObjectName("pnMenu2");
    pnMenu2->setGeometry(5, 236, 320, 192);
    pnMenu2->setCor(corDelphi(corFundoPrincipal).lighter(108));
    Label10 = rotulo("Label10", QString::fromUtf8("2º Passo"), pnMenu2, 5, 2, 300, 24, passo);
    rgTipoProcessamento = new TRadioGroup(pnMenu2);
    rgTipoProcessamento->setObjectName("rgTipoProcessamento");
    rgTipoProcessamento->setTitle(QString::fromUtf8("2º Passo - Tipo de Processamento"));
    rgTipoProcessamento->setItems({QString::fromUtf8("Código anterior -> Código Atual"),
                                   QString::fromUtf8("Código Atual     -> Código Anterior")});
    rgTipoProcessamento->setGeometry(5, 28, 310, 78);
    rgTipoProcessamento->setFont(texto);
    // Item 0, previous code to current code, is the default direction.
    rgTipoProcessamento->setItemIndex(0);
    rgTipoProcessamento->hide();
    ckAlteraValor = new TEvCheckBox(pnMenu2);
    ckAlteraValor->setObjectName("ckAlteraValor");
    ckAlteraValor->setText("Alterar valor da tabela ");
    ckAlteraValor->setGeometry(10, 112, 300, 24);
    ckAlteraValor->setFont(texto);
    // Starts checked, so changing the table value is on unless the user unticks it.
    ckAlteraValor->setChecked(true);
    ckAlteraValor->hide();
    btProcessaMed = botao("btProcessaMed", "Processar Arquivo ", pnMenu2, 5, 145, 310, 36);
    btProcessaMed->hide();
}

// The listings, shown after a run.
void TFormPrincipal::montaPasso3(const QFont& passo) {
    lbPasso3 = rotulo("lbPasso3", QString::fromUtf8("3º Passo"), pnMenu1, 10, 434, 300, 24, passo);
    btImprimeAlterados = botao("btImprimeAlterados", "Itens Alterados", pnMenu1, 10, 460, 310, 34);
    btImprimeAlterados->hide();
    // Both "Não Alterados" buttons share the same spot at y 500, so showing both at once would
    // overlap them.
    btMedNaoAlterados = botao("btMedNaoAlterados", QString::fromUtf8("Medicamentos Não Alterados"),
                              pnMenu1, 10, 500, 310, 34);
    btMedNaoAlterados->hide();
    btMatNaoAlterados = botao("btMatNaoAlterados", QString::fromUtf8("Materiais Não Alterados"),
                              pnMenu1, 10, 500, 310, 34);
    btMatNaoAlterados->hide();
}

void TFormPrincipal::montaGradeEListas() {
    dgProdutos = new TEvDBGrid3D(this);
    dgProdutos->setObjectName("dgProdutos");
    dgProdutos->setGeometry(349, 155, 602, 278);
    dgProdutos->setFont(fonte("Segoe UI", 12));
    // The grid shows the item table attached to DataSource1; none is attached yet.
    dgProdutos->setModel(DataSource1);
    // Titles start at the left like the cells below them.
    dgProdutos->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Column widths come from the table's fields, which change with the table shown. No
    // table is attached until the first validation: until then the grid has no columns, so
    // no titles of a kind that may not be the one chosen.
    connect(DataSource1, &QAbstractItemModel::modelReset, dgProdutos, [this] {
        // Only columns with a positive width are set; a column reporting 0 keeps whatever width
        // the grid already gave it.
        for (int c = 0; c < DataSource1->columnCount(); ++c)
            if (DataSource1->largura(c) > 0)
                dgProdutos->setLarguraColuna(c, DataSource1->largura(c));
    });
    // Each change of the model's current row is passed to the grid's mostraLinha.
    connect(DataSource1, &ItemTableModel::atualMudou, dgProdutos, &TEvDBGrid3D::mostraLinha);

    // Columns line up only in a fixed-pitch font: where Lucida Console is missing and no
    // substitute was registered, the hint still picks a monospaced family, as in print.
    QFont listagem = fonte("Lucida Console", 11);
    listagem.setStyleHint(QFont::TypeWriter);
    listagem.setFixedPitch(true);
    lbItensAlterados = new TListaLinhas(this);
    lbItensAlterados->setObjectName("lbItensAlterados");
    lbItensAlterados->setGeometry(349, 438, 602, 273);
    lbItensAlterados->setFont(listagem);
    // Both listings use 11-px rows with the same fixed-pitch font.
    lbItensAlterados->setAlturaItem(11);

    lbItensNaoAlterados = new TListaLinhas(this);
    lbItensNaoAlterados->setObjectName("lbItensNaoAlterados");
    // This listing shares lbItensAlterados' place and starts hidden, so the two are meant to be
    // shown one at a time.
    lbItensNaoAlterados->setGeometry(349, 438, 602, 273);
    lbItensNaoAlterados->setFont(listagem);
    lbItensNaoAlterados->setAlturaItem(11);
    lbItensNaoAlterados->hide();
}

void TFormPrincipal::conectaHandlers() {
    // All handlers go through conectaProtegido, the same wrapper the login window uses for its
    // buttons.
    conectaProtegido(btConexao, &QToolButton::clicked, this, &TFormPrincipal::btConexaoClick);
    conectaProtegido(btMedicamentos, &QToolButton::clicked, this,
                     &TFormPrincipal::btMedicamentosClick);
    conectaProtegido(btFinalizar, &QToolButton::clicked, this, &TFormPrincipal::btFinalizarClick);
    conectaProtegido(FlatPanel5, &TFlatPanel::clicked, this, &TFormPrincipal::FlatPanel5Click);
    conectaProtegido(FlatSpeedButton1, &QToolButton::clicked, this,
                     &TFormPrincipal::FlatSpeedButton1Click);
    conectaProtegido(btValidar, &QToolButton::clicked, this, &TFormPrincipal::btValidarClick);
    conectaProtegido(btProcessaMed, &QToolButton::clicked, this,
                     &TFormPrincipal::btProcessaMedClick);
    conectaProtegido(btImprimeAlterados, &QToolButton::clicked, this,
                     &TFormPrincipal::btImprimeAlteradosClick);
    conectaProtegido(btMedNaoAlterados, &QToolButton::clicked, this,
                     &TFormPrincipal::btMedNaoAlteradosClick);
    conectaProtegido(btMatNaoAlterados, &QToolButton::clicked, this,
                     &TFormPrincipal::btMatNaoAlteradosClick);
    conectaProtegido(btDesfazer, &QToolButton::clicked, this, &TFormPrincipal::btDesfazerClick);
    conectaProtegido(btParar, &QToolButton::clicked, this, &TFormPrincipal::btPararClick);
}

void TFormPrincipal::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Only the bars follow the window; the work area is laid out by step 2.
    FlatPanel1->setGeometry(0, 0, width(), alturaTitulo);
    FlatPanel5->setGeometry(width() - larguraFechar, 0, larguraFechar, alturaTitulo);
    pnRodape->setGeometry(0, height() - alturaRodape, width(), alturaRodape);
    lbAndamento->setGeometry((width() - larguraAndamento) / 2, 0, larguraAndamento, alturaRodape);
    // The undo controls keep to the footer's right end, the script's name between the run's
    // progress and the button.
    btParar->move(lbAndamento->x() - btParar->width() - 8, btParar->y());
    btDesfazer->move(pnRodape->width() - btDesfazer->width() - 8, btDesfazer->y());
    // For an undo button B px wide: fimRotulo = 1262 - B - 16. The label starts at the larger of
    // 848 (840 + 8) and fimRotulo - 520, so it never covers the progress text and is at most 520
    // px wide. Its width is clamped at 0 when the window is too narrow.
    const int fimRotulo = btDesfazer->x() - 8;
    const int inicioRotulo =
        std::max(lbAndamento->geometry().right() + 8, fimRotulo - larguraMaximaDesfazer);
    lbDesfazer->setGeometry(inicioRotulo, 0, std::max(0, fimRotulo - inicioRotulo), alturaRodape);
    // The held text is applied again so the label shows it at its new width.
    mostraDesfazer(textoDesfazer_);
}

void TFormPrincipal::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimising.
    // Only the first show requested by the program runs FormShow, and the flag keeps it to once.
    if (!formShowFeito_ && !e->spontaneous()) {
        formShowFeito_ = true;
        executaProtegido([this] { FormShow(); });
    }
}

TFormConexao* TFormPrincipal::formConexao() {
    // The login window is recreated on demand if the global was cleared, with this window as
    // parent and sharing its session.
    if (!FormConexao)
        FormConexao = new TFormConexao(ConexaoZeos, this);
    return FormConexao;
}

void TFormPrincipal::FormShow() {
    // The widgets hidden here stay hidden until the step buttons bring them back: 1 the status
    // fields and gauge, 2 the work area, grid and listing.
    pnMenu1->hide();
    pnMenu2->hide();
    pnProcessar->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{lbConexao, lbEmpresa, lbUsuario, edConexao,
                                                      edEmpresa, edUsuario, pbProgresso})
        w->hide();
    btValidar->setEnabled(false);
    dgProdutos->hide();
    lbItensAlterados->hide();
    // setFocus works despite the panel's ClickFocus policy, so the first Tab starts from step 1.
    pnConexao->setFocus(Qt::OtherFocusReason);
}

void TFormPrincipal::btConexaoClick() {
    // The step button is recoloured before the login window opens.
    btConexao->setCor(corDelphi(14805739));
    // exec blocks in the dialog's own modal loop until it closes. Its handlers set ResultadoLogin
    // to 1 on "Entrar" and to 0 on "Cancelar" or any other rejection.
    formConexao()->exec();
    if (ResultadoLogin != 1)
        return;

    // Step 1 is disabled after a successful login, so the login cannot be repeated in this
    // session.
    btConexao->setEnabled(false);
    pnProcessar->setEnabled(true);
    pnFinalizar->setEnabled(true);
    lbConexao->hide();
    lbEmpresa->hide();
    lbUsuario->hide();
    edConexao->show();
    edEmpresa->show();
    edUsuario->show();
    edConexao->setText("Conectado");
    // A clinic without a company name, or a user row without a name, still logs in: an error
    // here would leave step 1 half done and the gauge hidden for the whole session.
    edEmpresa->setText(paraQString(
        formConexao()->qyParametros.fieldByName(db::coluna::PARAMEempresa).asStringOrEmpty()));
    edUsuario->setText(paraQString(
        formConexao()->qyUsuarios.fieldByName(db::coluna::USUARInome).asStringOrEmpty()));
    pbProgresso->show();
    // Runs of earlier sessions can be undone as soon as there is a session to undo them on.
    atualizaDesfazer();
}

// The :: is needed: inside the class, an unqualified FormataTexto would find this member and call
// itself.
std::string TFormPrincipal::FormataTexto(const std::string& texto) {
    return ::FormataTexto(texto);
}

void TFormPrincipal::btMedicamentosClick() {
    // At the design size 1262x756: pnMenu1 becomes 556 tall, the grid 602x278 (W - 660, 378 -
    // 100), and the listing starts at y 438 with height 273. These match the constructor's
    // geometry, and a maximised window scales from there.
    const int H = height();
    const int W = width();
    const int H2 = H / 2;
    pnMenu1->show();
    pnMenu2->show();
    pnMenu1->resize(pnMenu1->width(), H - 200);
    dgProdutos->show();
    dgProdutos->resize(W - 660, H2 - 100);
    dgProdutos->setCor(corDelphi(corFundoPrincipal));
    lbItensAlterados->show();
    lbItensAlterados->setGeometry(lbItensAlterados->x(), H2 + 60, W - 660, H2 - 105);
}

void TFormPrincipal::btFinalizarClick() {
    // Quitting ends app.exec() in executaCodrex, which then destroys this window.
    QCoreApplication::quit();
}

void TFormPrincipal::FlatPanel5Click() {
    // During a long action the close mark asks what "Parar" asks; the program ends once the
    // action has stopped and said how far it got.
    if (emAcaoLonga()) {
        if (perguntaParar())
            fecharAoTerminar_ = true;
        return;
    }
    // With no long action running, the close mark ends the program at once, like step 3.
    QCoreApplication::quit();
}
