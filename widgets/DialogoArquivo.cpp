#include "widgets/DialogoArquivo.h"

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
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList escolhidos = selectedFiles();
    if (escolhidos.isEmpty() || escolhidos.first().isEmpty())
        return std::nullopt;
    ultimo_ = escolhidos.first();
    return ultimo_;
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
