#pragma once
// The list of runs that can be undone: every undo script in the user's folder, newest first,
// with when it ran, what and which way, how many items it changed, whether it went to its
// end and whether it was already undone. The user picks one; the main window asks and
// applies it.
#include "core/desfazer/execucoes.h"

#include <QDialog>

#include <optional>
#include <vector>

class QTreeWidget;
class QPushButton;
class QLabel;

class TFormDesfazer : public QDialog {
    Q_OBJECT
public:
    explicit TFormDesfazer(const std::vector<ExecucaoGravada>& execucoes, QWidget* parent = nullptr);

    // Shows the list modally; the position of the chosen run, or -1.
    static int Escolhe(const std::vector<ExecucaoGravada>& execucoes, QWidget* parent);

    // For flow tests: the next Escolhe() shows nothing and returns this.
    static void programarEscolha(int posicao);
    static void limparEscolha();

    QLabel* lbTitulo;
    QTreeWidget* lvExecucoes;
    QPushButton* btCancelar;
    QPushButton* btDesfazerExecucao;

    // The texts of one row, as the list shows them.
    static QStringList Colunas(const ExecucaoGravada& e);

private:
    static std::optional<int> programada_;
};
