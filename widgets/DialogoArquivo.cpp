#include "widgets/DialogoArquivo.h"

#include <QAbstractItemView>
#include <QCompleter>

#include <deque>

namespace {
std::deque<std::optional<QString>> programados_;
} // namespace

DialogoArquivo::DialogoArquivo(QWidget* parent) : QFileDialog(parent) {
    setObjectName("OpenDialog1");
    setAcceptMode(QFileDialog::AcceptOpen);
    // The user may type a name; a missing file is reported when it is read, with the reason.
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QString());
    setSizeGripEnabled(true);
}

std::optional<QString> DialogoArquivo::executa() {
    if (!programados_.empty()) {
        std::optional<QString> r = std::move(programados_.front());
        programados_.pop_front();
        if (r)
            ultimo_ = *r;
        return r;
    }
    if (!ultimo_.isEmpty())
        selectFile(ultimo_);
    const int resultado = exec();
    fechaCompletador();
    if (resultado != QDialog::Accepted)
        return std::nullopt;
    const QStringList escolhidos = selectedFiles();
    if (escolhidos.isEmpty() || escolhidos.first().isEmpty())
        return std::nullopt;
    ultimo_ = escolhidos.first();
    return ultimo_;
}

void DialogoArquivo::done(int resultado) {
    fechaCompletador();
    QFileDialog::done(resultado);
}

void DialogoArquivo::fechaCompletador() {
    // Enter in the name box closes the dialog while the list of matching names is still
    // up: that list is a window of its own and would outlive the dialog, taking the user's
    // next click (on "Validar Arquivo") just to close itself.
    for (QCompleter* c : findChildren<QCompleter*>())
        if (c->popup() && c->popup()->isVisible())
            c->popup()->hide();
}

void DialogoArquivo::programarProximo(std::optional<QString> caminho) {
    programados_.push_back(std::move(caminho));
}

std::size_t DialogoArquivo::pendentes() {
    return programados_.size();
}

void DialogoArquivo::limparProgramados() {
    programados_.clear();
}
