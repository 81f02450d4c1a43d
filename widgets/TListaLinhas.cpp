/*
 * Shows listing lines in a list view over a string model. Each line is turned from Windows-1252
 * bytes into Qt text on the way in, and back on the way out. A private delegate sizes and draws
 * every row. It uses the height stored by setAlturaItem, or the font height if that is larger, and
 * places tab-separated pieces at 150-pixel stops.
 */
#include "widgets/TListaLinhas.h"

#include "widgets/Texto.h"

#include <QPainter>
#include <algorithm>
#include <QStyledItemDelegate>

namespace {

// Fixed item height, and tabs expanded to stops of 150 pixels as the old list box did.
class DelegadoLinha : public QStyledItemDelegate {
public:
    DelegadoLinha(TListaLinhas* lista) : QStyledItemDelegate(lista), lista_(lista) {}
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const override {
        // The substitute for Lucida Console is taller at the same pixel size; a row of only
        // 11 pixels would cut the accents off capitals (ÁCIDO), so the row grows to the font.
        return QSize(QStyledItemDelegate::sizeHint(opt, i).width(),
                     std::max(lista_->alturaItem(), QFontMetrics(opt.font).height()));
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override {
        const QString texto = i.data().toString();
        if (opt.state & QStyle::State_Selected)
            p->fillRect(opt.rect, opt.palette.highlight());
        p->save();
        p->setFont(opt.font);
        p->setPen(opt.state & QStyle::State_Selected ? opt.palette.highlightedText().color()
                                                     : opt.palette.text().color());
        // The first piece starts one pixel in from the row's left edge.
        int x = opt.rect.left() + 1;
        const QStringList partes = texto.split(QLatin1Char('\t'));
        for (int k = 0; k < partes.size(); ++k) {
            if (k > 0)
                x = opt.rect.left() + ((x - opt.rect.left()) / 150 + 1) * 150;
            QRect r(x, opt.rect.top(), opt.rect.right() - x + 1, opt.rect.height());
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, partes[k]);
            // Advances by the drawn width, so the next tab stop is worked out from where this
            // piece's text ends.
            x += p->fontMetrics().horizontalAdvance(partes[k]);
        }
        p->restore();
    }

private:
    TListaLinhas* lista_;
};

} // namespace

TListaLinhas::TListaLinhas(QWidget* parent)
    : QListView(parent), modelo_(new QStringListModel(this)) {
    setModel(modelo_);
    // With uniform sizes the view can take one row's size hint for all rows, which keeps tens of
    // thousands of rows cheap.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new DelegadoLinha(this));
    // Batched mode lays the rows out 2000 at a time instead of all at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
}

void TListaLinhas::setLinhas(const std::vector<std::string>& linhas) {
    QStringList l;
    l.reserve(static_cast<qsizetype>(linhas.size()));
    for (const auto& s : linhas)
        l << paraQString(s);
    modelo_->setStringList(l);
}

std::vector<std::string> TListaLinhas::linhas() const {
    std::vector<std::string> r;
    const QStringList l = modelo_->stringList();
    r.reserve(static_cast<std::size_t>(l.size()));
    for (const auto& s : l)
        r.push_back(deQString(s));
    return r;
}

void TListaLinhas::adicionaLinha(const std::string& linha) {
    const int n = modelo_->rowCount();
    // Appends an empty row at the end, then fills it with the converted text.
    modelo_->insertRows(n, 1);
    modelo_->setData(modelo_->index(n), paraQString(linha));
}

void TListaLinhas::limpa() {
    modelo_->setStringList({});
}

int TListaLinhas::count() const {
    return modelo_->rowCount();
}

// An out-of-range index gives an invalid model index, whose data converts to an empty string.
std::string TListaLinhas::linha(int i) const {
    return deQString(modelo_->data(modelo_->index(i)).toString());
}

void TListaLinhas::setAlturaItem(int altura) {
    altura_ = altura;
    // Relayout is needed so the delegate's sizeHint is asked again with the new height.
    doItemsLayout();
}
