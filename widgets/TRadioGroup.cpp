/*
 * Wraps a titled group box of radio buttons in an exclusive button group whose ids are the item
 * indices. itemIndex and setItemIndex map straight onto button ids, and -1 means none is checked.
 * The group's idClicked is forwarded as clicked.
 */
#include "widgets/TRadioGroup.h"

#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), grupo_(new QButtonGroup(this)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 4, 8, 4);
    l->setSpacing(2);
    connect(grupo_, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

void TRadioGroup::setItems(const QStringList& itens) {
    for (QAbstractButton* b : grupo_->buttons()) {
        grupo_->removeButton(b);
        // Deleting the button also removes it from the layout, so setItems leaves only the new
        // items.
        delete b;
    }
    for (int i = 0; i < itens.size(); ++i) {
        auto* b = new QRadioButton(itens[i], this);
        // Each button is named after the group plus its index, so it must be called after the
        // group's own object name is set.
        b->setObjectName(objectName() + QString::number(i));
        grupo_->addButton(b, i);
        layout()->addWidget(b);
    }
}

QStringList TRadioGroup::items() const {
    QStringList r;
    for (QAbstractButton* b : grupo_->buttons())
        r << b->text();
    return r;
}

int TRadioGroup::itemIndex() const {
    return grupo_->checkedId();
}

void TRadioGroup::setItemIndex(int indice) {
    QAbstractButton* alvo = grupo_->button(indice);
    if (alvo) {
        alvo->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last checked button.
    if (QAbstractButton* marcado = grupo_->checkedButton()) {
        // Exclusivity is lifted only while the checked button is cleared, then restored.
        grupo_->setExclusive(false);
        marcado->setChecked(false);
        grupo_->setExclusive(true);
    }
}

QRadioButton* TRadioGroup::botao(int indice) const {
    return qobject_cast<QRadioButton*>(grupo_->button(indice));
}
