#include "Codrex/TApplication.h"

#include "core/base/config.h"
#include "UnPrincipal/globals.h"
#include "Codrex/versao.h"
#include "UnConexao/TFormConexao.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "widgets/CaixaErro.h"
#include "widgets/FlatWidgets.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Only the name: an explicit display name would be appended by Qt to every window title,
    // and the message dialog's title must read just "Clovia". The plain boxes still show
    // "Codrex", since the display name falls back to this one.
    setApplicationName("Codrex");
    setApplicationVersion(CODREX_VERSAO);
    setWindowIcon(iconeCodrex());
    if (carregaTraducaoQt(traducaoQt_))
        installTranslator(&traducaoQt_);
    // Dates and month names of Qt's dialogs (the file list) follow the same language.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

bool carregaTraducaoQt(QTranslator& traducao) {
    // Always Brazilian Portuguese, whatever the session's locale: every other text of the
    // program is, and a dialog half in English would stand out.
    return traducao.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QIcon iconeCodrex() {
    // The pictures live in the widgets' static library, which the linker would drop unasked.
    Q_INIT_RESOURCE(codrex);
    QIcon icone;
    for (int lado : {16, 22, 24, 32, 48, 64, 128, 256})
        icone.addFile(QString(":/icones/codrex-%1.png").arg(lado), QSize(lado, lado));
    return icone;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        CaixaErro::mostra(e.what());
    } catch (...) {
        CaixaErro::mostra("Erro desconhecido");
    }
    return false;
}

void registraSubstituicoesDeFonte() {
    QFont::insertSubstitution("Lucida Console", "DejaVu Sans Mono");
    QFont::insertSubstitutions("Segoe UI Light", {"Segoe UI", "DejaVu Sans", "Liberation Sans"});
    QFont::insertSubstitutions("Segoe UI", {"DejaVu Sans", "Liberation Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    // No symbol font stands in for Wingdings 2; the close panel draws its own mark instead.
}

bool temTela() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const char* plataforma = std::getenv("QT_QPA_PLATFORM");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    auto vazio = [](const char* s) { return !s || !*s; };
    if (vazio(plataforma) && vazio(x11) && vazio(wayland)) {
        std::fputs("Codrex: nenhuma tela gráfica disponível (DISPLAY e "
                   "WAYLAND_DISPLAY vazios).\nExecute-o numa sessão gráfica, "
                   "ou sob xvfb-run.\n",
                   stderr);
        return false;
    }
#endif
    return true;
}

int executaCodrex(int argc, char** argv) {
    if (!temTela())
        return 1;
    // Before any window exists, exactly once per run.
    carregaConfiguracao(caminhoConfiguracao());

    TApplication app(argc, argv);
    registraSubstituicoesDeFonte();
    TFlatHint::instala();

    auto principal = std::make_unique<TFormPrincipal>();
    FormPrincipal = principal.get();
    // Without a window manager (a bare X server, a kiosk session) "maximised" is only a
    // request nobody honours; start with the screen's whole work area so the window fills it.
    if (QScreen* tela = QGuiApplication::primaryScreen())
        principal->setGeometry(tela->availableGeometry());
    principal->showMaximized();
    FormConexao = new TFormConexao(principal->ConexaoZeos, principal.get());

    const int r = app.exec();
    principal.reset();
    return r;
}
