#include "UnConexao/TFormConexao.h"

#include "UnConexao/conexao_globals.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/globals.h"
#include "core/base/cp1252.h"
#include "db/Schema.h"
#include "widgets/CaixaErro.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <exception>
#include <thread>

namespace {

bool capturando_ = false;
std::vector<std::string> capturadas_;

const char* const kFalhaConexao = "Falha na conexão da rede local, servidor não encontrado!";
const char* const kSenhaInvalida = " Senha Inválida";

} // namespace

void TFormConexao::MostraMensagem(const std::string& texto) {
    if (capturando_) {
        capturadas_.push_back(texto);
        return;
    }
    mostraCaixaSimples(false, "MensagemSimples", texto);
}

void TFormConexao::capturarMensagens(bool ligado) {
    capturando_ = ligado;
}
const std::vector<std::string>& TFormConexao::mensagensCapturadas() {
    return capturadas_;
}
void TFormConexao::limparMensagens() {
    capturadas_.clear();
}

// Connecting can take up to the session's connect timeout; it runs beside the event loop so
// the window keeps painting meanwhile. User input waits: the fields mean nothing before the
// users are read. The worker connects a session of its own, which this one then takes over,
// so nothing here ever touches the window's session from two threads.
void TFormConexao::conectaSemCongelar() {
    if (ConexaoZeos.connected())
        return;
    db::ConexaoZeos nova(ConexaoZeos.settings());
    std::exception_ptr erro;
    QEventLoop espera;
    std::thread t([&] {
        try {
            nova.connect();
        } catch (...) {
            erro = std::current_exception();
        }
        QMetaObject::invokeMethod(&espera, &QEventLoop::quit, Qt::QueuedConnection);
    });
    espera.exec(QEventLoop::ExcludeUserInputEvents);
    t.join();
    if (erro)
        std::rethrow_exception(erro);
    ConexaoZeos.assume(nova);
}

void TFormConexao::FormShow() {
    ConexaoZeos.setHostName(ServidorConfigurado);
    try {
        conectaSemCongelar();
        if (!isVisible())
            return;
        qyParametros.setSQL(std::string("SELECT * FROM ") + db::tabela::parametros);
        qyParametros.open();
        qyUsuarios.setSQL(std::string("SELECT * FROM ") + db::tabela::usuarios + " WHERE " +
                          db::coluna::USUARIativo + " <> 0");
        qyUsuarios.open();
        // Silent: on a second showing the focus may still sit in the password field, and
        // moving it from there is not the user leaving that field.
        devolveFoco(edNome, false);
    } catch (const std::exception&) {
        // Without the database there is nothing this program can do. The second line tells
        // whoever looks after the installation which server was tried.
        MostraMensagem(Cp1252(kFalhaConexao) +
                       "\nServidor: " + db::enderecoServidor(ConexaoZeos.settings()));
        close();
        QCoreApplication::quit();
    }
}

bool TFormConexao::localizaUsuario() {
    if (edNome->text().isEmpty())
        return false;
    // Every row fetched before searching, as the users table may be read lazily.
    qyUsuarios.last();
    qyUsuarios.first();
    edNome->setText(paraQString(TFormPrincipal::FormataTexto(deQString(edNome->text()))));
    if (!qyUsuarios.locate(db::coluna::USUARInome, deQString(edNome->text())))
        return false;
    SenhaUsuario = qyUsuarios.fieldByName(db::coluna::USUARIsenha).asString();
    return true;
}

bool TFormConexao::senhaConfere() {
    return deQString(edSenha->text()) == SenhaUsuario;
}

void TFormConexao::recusaSenha() {
    edSenha->setText(QString::fromUtf8(kSenhaInvalida));
}

void TFormConexao::edNomeExit() {
    if (edNome->text().isEmpty()) {
        // Leaving for "Cancelar" must stay possible without a name.
        if (QApplication::focusWidget() != btCancelaClovia)
            devolveFoco(edNome, true);
        return;
    }
    if (!localizaUsuario())
        devolveFoco(edNome, true);
}

void TFormConexao::edSenhaExit() {
    if (senhaConfere())
        return;
    recusaSenha();
    devolveFoco(edSenha, true);
}

void TFormConexao::btOKClick() {
    // The user and the password are checked again here: the name may have changed since it
    // was located, and the password field may never have been entered or left at all.
    if (!localizaUsuario()) {
        devolveFoco(edNome, false);
        return;
    }
    if (!senhaConfere()) {
        recusaSenha();
        devolveFoco(edSenha, false);
        return;
    }
    ResultadoLogin = 1;
    accept();
}

void TFormConexao::btCancelaCloviaClick() {
    ResultadoLogin = 0;
    reject();
}

void TFormConexao::reject() {
    ResultadoLogin = 0;
    QDialog::reject();
}

void TFormConexao::FormKeyPress(char& Key) {
    if (Key == '\r') {
        QWidget* atual = focusWidget();
        if (auto* botao = qobject_cast<QAbstractButton*>(atual)) {
            Key = 0;
            botao->click();
        } else if (qobject_cast<QLineEdit*>(atual)) {
            Key = 0;
            QWidget* const ordem[] = {edNome, edSenha, btOK, btCancelaClovia};
            const int n = static_cast<int>(std::size(ordem));
            for (int i = 0; i < n; ++i)
                if (ordem[i] == atual) {
                    ordem[(i + 1) % n]->setFocus(Qt::TabFocusReason);
                    break;
                }
        }
        return;
    }
    // Quotes would end the string literals of the statements the names end up in.
    if (Key == '\'' || Key == '"')
        Key = '.';
}

void TFormConexao::edNomeKeyPress(char& Key) {
    if (Key == ',')
        Key = '.';
}

void TFormConexao::edSenhaKeyPress(char& Key) {
    const auto c = static_cast<unsigned char>(Key);
    const bool passa =
        c == 8 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!passa)
        Key = 0;
}

void TFormConexao::devolveFoco(QWidget* campo, bool enfileirado) {
    auto devolve = [this, campo] {
        if (!isVisible())
            return;
        devolvendoFoco_ = true;
        campo->setFocus(Qt::OtherFocusReason);
        devolvendoFoco_ = false;
    };
    if (enfileirado)
        QMetaObject::invokeMethod(this, devolve, Qt::QueuedConnection);
    else
        devolve();
}

char TFormConexao::filtraCaractere(QObject* alvo, char Key) {
    FormKeyPress(Key);
    if (Key == 0)
        return 0;
    if (alvo == edNome)
        edNomeKeyPress(Key);
    else if (alvo == edSenha)
        edSenhaKeyPress(Key);
    return Key;
}

bool TFormConexao::filtraTecla(QObject* alvo, QKeyEvent* e) {
    // Focus moves and editing keys such as Delete type no character, so no filter sees
    // them. Escape does: the password filter would discard it and no button cancels this
    // window, so it changes nothing.
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    const QString texto = e->text();
    if (texto.size() != 1)
        return false;
    const char original = deQString(texto)[0];
    char Key = original;
    executaProtegido([&] { Key = filtraCaractere(alvo, Key); });
    if (Key == original)
        return false;
    if (Key != 0)
        if (auto* campo = qobject_cast<QLineEdit*>(alvo))
            campo->insert(paraQString(std::string(1, Key)));
    return true;
}

bool TFormConexao::filtraTextoComposto(QObject* alvo, QEvent* e) {
    // Accented letters made with dead keys or an input method arrive as committed text, not
    // as key presses; they go through the same filters.
    auto* im = static_cast<QInputMethodEvent*>(e);
    if (im->commitString().isEmpty() || !qobject_cast<QLineEdit*>(alvo))
        return false;
    const std::string recebido = deQString(im->commitString());
    std::string filtrado;
    for (char c : recebido) {
        if (static_cast<unsigned char>(c) < 32)
            continue;
        char Key = c;
        executaProtegido([&] { Key = filtraCaractere(alvo, Key); });
        if (Key != 0)
            filtrado += Key;
    }
    if (filtrado == recebido)
        return false;
    QInputMethodEvent trocado(im->preeditString(), im->attributes());
    trocado.setCommitString(paraQString(filtrado), im->replacementStart(), im->replacementLength());
    static_cast<QLineEdit*>(alvo)->removeEventFilter(this);
    QCoreApplication::sendEvent(alvo, &trocado);
    alvo->installEventFilter(this);
    return true;
}

bool TFormConexao::eventFilter(QObject* alvo, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
        return filtraTecla(alvo, static_cast<QKeyEvent*>(e));
    case QEvent::InputMethod:
        return filtraTextoComposto(alvo, e);
    case QEvent::FocusOut: {
        if (alvo != edNome && alvo != edSenha)
            break;
        const Qt::FocusReason motivo = static_cast<QFocusEvent*>(e)->reason();
        // Only a move to another control of this window is leaving the field; another window
        // coming up (a message box, the window closing) is not.
        if (devolvendoFoco_ || motivo == Qt::ActiveWindowFocusReason ||
            motivo == Qt::PopupFocusReason || !isVisible())
            break;
        if (alvo == edNome)
            executaProtegido([this] { edNomeExit(); });
        else
            executaProtegido([this] { edSenhaExit(); });
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(alvo, e);
}
