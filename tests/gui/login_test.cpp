#include "Codrex/TApplication.h"
#include "UnConexao/TFormConexao.h"
#include "UnConexao/conexao_globals.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/globals.h"
#include "apoio_modal.h"
#include "tests/support/testdb.h"
#include "widgets/CaixaErro.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/Texto.h"

#include <QInputMethodEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

db::ConnectionSettings banco;

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// The main window with its login window, as start-up makes them.
struct Janelas {
    std::unique_ptr<TFormPrincipal> w;
    TFormConexao* login;
    explicit Janelas(const db::ConnectionSettings& s = banco)
        : w(std::make_unique<TFormPrincipal>(s)) {
        FormPrincipal = w.get();
        login = new TFormConexao(w->ConexaoZeos, w.get());
        FormConexao = login;
    }
    bool mostraPrincipal() const {
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
};

// Shows the login window on its own and waits until it has connected and put the focus on
// the name field.
bool abreLogin(Janelas& j) {
    j.login->show();
    if (!QTest::qWaitForWindowActive(j.login))
        return false;
    return QTest::qWaitFor([&j] { return QApplication::focusWidget() == j.login->edNome; }, 5000) &&
           j.login->qyUsuarios.active();
}

// Types each character as its own key press, with the text a keyboard would give it. QTest's
// own keyClicks knows no key for most accented letters.
void digita(QWidget* w, const QString& texto) {
    for (QChar c : texto) {
        Qt::Key tecla = static_cast<Qt::Key>(c.toUpper().unicode());
        if (c == QChar('\b'))
            tecla = Qt::Key_Backspace;
        QTest::sendKeyEvent(QTest::Click, w, tecla, QString(c), Qt::NoModifier);
    }
}

QWidget* foco() {
    return QApplication::focusWidget();
}

// Runs acao on the next modal login window, once it is active and has run its show handler.
void noLogin(std::function<void(TFormConexao*)> acao) {
    apoio::noModal<TFormConexao>(
        std::move(acao),
        [](TFormConexao* d) {
            // Connected and the users read: the window is shown (and takes focus) before that.
            return d->isActiveWindow() && QApplication::focusWidget() == d->edNome &&
                   d->qyUsuarios.active();
        },
        1000);
}

// A port on the loopback where nothing listens.
unsigned portaFechada() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace

class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void caracteresDigitados_data();
    void caracteresDigitados();
    void teclasDeEdicaoEEscape();
    void hostVemDaConfiguracao();
    void hostVazioEhEstaMaquinaPelaPorta();
    void saidaDoNome_data();
    void saidaDoNome();
    void nomeVazio();
    void saidaDaSenha_data();
    void saidaDaSenha();
    void senhaVaziaSemUsuarioPassa();
    void enterPercorreOsCampos_data();
    void enterPercorreOsCampos();
    void entrarRecusado_data();
    void entrarRecusado();
    void loginAceitoPreencheStatus();
    void cancelarMantemEtapa1();
    void falhaDeConexaoEncerra_data();
    void falhaDeConexaoEncerra();
    void servidorMudoNaoCongelaAJanela();
};

void LoginTest::initTestCase() {
    if (qEnvironmentVariableIsEmpty("CODREX_TEST_PORT"))
        QSKIP("CODREX_TEST_PORT not set: no test server");
    banco = testdb::criarBanco("codrex_login_test", true);
    // Stored in capitals: no typed name can ever be normalised into it.
    testdb::executar(banco, "INSERT INTO usuarios (USUARInome, USUARIsenha, USUARIativo) "
                            "VALUES ('USU\xc1RIO EM CAIXA ALTA', 'caixa1', 1)");
    ServidorConfigurado = banco.host;
}

void LoginTest::init() {
    ResultadoLogin = 0;
    SenhaUsuario.clear();
    CaixaErro::capturar(true);
    CaixaErro::limpar();
    TFormConexao::capturarMensagens(false);
    TFormConexao::limparMensagens();
}

void LoginTest::cleanup() {
    // Nothing a handler did may have thrown into the error box.
    QCOMPARE(CaixaErro::capturados(), std::vector<std::string>{});
}

void LoginTest::caracteresDigitados_data() {
    QTest::addColumn<QString>("campo");
    QTest::addColumn<bool>("composto"); // committed by an input method, not typed key by key
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("esperado");
    auto linha = [](const char* nome, const char* campo, bool composto, const char* digitado,
                    const char* esperado) {
        QTest::newRow(nome) << QString(campo) << composto << u8(digitado) << u8(esperado);
    };
    linha("nome_virgula", "edNome", false, "Silva, Jos\xc3\xa9", "Silva. Jos\xc3\xa9");
    linha("nome_aspas", "edNome", false, "D'Avila \"Jr\"", "D.Avila .Jr.");
    linha("nome_acentos_e_apagar", "edNome", false, "Concei\xc3\xa7\xc3\xa3oX\b",
          "Concei\xc3\xa7\xc3\xa3o");
    linha("senha_letras_digitos", "edSenha", false, "Teste123zZ", "Teste123zZ");
    linha("senha_pontuacao_brancos", "edSenha", false, "a b,c;d-e_f.g/", "abcdefg");
    linha("senha_acentos", "edSenha", false, "\xc3\xa7\xc3\xa3o\xc3\x89\x39", "o9");
    linha("senha_aspas", "edSenha", false, "x'y\"z", "xyz");
    linha("senha_apagar", "edSenha", false, "abc\b\bd", "ad");
    linha("composto_nome", "edNome", true, "Jo\xc3\xa3o, 'x'", "Jo\xc3\xa3o. .x.");
    linha("composto_senha", "edSenha", true,
          "\xc3\xa9"
          "a1'",
          "a1");
}

void LoginTest::caracteresDigitados() {
    QFETCH(QString, campo);
    QFETCH(bool, composto);
    QFETCH(QString, digitado);
    QFETCH(QString, esperado);
    Janelas j;
    QVERIFY(abreLogin(j));
    if (campo == "edSenha") {
        j.login->edNome->setText("Administrador");
        QTest::keyClick(foco(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    auto* alvo = j.login->findChild<TFlatEdit*>(campo);
    QCOMPARE(foco(), static_cast<QWidget*>(alvo));

    if (composto) {
        QInputMethodEvent e;
        e.setCommitString(digitado);
        QCoreApplication::sendEvent(alvo, &e);
    } else {
        digita(alvo, digitado);
    }
    QCOMPARE(alvo->text(), esperado);
}

// Delete and Escape type no character a filter should swallow: Delete still edits the
// password field, and Escape leaves the window open with what was typed.
void LoginTest::teclasDeEdicaoEEscape() {
    Janelas j;
    QVERIFY(abreLogin(j));
    j.login->edNome->setText("Administrador");
    QTest::keyClick(foco(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));
    digita(j.login->edSenha, "abc");
    QTest::keyClick(j.login->edSenha, Qt::Key_Home);
    QTest::sendKeyEvent(QTest::Click, j.login->edSenha, Qt::Key_Delete, QString(QChar(0x7f)),
                        Qt::NoModifier);
    QCOMPARE(j.login->edSenha->text(), QString("bc"));

    ResultadoLogin = 7;
    QTest::sendKeyEvent(QTest::Click, j.login->edSenha, Qt::Key_Escape, QString(QChar(0x1b)),
                        Qt::NoModifier);
    QCoreApplication::processEvents();
    QVERIFY(j.login->isVisible());
    QCOMPARE(ResultadoLogin, static_cast<unsigned char>(7));
    QCOMPARE(j.login->edSenha->text(), QString("bc"));
}

// The session's own host is only a default: each showing connects to the configured server.
void LoginTest::hostVemDaConfiguracao() {
    db::ConnectionSettings semHost = banco;
    semHost.host = "servidor-inexistente.invalid";
    Janelas j(semHost);
    QVERIFY(abreLogin(j));
    QCOMPARE(j.login->ConexaoZeos.settings().host, banco.host);
    QVERIFY(j.login->ConexaoZeos.connected());
}

// An empty configured server is this machine over TCP, on the session's port: the test
// server listens on the loopback only, at a port of its own.
void LoginTest::hostVazioEhEstaMaquinaPelaPorta() {
    const std::string configurado = ServidorConfigurado;
    ServidorConfigurado.clear();
    Janelas j;
    const bool aberto = abreLogin(j);
    ServidorConfigurado = configurado;
    QVERIFY(aberto);
    QCOMPARE(j.login->ConexaoZeos.settings().host, std::string());
    QVERIFY(j.login->ConexaoZeos.connected());
    QCOMPARE(TFormConexao::mensagensCapturadas(), std::vector<std::string>{});
}

void LoginTest::saidaDoNome_data() {
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("normalizado");
    QTest::addColumn<bool>("localizado");
    QTest::addColumn<QString>("senha");
    QTest::newRow("maiusculas") << u8("USU\xc3\x81RIO DE TESTE") << u8("Usu\xc3\xa1rio De Teste")
                                << true << "teste123";
    QTest::newRow("brancos_nas_pontas")
        << u8("  maria da concei\xc3\xa7\xc3\xa3o ara\xc3\xbajo ")
        << u8("Maria Da Concei\xc3\xa7\xc3\xa3o Ara\xc3\xbajo") << true << "maria2024";
    QTest::newRow("inativo") << u8("jo\xc3\xa3o ant\xc3\xb4nio pereira")
                             << u8("Jo\xc3\xa3o Ant\xc3\xb4nio Pereira") << false << "";
    QTest::newRow("guardado_em_maiusculas")
        << u8("USU\xc3\x81RIO EM CAIXA ALTA") << u8("Usu\xc3\xa1rio Em Caixa Alta") << false << "";
    QTest::newRow("parte_do_nome") << "admin"
                                   << "Admin" << false << "";
}

void LoginTest::saidaDoNome() {
    QFETCH(QString, digitado);
    QFETCH(QString, normalizado);
    QFETCH(bool, localizado);
    QFETCH(QString, senha);
    Janelas j;
    QVERIFY(abreLogin(j));
    SenhaUsuario = "anterior";

    digita(j.login->edNome, digitado);
    QTest::keyClick(j.login->edNome, Qt::Key_Tab);
    QCoreApplication::processEvents(); // a focus sent back arrives queued

    QCOMPARE(j.login->edNome->text(), normalizado);
    const std::string atual = j.login->qyUsuarios.fieldByName("USUARInome").asString();
    if (localizado) {
        QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));
        QCOMPARE(SenhaUsuario, senha.toStdString());
        QCOMPARE(paraQString(atual), normalizado);
    } else {
        // No message: only the focus comes back, and the kept password and row stay.
        QCOMPARE(foco(), static_cast<QWidget*>(j.login->edNome));
        QCOMPARE(SenhaUsuario, std::string("anterior"));
        QCOMPARE(atual, std::string("Administrador"));
        // Passing through the password field on the way back is not leaving it.
        QCOMPARE(j.login->edSenha->text(), QString());
        QVERIFY(QApplication::activeModalWidget() == j.login || !QApplication::activeModalWidget());
    }
}

void LoginTest::nomeVazio() {
    Janelas j;
    QVERIFY(abreLogin(j));
    QTest::keyClick(j.login->edNome, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->edNome));

    // "Cancelar" stays reachable without a name.
    ResultadoLogin = 1;
    QTest::mouseClick(j.login->btCancelaClovia, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!j.login->isVisible());
    QCOMPARE(ResultadoLogin, 0);
}

void LoginTest::saidaDaSenha_data() {
    QTest::addColumn<QString>("senha");
    QTest::addColumn<bool>("confere");
    QTest::newRow("certa") << "admin123" << true;
    QTest::newRow("maiusculas") << "ADMIN123" << false;
    QTest::newRow("incompleta") << "admin12" << false;
    QTest::newRow("vazia") << "" << false;
}

void LoginTest::saidaDaSenha() {
    QFETCH(QString, senha);
    QFETCH(bool, confere);
    Janelas j;
    QVERIFY(abreLogin(j));
    digita(j.login->edNome, "Administrador");
    QTest::keyClick(j.login->edNome, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));

    digita(j.login->edSenha, senha);
    QTest::keyClick(j.login->edSenha, Qt::Key_Tab);
    QCoreApplication::processEvents();

    if (confere) {
        QCOMPARE(foco(), static_cast<QWidget*>(j.login->btOK));
        QCOMPARE(j.login->edSenha->text(), senha);
    } else {
        QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));
        QCOMPARE(j.login->edSenha->text(), u8(" Senha Inv\xc3\xa1lida"));
        QCOMPARE(j.login->edSenha->displayText(), QString(15, QChar('*')));
    }
    QCOMPARE(ResultadoLogin, 0);
    QVERIFY(j.login->isVisible());
}

void LoginTest::senhaVaziaSemUsuarioPassa() {
    // Until a user row is located the kept password is empty, and so is the field.
    Janelas j;
    QVERIFY(abreLogin(j));
    j.login->edSenhaExit();
    QCoreApplication::processEvents();
    QCOMPARE(j.login->edSenha->text(), QString());
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->edNome));
}

void LoginTest::enterPercorreOsCampos_data() {
    QTest::addColumn<QString>("senha");
    QTest::addColumn<bool>("aceito");
    QTest::newRow("senha_certa") << "teste123" << true;
    QTest::newRow("senha_errada") << "teste" << false;
}

void LoginTest::enterPercorreOsCampos() {
    QFETCH(QString, senha);
    QFETCH(bool, aceito);
    Janelas j;
    QVERIFY(abreLogin(j));

    digita(foco(), u8("usu\xc3\xa1rio de teste"));
    QTest::keyClick(foco(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));
    QCOMPARE(j.login->edNome->text(), u8("Usu\xc3\xa1rio De Teste"));
    // Enter is swallowed, not typed into the field.
    QCOMPARE(j.login->edSenha->text(), QString());

    digita(foco(), senha);
    QTest::keyClick(foco(), Qt::Key_Return);
    QCoreApplication::processEvents();
    if (!aceito) {
        QCOMPARE(foco(), static_cast<QWidget*>(j.login->edSenha));
        QCOMPARE(j.login->edSenha->text(), u8(" Senha Inv\xc3\xa1lida"));
        return;
    }
    QCOMPARE(foco(), static_cast<QWidget*>(j.login->btOK));
    // The button Enter is about to press shows it: a mark all round, not a faint tint.
    const QSize b = j.login->btOK->size();
    QCOMPARE_GE(apoio::pixelsDaMarcaDeFoco(j.login->btOK, j.login->btCancelaClovia),
                2 * (b.width() + b.height()));
    QTest::keyClick(foco(), Qt::Key_Enter); // the keypad's Enter presses the focused button
    QCoreApplication::processEvents();
    QVERIFY(!j.login->isVisible());
    QCOMPARE(j.login->result(), int(QDialog::Accepted));
    QCOMPARE(ResultadoLogin, 1);
}

void LoginTest::entrarRecusado_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("campoComFoco");
    QTest::addColumn<QString>("senhaNoCampo");
    const QString invalida = u8(" Senha Inv\xc3\xa1lida");
    QTest::newRow("nome_desconhecido") << "Fulano"
                                       << "admin123"
                                       << "edNome"
                                       << "admin123";
    QTest::newRow("nome_vazio") << ""
                                << "admin123"
                                << "edNome"
                                << "admin123";
    QTest::newRow("inativo") << u8("Jo\xc3\xa3o Ant\xc3\xb4nio Pereira") << "joao99"
                             << "edNome"
                             << "joao99";
    QTest::newRow("senha_errada") << "Administrador"
                                  << "admin12"
                                  << "edSenha" << invalida;
    QTest::newRow("senha_nunca_digitada") << "Administrador"
                                          << ""
                                          << "edSenha" << invalida;
    // The password kept from the user located before must not open another user's login.
    QTest::newRow("senha_de_outro_usuario")
        << u8("Maria Da Concei\xc3\xa7\xc3\xa3o Ara\xc3\xbajo") << "admin123"
        << "edSenha" << invalida;
}

void LoginTest::entrarRecusado() {
    QFETCH(QString, nome);
    QFETCH(QString, senha);
    QFETCH(QString, campoComFoco);
    QFETCH(QString, senhaNoCampo);
    Janelas j;
    QVERIFY(abreLogin(j));
    // As if "Administrador" had been located earlier in this window.
    SenhaUsuario = "admin123";
    j.login->edNome->setText(nome);
    j.login->edSenha->setText(senha);

    QTest::mouseClick(j.login->btOK, Qt::LeftButton);
    QCoreApplication::processEvents();

    QCOMPARE(ResultadoLogin, 0);
    QVERIFY(j.login->isVisible());
    QCOMPARE(foco()->objectName(), campoComFoco);
    QCOMPARE(j.login->edSenha->text(), senhaNoCampo);
}

void LoginTest::loginAceitoPreencheStatus() {
    Janelas j;
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostraPrincipal());
    bool viu = false;
    noLogin([&viu](TFormConexao* d) {
        viu = true;
        digita(foco(), u8("USU\xc3\x81RIO DE TESTE"));
        QTest::keyClick(foco(), Qt::Key_Return);
        digita(foco(), "teste123");
        QTest::keyClick(foco(), Qt::Key_Return);
        QTest::keyClick(foco(), Qt::Key_Return);
        QTRY_VERIFY(!d->isVisible());
    });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);

    QVERIFY(viu);
    QCOMPARE(ResultadoLogin, 1);
    QVERIFY(!w.btConexao->isEnabled());
    QVERIFY(w.pnProcessar->isEnabled() && w.pnFinalizar->isEnabled());
    QVERIFY(!w.lbConexao->isVisible() && !w.lbEmpresa->isVisible() && !w.lbUsuario->isVisible());
    QVERIFY(w.edConexao->isVisible() && w.edEmpresa->isVisible() && w.edUsuario->isVisible());
    QVERIFY(w.pbProgresso->isVisible());
    QCOMPARE(w.edConexao->text(), QString("Conectado"));
    QCOMPARE(w.edEmpresa->text(), u8("Cl\xc3\xadnica S\xc3\xa3o Lucas de Ortopedia Ltda"));
    QCOMPARE(w.edUsuario->text(), u8("Usu\xc3\xa1rio De Teste"));
}

void LoginTest::cancelarMantemEtapa1() {
    Janelas j;
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostraPrincipal());
    bool viu = false;
    noLogin([&viu](TFormConexao* d) {
        viu = true;
        digita(foco(), "fulano");
        QTest::mouseClick(d->btCancelaClovia, Qt::LeftButton);
    });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);

    QVERIFY(viu);
    QCOMPARE(ResultadoLogin, 0);
    QCOMPARE(corParaDelphi(w.btConexao->cor()), 14805739u);
    QVERIFY(w.pnConexao->isEnabled() && w.btConexao->isEnabled());
    QVERIFY(!w.pnProcessar->isEnabled());
    QVERIFY(!w.edConexao->isVisible() && !w.pbProgresso->isVisible());

    // Pressed again: the same window, what was typed is still there, and it logs in.
    noLogin([](TFormConexao* d) {
        QCOMPARE(d->edNome->text(), QString("Fulano"));
        d->edNome->setText("Administrador");
        d->edSenha->setText("admin123");
        QTest::mouseClick(d->btOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);
    QCOMPARE(FormConexao, j.login);
    QCOMPARE(ResultadoLogin, 1);
    QCOMPARE(w.edUsuario->text(), QString("Administrador"));
}

void LoginTest::falhaDeConexaoEncerra_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("caixaReal");
    QTest::newRow("porta_fechada") << "porta_fechada" << true;
    QTest::newRow("banco_inexistente") << "banco_inexistente" << false;
    QTest::newRow("sem_tabela_usuarios") << "sem_tabela_usuarios" << false;
}

void LoginTest::falhaDeConexaoEncerra() {
    QFETCH(QString, caso);
    QFETCH(bool, caixaReal);
    db::ConnectionSettings s = banco;
    if (caso == "porta_fechada") {
        s.port = portaFechada();
    } else if (caso == "banco_inexistente") {
        testdb::executar(banco, "DROP DATABASE IF EXISTS codrex_login_test_nenhum");
        s.database = "codrex_login_test_nenhum";
    } else {
        s = testdb::criarBanco("codrex_login_test_semusuarios", true);
        testdb::executar(s, "DROP TABLE usuarios");
    }
    TFormConexao::capturarMensagens(!caixaReal);

    Janelas j(s);
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostraPrincipal());

    QString texto, titulo;
    int botoes = -1;
    QMessageBox::Icon icone = QMessageBox::Critical;
    if (caixaReal)
        // Watched for as long as the program is given to end.
        apoio::noModal<QMessageBox>(
            [&](QMessageBox* m) {
                texto = m->text();
                titulo = m->windowTitle();
                botoes = int(m->buttons().size());
                icone = m->icon();
                m->button(QMessageBox::Ok)->click();
            },
            {}, 2000);

    const apoio::Encerramento fim = apoio::clicaEsperandoOFim(w.btConexao, 10000);
    QCOMPARE(fim.codigo, 0); // 99: nothing asked the program to end
    QCOMPARE(fim.avisos, 1);

    // The specified text, then the server that was tried.
    const QString esperado = u8("Falha na conex\xc3\xa3o da rede local, servidor n\xc3\xa3o "
                                "encontrado!\nServidor: ") +
                             QString::fromStdString(s.host + ":" + std::to_string(s.port));
    if (caixaReal) {
        QCOMPARE(texto, esperado);
        QCOMPARE(titulo, QApplication::applicationDisplayName());
        QCOMPARE(botoes, 1);
        QCOMPARE(icone, QMessageBox::NoIcon);
    } else {
        QCOMPARE(TFormConexao::mensagensCapturadas(),
                 std::vector<std::string>{deQString(esperado)});
    }
    QVERIFY(!j.login->isVisible());
    QCOMPARE(ResultadoLogin, 0);
    QVERIFY(!w.pnProcessar->isEnabled());
    QVERIFY(!w.edConexao->isVisible());
}

// A server that takes the connection and never says a word: the window goes on handling its
// events while the session waits, and gives up within the connect timeout naming the server.
void LoginTest::servidorMudoNaoCongelaAJanela() {
    // Listening without ever accepting: the system completes the connection, nobody answers.
    const int mudo = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    QVERIFY(::bind(mudo, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    QVERIFY(::listen(mudo, 4) == 0);
    ::getsockname(mudo, reinterpret_cast<sockaddr*>(&a), &n);
    db::ConnectionSettings s = banco;
    s.port = ntohs(a.sin_port);
    TFormConexao::capturarMensagens(true);

    Janelas j(s);
    QVERIFY(j.mostraPrincipal());
    int batidas = 0;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        if (j.login->isVisible())
            ++batidas;
    });
    relogio.start(100);
    QElapsedTimer cronometro;
    cronometro.start();
    const apoio::Encerramento fim = apoio::clicaEsperandoOFim(j.w->btConexao, 30000);
    const double segundos = cronometro.elapsed() / 1000.0;
    ::close(mudo);

    QCOMPARE(fim.avisos, 1);
    QVERIFY2(segundos < db::kTempoLimiteConexao + 5, std::to_string(segundos).c_str());
    // A window frozen for the whole attempt would see one tick at its end, not one every
    // tenth of a second.
    QVERIFY2(batidas >= 5 * static_cast<int>(db::kTempoLimiteConexao),
             std::to_string(batidas).c_str());
    QCOMPARE(TFormConexao::mensagensCapturadas().size(), std::size_t{1});
    const std::string& texto = TFormConexao::mensagensCapturadas()[0];
    QVERIFY2(texto.find("\nServidor: " + s.host + ":" + std::to_string(s.port)) !=
                 std::string::npos,
             texto.c_str());
}

int main(int argc, char** argv) {
    return apoio::executaTestes<LoginTest, TApplication>(argc, argv, registraSubstituicoesDeFonte);
}

#include "login_test.moc"
