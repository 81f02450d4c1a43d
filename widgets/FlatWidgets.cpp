/*
 * Implements the flat controls. Each setter stores its value and then restyles or repaints, so a
 * widget's look follows its last call. TFlatPanel keeps its caption in a child label that covers
 * the whole panel and lets mouse events pass through, so the panel itself receives the press and
 * release that produce clicked(). TEvDBGrid3D scrolls by whole rows and realigns its row header
 * after every scroll or geometry change. TFlatHint sets the tool-tip palette for the whole
 * application once instala() is called.
 */
#include "widgets/FlatWidgets.h"

#include "widgets/Cores.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

TFlatPanel::TFlatPanel(QWidget* parent) : QFrame(parent), rotulo_(new QLabel(this)) {
    // The label covers the whole panel, so without this it would swallow the press and release
    // that the panel turns into clicked().
    rotulo_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rotulo_->setAlignment(Qt::AlignCenter);
    // The label stays hidden until setCaption gives it text, so a panel without a caption draws no
    // label.
    rotulo_->hide();
}

void TFlatPanel::setCor(const QColor& cor) {
    cor_ = cor;
    pintaFundo(this, cor);
}

void TFlatPanel::setCaption(const QString& texto, Qt::Alignment alinhamento) {
    rotulo_->setText(texto);
    // Only the horizontal part comes from the caller and vertical centring is always added:
    // AlignLeft, for example, becomes AlignLeft | AlignVCenter.
    rotulo_->setAlignment(alinhamento | Qt::AlignVCenter);
    rotulo_->setVisible(!texto.isEmpty());
    // The label is sized here as well as in resizeEvent, so a caption set after the last resize
    // still spans the current rect.
    rotulo_->setGeometry(rect());
}

QString TFlatPanel::caption() const {
    return rotulo_->text();
}

void TFlatPanel::setCorTexto(const QColor& cor) {
    QPalette p = rotulo_->palette();
    p.setColor(QPalette::WindowText, cor);
    rotulo_->setPalette(p);
}

void TFlatPanel::setFonteCaption(const QFont& fonte) {
    rotulo_->setFont(fonte);
}

void TFlatPanel::mousePressEvent(QMouseEvent* e) {
    // Records that the left button went down on this panel; a release with no matching press, or
    // with another button, never counts.
    pressionado_ = e->button() == Qt::LeftButton;
    QFrame::mousePressEvent(e);
}

void TFlatPanel::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs the recorded press, the left button and a release point still inside the
    // panel, so dragging out before letting go cancels it.
    const bool clique =
        pressionado_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // The flag is cleared before the base handler and the signal run, so the next click always
    // starts fresh.
    pressionado_ = false;
    QFrame::mouseReleaseEvent(e);
    // A disabled panel takes the click without emitting anything.
    if (clique && isEnabled())
        emit clicked();
}

void TFlatPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    rotulo_->setGeometry(rect());
}

TEvPanel::TEvPanel(QWidget* parent) : QFrame(parent) {}

void TEvPanel::setCor(const QColor& cor) {
    cor_ = cor;
    update();
}

void TEvPanel::setBorda(const QColor& cor, int largura) {
    corBorda_ = cor;
    larguraBorda_ = largura;
    update();
}

void TEvPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A valid gradient colour takes precedence: cor_ at the top fading to gradiente_ at the
    // bottom. Otherwise the panel is filled with cor_, and with neither colour set nothing is
    // filled here.
    if (gradiente_.isValid()) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, cor_);
        g.setColorAt(1, gradiente_);
        p.fillRect(rect(), g);
    } else if (cor_.isValid()) {
        p.fillRect(rect(), cor_);
    }
    if (larguraBorda_ > 0) {
        QPen caneta(corBorda_, larguraBorda_);
        caneta.setJoinStyle(Qt::MiterJoin);
        p.setPen(caneta);
        // The pen is centred on the path, so the rectangle is inset by half the width to keep the
        // stroke inside the widget, and odd widths lose one more pixel on the right and bottom.
        // Width 3 gives adjusted(1, 1, -2, -2), and width 2 gives adjusted(1, 1, -1, -1).
        const int m = larguraBorda_ / 2;
        p.drawRect(rect().adjusted(m, m, -m - (larguraBorda_ % 2), -m - (larguraBorda_ % 2)));
    }
}

TFlatEdit::TFlatEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // With the native frame off, the style sheet's 1-pixel border is the only edge; the read-only
    // and focus rules change only the background and the border colour.
    setStyleSheet("QLineEdit { background: white; border: 1px solid #7f9db9; padding: 1px 3px; }"
                  "QLineEdit:read-only { background: #f4f4f4; }"
                  "QLineEdit:focus { border: 1px solid #0078d7; }");
}

TFlatSpeedButton::TFlatSpeedButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    aplicaEstilo();
}

void TFlatSpeedButton::setCor(const QColor& cor) {
    cor_ = cor;
    aplicaEstilo();
}

void TFlatSpeedButton::setCorTexto(const QColor& cor) {
    corTexto_ = cor;
    aplicaEstilo();
}

void TFlatSpeedButton::aplicaEstilo() {
    // An invalid QColor, the default, falls back to a light grey face and black text, so the
    // button has a look before any setter runs.
    const QString fundo = cor_.isValid() ? cor_.name() : QStringLiteral("#f0f0f0");
    const QString texto = corTexto_.isValid() ? corTexto_.name() : QStringLiteral("black");
    // The whole sheet is rebuilt on every colour change because both colours sit in the same rule.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid "
                                 "#8fa8c0; }"
                                 "QToolButton:hover { border: 1px solid #0078d7; }"
                                 "QToolButton:pressed { background: #cde4f7; }"
                                 "QToolButton:disabled { color: #8a8a8a; }")
                      .arg(fundo, texto));
}

TFlatButton::TFlatButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TFlatButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    // The style paints the button first, and the extra mark is drawn on top only while the button
    // has focus.
    if (!hasFocus())
        return;
    // A dark frame just inside the edge and a dotted line around the caption, as the old
    // dialogs drew it: seen at a glance on the light face, whatever the style.
    QPainter p(this);
    p.setPen(QPen(corFoco(), 2));
    // A 2-pixel pen centred on a rectangle inset by 2 covers the band from 1 to 3 pixels inside
    // the edge.
    p.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    p.setPen(QPen(corFoco(), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(5, 5, -6, -6));
}

TFlatMemo::TFlatMemo(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A path or a code list without blanks still breaks inside the box, never past its edge.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Without scroll bars, text that does not fit the box is cut off rather than scrolled.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with NoFocus, the text can be neither selected nor given a cursor.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
}

void TFlatMemo::setAlinhamento(Qt::Alignment a) {
    // Stored so that adicionaLinha can apply it again after adding a block.
    alinhamento_ = a;
    QTextCursor c(document());
    // Selecting the whole document and merging the format sets the alignment of every block, not
    // just the block under the cursor.
    c.select(QTextCursor::Document);
    QTextBlockFormat f = c.blockFormat();
    f.setAlignment(a);
    c.mergeBlockFormat(f);
}

Qt::Alignment TFlatMemo::alinhamento() const {
    // Only the first block is read, and the vertical bits are masked off, leaving the horizontal
    // alignment alone.
    return document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
}

void TFlatMemo::adicionaLinha(const QString& linha) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // The first line goes into the empty block every document starts with, and later lines each
    // open a new block, so there is no blank first line.
    if (!vazio_)
        c.insertBlock();
    vazio_ = false;
    c.insertText(linha);
    // The alignment is reapplied to the whole document after each line so the new block gets it
    // too.
    setAlinhamento(alinhamento_);
}

void TFlatMemo::setCores(const QColor& fundo, const QColor& texto) {
    QPalette p = palette();
    p.setColor(QPalette::Base, fundo);
    p.setColor(QPalette::Text, texto);
    setPalette(p);
    // The viewport must fill itself for the Base colour to show behind the text.
    viewport()->setAutoFillBackground(true);
}

TEvLabel3D::TEvLabel3D(QWidget* parent) : QLabel(parent) {
    // Auto-fill paints the Window colour behind the text, including in the raised mode, where
    // paintEvent draws only the text.
    setAutoFillBackground(true);
}

void TEvLabel3D::setCores(const QColor& fundo, const QColor& texto) {
    QPalette p = palette();
    p.setColor(QPalette::Window, fundo);
    p.setColor(QPalette::WindowText, texto);
    setPalette(p);
}

void TEvLabel3D::paintEvent(QPaintEvent* e) {
    if (plano_) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    // The shadow is drawn first: the same text one pixel right and down, in the text colour at 40
    // % of its brightness (darker(250)). The real text is then drawn over it in place.
    p.setPen(palette().color(QPalette::WindowText).darker(250));
    p.drawText(rect().translated(1, 1), static_cast<int>(alignment()), text());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), static_cast<int>(alignment()), text());
}

TEvFrameLabel::TEvFrameLabel(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(0);
}

TEvCheckBox::TEvCheckBox(QWidget* parent) : QCheckBox(parent) {}

TEvDBGrid3D::TEvDBGrid3D(QWidget* parent) : QTableView(parent) {
    setAlternatingRowColors(true);
    // One whole row is selected at a time, and with no edit triggers the grid only displays and
    // follows records.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows, as a data grid scrolls (some styles scroll by pixels); see alinhaTopo().
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Every row is a fixed 20 pixels, so the header needs no per-row size measurement.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setMinimumWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
}

void TEvDBGrid3D::setCor(const QColor& cor) {
    cor_ = cor;
    QPalette p = palette();
    p.setColor(QPalette::Base, cor);
    // Alternate rows use the same colour made 12 % lighter.
    p.setColor(QPalette::AlternateBase, cor.lighter(112));
    setPalette(p);
}

void TEvDBGrid3D::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // A scroll can leave the header at a pixel offset that cuts the top row, so the correction
    // runs after every scroll.
    alinhaTopo();
}

void TEvDBGrid3D::updateGeometries() {
    QTableView::updateGeometries();
    // A relayout can change the scroll range and the header offset, so the correction runs here
    // too.
    alinhaTopo();
}

void TEvDBGrid3D::alinhaTopo() {
    // At the end of its range the table aligns the last row with the bottom edge, and the
    // row at the top, under the titles, is cut: a grid that followed a walk to its last
    // record would end showing half a row there. Start the last page with a whole row
    // instead; the rows of that page all fit, so the last one stays in sight.
    QScrollBar* barra = verticalScrollBar();
    QHeaderView* linhas = verticalHeader();
    // The correction runs only in per-item mode, where the bar value counts rows. It also needs
    // something to scroll, the bar at its end and a value that is a valid row index.
    if (verticalScrollMode() != ScrollPerItem || barra->maximum() <= 0 ||
        barra->value() != barra->maximum() || barra->value() >= linhas->count())
        return;
    // The pixel position of the row the bar points at; with 20-pixel rows and the bar at 40, that
    // is 800.
    const int topo = linhas->sectionPosition(linhas->logicalIndex(barra->value()));
    // Returning when the offset is already aligned keeps repeated scroll and geometry calls from
    // repainting for nothing.
    if (linhas->offset() == topo)
        return;
    linhas->setOffset(topo);
    // setOffset moves only the header, so the cells are repainted to match it.
    viewport()->update();
}

void TEvDBGrid3D::mostraLinha(int linha) {
    // A missing model or an out-of-range row is ignored.
    if (!model() || linha < 0 || linha >= model()->rowCount())
        return;
    // Keeps the current column, or uses column 0 when there is no current index (column -1).
    const QModelIndex i = model()->index(linha, qMax(0, currentIndex().column()));
    // Going through the selection model without setFocus leaves the keyboard focus where it is
    // while still selecting the whole row.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    scrollTo(i);
}

void TEvDBGrid3D::setLarguraColuna(int coluna, int largura) {
    // The title's size hint is a floor: a design width of 40 for a title that needs 55 gives 55.
    setColumnWidth(coluna, qMax(largura, horizontalHeader()->sectionSizeHint(coluna)));
}

void TFlatHint::instala() {
    QPalette p = QToolTip::palette();
    // Pale yellow background with black text for every tool tip in the application.
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(p);
}
