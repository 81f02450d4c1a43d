/*
 * Shows a modal list of recorded runs, one row per ExecucaoGravada in the order given, and returns
 * the position of the one the user picks. Colunas turns a run into the six texts of its row, with
 * dates rewritten to day/month/year; the constructor fills the tree with those rows and selects
 * the first. Escolhe opens the dialog and maps the chosen row back to its index in the input
 * vector. When programarEscolha has scheduled a value, Escolhe returns it instead without showing
 * anything, and that value is used once.
 */
#include "UnDesfazer/TFormDesfazer.h"

#include "widgets/FlatWidgets.h"
#include "widgets/Texto.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// This is empty unless a test scheduled a choice. Being static, it is shared by every call of
// Escolhe.
std::optional<int> TFormDesfazer::programada_;

namespace {

// Expects a 19-character stamp laid out as YYYY-MM-DD plus the time, and reorders the date to
// DD/MM/YYYY, keeping everything from position 10 (the separator and the time) as is. Any other
// length, empty included, is shown untouched.
QString dataBr(const std::string& iso) {
    const QString q = QString::fromStdString(iso);
    if (q.size() != 19)
        return q;
    return q.mid(8, 2) + "/" + q.mid(5, 2) + "/" + q.left(4) + q.mid(10);
}

} // namespace

QStringList TFormDesfazer::Colunas(const ExecucaoGravada& e) {
    QString situacao;
    // The cases are checked in this order: a run that did not finish is reported as such whatever
    // parada() says. Only finished runs are told apart as stopped or complete.
    if (!e.terminou)
        situacao = QString::fromUtf8("não terminou");
    else if (e.parada())
        situacao = QString::fromUtf8("parada em %1 de %2 itens").arg(e.itensFeitos).arg(e.itensTotal);
    else
        situacao = "completa";
    // A negative itensAlterados shows as "?". The undo date appears only for runs marked desfeita.
    return {dataBr(e.quando),
            e.tipo == TipoArquivo::Medicamento ? "Medicamentos" : "Materiais",
            e.avante ? QString::fromUtf8("anterior -> atual") : QString::fromUtf8("atual -> anterior"),
            e.itensAlterados >= 0 ? QString::number(e.itensAlterados) : QString("?"),
            situacao,
            e.desfeita ? QString::fromUtf8("desfeita em %1").arg(dataBr(e.desfeitaEm))
                       : QString::fromUtf8("não")};
}

TFormDesfazer::TFormDesfazer(const std::vector<ExecucaoGravada>& execucoes, QWidget* parent)
    : QDialog(parent) {
    setObjectName("FormDesfazer");
    setWindowTitle("Codrex");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    lbTitulo = new QLabel(QString::fromUtf8("Escolha a execução a desfazer (a mais recente no topo):"),
                          this);
    lbTitulo->setObjectName("lbTitulo");
    lbTitulo->setFont(QFont("Segoe UI", 11, QFont::Bold));
    layout->addWidget(lbTitulo);

    lvExecucoes = new QTreeWidget(this);
    lvExecucoes->setObjectName("lvExecucoes");
    lvExecucoes->setRootIsDecorated(false);
    lvExecucoes->setAlternatingRowColors(true);
    lvExecucoes->setHeaderLabels({"Data e hora", "Tipo", "Sentido", "Itens alterados",
                                  QString::fromUtf8("Situação"), "Desfeita"});
    // Rows are appended in the vector's order and sorting stays off, so a row's index equals its
    // run's position in execucoes, which Escolhe relies on.
    for (const ExecucaoGravada& e : execucoes) {
        auto* item = new QTreeWidgetItem(lvExecucoes, Colunas(e));
        const QString caminho = QString::fromStdString(e.caminho);
        item->setToolTip(0, QDir::toNativeSeparators(caminho));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    lvExecucoes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvExecucoes->header()->setStretchLastSection(true);
    // Selecting the first row lets the undo button work without a click in the list; an empty list
    // leaves nothing selected.
    if (lvExecucoes->topLevelItemCount() > 0)
        lvExecucoes->setCurrentItem(lvExecucoes->topLevelItem(0));
    layout->addWidget(lvExecucoes);

    auto* botoes = new QHBoxLayout;
    btCancelar = new TFlatButton("&Cancelar", this);
    btCancelar->setObjectName("btCancelar");
    btDesfazerExecucao = new TFlatButton(QString::fromUtf8("&Desfazer a execução escolhida"), this);
    btDesfazerExecucao->setObjectName("btDesfazerExecucao");
    for (QPushButton* b : {btCancelar, btDesfazerExecucao})
        b->setMinimumHeight(36);
    botoes->addWidget(btCancelar);
    botoes->addStretch();
    botoes->addWidget(btDesfazerExecucao);
    layout->addLayout(botoes);
    connect(btCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btDesfazerExecucao, &QPushButton::clicked, this, [this] {
        // With no current row the click does nothing and the dialog stays open.
        if (lvExecucoes->currentItem())
            accept();
    });
    // This accepts without checking for a row, but Escolhe still checks for a current item after
    // exec.
    connect(lvExecucoes, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    resize(820, 360);
}

int TFormDesfazer::Escolhe(const std::vector<ExecucaoGravada>& execucoes, QWidget* parent) {
    // A scheduled choice is consumed, reset before returning, so only the next call gets it and
    // later calls show the dialog again.
    if (programada_) {
        const int p = *programada_;
        programada_.reset();
        return p;
    }
    TFormDesfazer dlg(execucoes, parent);
    // The result is -1 for Cancelar, closing the window, or no current row; otherwise it is the
    // row's top-level index.
    if (dlg.exec() != QDialog::Accepted || !dlg.lvExecucoes->currentItem())
        return -1;
    return dlg.lvExecucoes->indexOfTopLevelItem(dlg.lvExecucoes->currentItem());
}

void TFormDesfazer::programarEscolha(int posicao) {
    // Any int is stored as given, -1 included, and Escolhe returns it without checking it against
    // a list.
    programada_ = posicao;
}

void TFormDesfazer::limparEscolha() {
    programada_.reset();
}
