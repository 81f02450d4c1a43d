/*
 * Shows error text in a modal Qt message box or, while capture is on, appends it to a file-level
 * list instead. executaProtegido runs an action and sends any escaping exception through mostra,
 * so the action's exception stops at that call.
 */
#include "widgets/CaixaErro.h"

#include "widgets/Texto.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace {
bool capturando_ = false;
std::vector<std::string> capturados_;
} // namespace

void CaixaErro::mostra(const std::string& texto) {
    // Turning capture off keeps the recorded texts; only limpar empties the list.
    if (capturando_) {
        capturados_.push_back(texto);
        return;
    }
    mostraCaixaSimples(true, "CaixaErro", texto);
}

void mostraCaixaSimples(bool erro, const char* nomeObjeto, const std::string& texto) {
    QMessageBox caixa(erro ? QMessageBox::Critical : QMessageBox::NoIcon,
                      QApplication::applicationDisplayName(), paraQString(texto), QMessageBox::Ok,
                      QApplication::activeWindow());
    caixa.setObjectName(nomeObjeto);
    caixa.exec();
}

void CaixaErro::capturar(bool ligado) {
    capturando_ = ligado;
}
bool CaixaErro::capturando() {
    return capturando_;
}
const std::vector<std::string>& CaixaErro::capturados() {
    return capturados_;
}
void CaixaErro::limpar() {
    capturados_.clear();
}

void executaProtegido(const std::function<void()>& acao) {
    try {
        acao();
    } catch (const std::exception& e) {
        CaixaErro::mostra(e.what());
    } catch (...) {
        // Exceptions not derived from std::exception have no what(), so a fixed text is shown.
        CaixaErro::mostra("Erro desconhecido");
    }
}
