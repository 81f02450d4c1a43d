#pragma once
// The file-open dialog of the folder button (OpenDialog1). It lives as long as the window, so
// it opens again on the file chosen last. Every file is listed, and a name typed for a file
// that does not exist is accepted: opening it is what reports the problem.
#include <QFileDialog>
#include <QString>
#include <cstddef>
#include <optional>

class DialogoArquivo : public QFileDialog {
    Q_OBJECT
public:
    explicit DialogoArquivo(QWidget* parent = nullptr);

    // Shows the dialog modally: the chosen path, or nothing when the user cancelled.
    std::optional<QString> executa();
    // The path chosen last, empty until something was chosen.
    QString ultimoArquivo() const { return ultimo_; }

    // For flow tests: while answers are queued, executa() shows nothing and returns the next
    // one (a path, or nothing for a cancel), remembering a path as if it had been chosen.
    static void programarProximo(std::optional<QString> caminho);
    static std::size_t pendentes();
    static void limparProgramados();

public slots:
    void done(int resultado) override;

private:
    void fechaCompletador();
    QString ultimo_;
};
