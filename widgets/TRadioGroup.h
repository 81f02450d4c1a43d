#pragma once
// A titled group of mutually exclusive choices, addressed by index like the old radio group:
// -1 means no item selected.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void setItems(const QStringList& itens);
    QStringList items() const;
    int itemIndex() const;
    void setItemIndex(int indice); // out of range clears the selection
    QRadioButton* botao(int indice) const;

signals:
    // Only for the user's clicks, not for setItemIndex.
    void clicked(int indice);

private:
    QButtonGroup* grupo_;
};
