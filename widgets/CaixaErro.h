#pragma once
// The standard error box, and the guard every handler runs inside. Qt must not be unwound by
// an exception, so anything a handler throws stops at the guard, is shown, and the window
// takes input again with whatever the action had already changed left as it is.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class CaixaErro {
public:
    // texto: the error's text as thrown (Windows-1252). Critical icon, one OK button.
    static void mostra(const std::string& texto);

    // For flow tests: while capturing, mostra() records the text instead of opening a box.
    static void capturar(bool ligado);
    static bool capturando();
    static const std::vector<std::string>& capturados();
    static void limpar();
};

// A platform message box with one OK button and the application's name as its title, shown
// modally over the active window; erro picks the critical icon, otherwise none. Both the
// error box and the login's network failure message are this box.
void mostraCaixaSimples(bool erro, const char* nomeObjeto, const std::string& texto);

// Runs acao; an exception that escapes it is shown in the error box and goes no further.
void executaProtegido(const std::function<void()>& acao);

// connect() of a signal to a handler taking nothing, run inside the guard.
template <class Emissor, class Sinal, class Janela>
QMetaObject::Connection conectaProtegido(Emissor* emissor, Sinal sinal, Janela* janela,
                                         void (Janela::*handler)()) {
    return QObject::connect(emissor, sinal, janela, [janela, handler] {
        executaProtegido([janela, handler] { (janela->*handler)(); });
    });
}
