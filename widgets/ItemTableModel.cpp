/*
 * Adapts an ItemTable to Qt's table model without copying: counts, cells, alignments, titles and
 * widths are read from the table on each call. setTabela installs two callbacks on the table, one
 * that resets the model whenever the data change and one that forwards the table's current row as
 * atualMudou. solta clears both when the table is switched and in the destructor, so the table is
 * not left holding callbacks into this model.
 */
#include "widgets/ItemTableModel.h"

#include "widgets/Texto.h"

ItemTableModel::ItemTableModel(QObject* parent) : QAbstractTableModel(parent) {}

ItemTableModel::~ItemTableModel() {
    solta();
}

void ItemTableModel::solta() {
    // The table outlives us in the window; it must not call into a dead model.
    if (tabela_) {
        // Cleared rather than left in place, because both lambdas capture this.
        tabela_->aoMudarDados = nullptr;
        tabela_->aoMudarAtual = nullptr;
    }
}

void ItemTableModel::setTabela(ItemTable* tabela) {
    // The reset brackets the switch, so views drop every index of the old table before tabela_
    // changes.
    beginResetModel();
    solta();
    tabela_ = tabela;
    if (tabela_) {
        // Any data change is reported as a full reset, so views re-read the counts and every
        // visible cell.
        tabela_->aoMudarDados = [this] {
            beginResetModel();
            endResetModel();
        };
        tabela_->aoMudarAtual = [this](std::size_t linha) {
            // The table's row index is narrowed to int, Qt's row type.
            emit atualMudou(static_cast<int>(linha));
        };
    }
    endResetModel();
}

int ItemTableModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: no rows under any valid parent, and none without a table.
    if (parent.isValid() || !tabela_)
        return 0;
    return static_cast<int>(tabela_->recordCount());
}

int ItemTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !tabela_)
        return 0;
    return static_cast<int>(tabela_->campos().size());
}

QVariant ItemTableModel::data(const QModelIndex& index, int role) const {
    // Indexes are checked against the current counts, so an index outside them yields an empty
    // value instead of a read from the table.
    if (!tabela_ || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return paraQString(tabela_->valor(static_cast<std::size_t>(index.row()), index.column()));
    if (role == Qt::TextAlignmentRole) {
        // Every alignment keeps the text vertically centred; only the horizontal part follows the
        // column.
        switch (tabela_->campos()[static_cast<std::size_t>(index.column())].alinhamento) {
        case Alinhamento::Centro:
            return QVariant(Qt::AlignCenter);
        case Alinhamento::Direita:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case Alinhamento::Esquerda:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

QVariant ItemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and out-of-range sections fall back to Qt's default header data.
    if (orientation != Qt::Horizontal || !tabela_ || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return paraQString(tabela_->campos()[static_cast<std::size_t>(section)].nome);
    return {};
}

int ItemTableModel::largura(int coluna) const {
    // Returns 0 for a missing table or a column out of range.
    if (!tabela_ || coluna < 0 || coluna >= columnCount())
        return 0;
    return tabela_->campos()[static_cast<std::size_t>(coluna)].largura;
}
