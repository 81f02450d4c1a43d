#pragma once
// The grid's view of an item table (the data source of dgProdutos). No copies of the items:
// cells are read from the table when painted, so a 100,000-line file costs nothing here.
#include "core/arquivo/itemtable.h"

#include <QAbstractTableModel>

class ItemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ItemTableModel(QObject* parent = nullptr);
    ~ItemTableModel() override;

    // Switches to another table (or none); the views are reset.
    void setTabela(ItemTable* tabela);
    ItemTable* tabela() const { return tabela_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Column width in pixels the table asks for.
    int largura(int coluna) const;

signals:
    void atualMudou(int linha);

private:
    void solta();
    ItemTable* tabela_ = nullptr;
};
