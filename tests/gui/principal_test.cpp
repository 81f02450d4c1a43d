/*
 * Drives the real main window through Qt Test: its first look, the texts and tooltips of its
 * controls, the step-2 layout at several window heights, the two ways of closing the program, the
 * login flow against a test database server, and how exceptions reach the error box. Each test
 * builds a fresh window through Janela, which publishes it in FormPrincipal and checks at teardown
 * that FormConexao is null again. init clears ResultadoLogin and the captured errors before every
 * test, so each test reads only its own errors. Login tests script the modal TFormConexao with
 * apoio::noModal before clicking the tile, and they are skipped when CODREX_TEST_PORT is unset.
 */
#include "Codrex/TApplication.h"
#include "UnConexao/TFormConexao.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/globals.h"
#include "apoio_modal.h"
#include "tests/support/testdb.h"
#include "widgets/CaixaErro.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// A fresh login database, with the login window pointed at its server.
db::ConnectionSettings bancoDoLogin() {
    const db::ConnectionSettings banco = testdb::criarBanco("codrex_principal_test", true);
    ServidorConfigurado = banco.host;
    return banco;
}

// Owns the window under test for one test function. Tests that never log in pass
// default-constructed settings.
struct Janela {
    std::unique_ptr<TFormPrincipal> w;
    explicit Janela(db::ConnectionSettings s = {}) : w(std::make_unique<TFormPrincipal>(s)) {
        FormPrincipal = w.get();
    }
    // The window is destroyed first, so the check that follows requires the login window pointer
    // to be null once the main window is gone.
    ~Janela() {
        w.reset();
        QCOMPARE(FormConexao, static_cast<TFormConexao*>(nullptr));
    }
    // Returns the wait's result so callers can wrap it in QVERIFY; it waits only for exposure, not
    // activation.
    bool mostra() const {
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
};

} // namespace

// Each private slot is a test case. A slot with a matching _data slot runs once per row that slot
// adds, and init runs before every row.
class PrincipalTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void estadoInicial();
    void textosDosControles_data();
    void textosDosControles();
    void etapa2Dimensiona_data();
    void etapa2Dimensiona();
    void etapa2DeNovoMantemDados();
    void encerraOPrograma_data();
    void encerraOPrograma();
    void loginCanceladoFicaNaEtapa1();
    void loginAceitoMostraEmpresaEUsuario_data();
    void loginAceitoMostraEmpresaEUsuario();
    void erroNoHandlerVaiParaACaixa();
    void notifySeguraExcecaoForaDoHandler();
};

// CaixaErro is switched to capture and emptied, so capturados() holds only what this test caused.
void PrincipalTest::init() {
    ResultadoLogin = 0;
    CaixaErro::capturar(true);
    CaixaErro::limpar();
}

void PrincipalTest::estadoInicial() {
    Janela j;
    TFormPrincipal& w = *j.w;
    w.show();
    // This waits for activation rather than exposure because the focus check below needs a window
    // that has focus.
    QVERIFY(QTest::qWaitForWindowActive(&w));

    QVERIFY(!w.pnMenu1->isVisible());
    QVERIFY(!w.pnMenu2->isVisible());
    QVERIFY(w.pnConexao->isEnabled());
    QVERIFY(!w.pnProcessar->isEnabled());
    QVERIFY(w.pnFinalizar->isEnabled());
    for (QWidget* c : std::initializer_list<QWidget*>{
             w.lbConexao, w.lbEmpresa, w.lbUsuario, w.edConexao, w.edEmpresa, w.edUsuario,
             w.pbProgresso, w.dgProdutos, w.lbItensAlterados, w.lbItensNaoAlterados})
        QVERIFY2(!c->isVisible(), qPrintable(c->objectName()));
    QVERIFY(!w.btValidar->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.pnConexao));

    // -1 means no kind is selected yet, which goes with the group being disabled.
    QCOMPARE(w.rgTipo->itemIndex(), -1);
    QVERIFY(!w.rgTipo->isEnabled());
    QCOMPARE(w.rgTipoProcessamento->itemIndex(), 0);
    QVERIFY(w.ckAlteraValor->isChecked());
    QVERIFY(w.ckAlteraValor->isHidden() && w.btProcessaMed->isHidden() &&
            w.btImprimeAlterados->isHidden() && w.btMedNaoAlterados->isHidden() &&
            w.btMatNaoAlterados->isHidden() && w.rgTipoProcessamento->isHidden());
    QCOMPARE(w.pbProgresso->progress(), 0);
    QCOMPARE(w.pbProgresso->maximum(), 100);
    QCOMPARE(corParaDelphi(w.palette().color(QPalette::Window)), 16762965u);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    // Both "não alterados" buttons occupy the same rectangle; the processing tests expect at most
    // one of them visible after a run.
    QCOMPARE(w.btMatNaoAlterados->geometry(), w.btMedNaoAlterados->geometry());

    // The tiles are for the mouse only, and clicking one does not move the focus.
    for (TFlatSpeedButton* b : {w.btConexao, w.btMedicamentos, w.btFinalizar}) {
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QCOMPARE(b->parentWidget()->size(), QSize(106, 101));
    }
    // Listings stay in columns: the font must resolve to a fixed-pitch family.
    QVERIFY(QFontInfo(w.lbItensAlterados->font()).fixedPitch());
    QCOMPARE(w.lbItensAlterados->font().pixelSize(), 11);
}

// Each row is named after the object it checks: its objectName, the expected text, and the
// expected tooltip.
void PrincipalTest::textosDosControles_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("dica");
    // The tooltip defaults to empty, so rows without a third argument require the control to have
    // no tooltip.
    auto linha = [](const char* n, const char* t, const char* d = "") {
        QTest::newRow(n) << QString(n) << QString::fromUtf8(t) << QString::fromUtf8(d);
    };
    linha("FlatPanel1", " Codrex - Sistema Atualizador de Códigos Unimed - Clovia");
    linha("btConexao", "1", "Etapa 1 - Conectar ao Banco de  Dados do Clovia");
    linha("btMedicamentos", "2", "Atualiza Códigos dos Produtos");
    linha("btFinalizar", "3", "Finaliza Processo");
    linha("lbConexao", "Status");
    linha("lbEmpresa", "Empresa");
    linha("lbUsuario", "Usuário");
    linha("Label3", "1º Passo");
    linha("Label9", "Clique na pasta para selecionar os arquivos");
    linha("Label14", "de Medicamento ou Materiais para validação:");
    linha("Label7", "Mês Referência");
    linha("btValidar", "Validar Arquivo");
    linha("Label10", "2º Passo");
    linha("ckAlteraValor", "Alterar valor da tabela ");
    linha("btProcessaMed", "Processar Arquivo ");
    linha("lbPasso3", "3º Passo");
    linha("btImprimeAlterados", "Itens Alterados");
    linha("btMedNaoAlterados", "Medicamentos Não Alterados");
    linha("btMatNaoAlterados", "Materiais Não Alterados");
    // Radio groups are expected as title and items joined by '|', in the same form the test
    // builds.
    linha("rgTipo", "Tipo de Arquivo|Medicamento|Material");
    linha("rgTipoProcessamento", "2º Passo - Tipo de Processamento|Código anterior -> Código "
                                 "Atual|Código Atual     -> Código Anterior");
    // This panel is checked for its tooltip only; its text is forced empty on both sides.
    linha("FlatPanel5", "", "Fechar");
}

// The text is read according to the type: a TFlatPanel's caption, a TRadioGroup's title followed
// by its items, or the "text" property for anything else. The tooltip is then read through a cast
// to QWidget.
void PrincipalTest::textosDosControles() {
    QFETCH(QString, nome);
    Janela j;
    QObject* o = j.w->findChild<QObject*>(nome);
    QVERIFY2(o, qPrintable(nome));
    QString texto;
    if (auto* p = qobject_cast<TFlatPanel*>(o))
        texto = nome == "FlatPanel5" ? QString() : p->caption();
    else if (auto* g = qobject_cast<TRadioGroup*>(o))
        texto = (QStringList{g->title()} + g->items()).join('|');
    else
        texto = o->property("text").toString();
    QTEST(texto, "texto");
    QTEST(qobject_cast<QWidget*>(o)->toolTip(), "dica");
}

// The menu panel is the window height minus 200, and the grid is half of that, rounded down. For
// 757 the menu is 557, but 557/2 gives 278, the same grid as 756. The list is 5 pixels shorter
// than the grid. It starts at 155 + grid height + 5, which gives 438 for a grid of 278.
void PrincipalTest::etapa2Dimensiona_data() {
    QTest::addColumn<int>("altura");
    QTest::addColumn<int>("menu1");
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("lista");
    QTest::addColumn<int>("topoLista");
    QTest::newRow("756") << 756 << 556 << 278 << 273 << 438;
    QTest::newRow("757_impar") << 757 << 557 << 278 << 273 << 438;
    QTest::newRow("900") << 900 << 700 << 350 << 345 << 510;
}

void PrincipalTest::etapa2Dimensiona() {
    QFETCH(int, altura);
    Janela j;
    TFormPrincipal& w = *j.w;
    w.show();
    w.resize(1262, altura);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The size is confirmed before clicking, so the layout that step 2 computes comes from this
    // height.
    QCOMPARE(w.size(), QSize(1262, altura));
    w.pnProcessar->setEnabled(true); // as after a login

    QTest::mouseClick(w.btMedicamentos, Qt::LeftButton);

    QVERIFY(w.pnMenu1->isVisible() && w.pnMenu2->isVisible());
    QVERIFY(w.dgProdutos->isVisible() && w.lbItensAlterados->isVisible());
    QTEST(w.pnMenu1->height(), "menu1");
    QTEST(w.dgProdutos->height(), "grade");
    QCOMPARE(w.dgProdutos->width(), 602);
    QCOMPARE(w.dgProdutos->pos(), QPoint(349, 155));
    QCOMPARE(corParaDelphi(w.dgProdutos->cor()), 16762965u);
    QTEST(w.lbItensAlterados->height(), "lista");
    QTEST(w.lbItensAlterados->y(), "topoLista");
    QCOMPARE(w.lbItensAlterados->x(), 349);
    QCOMPARE(w.lbItensAlterados->width(), 602);
    // The list box starts 5 pixels under the grid and stays above the footer.
    QCOMPARE(w.lbItensAlterados->y(), w.dgProdutos->geometry().bottom() + 1 + 5);
    QVERIFY(w.lbItensAlterados->geometry().bottom() < w.pnRodape->y());
    QVERIFY(w.pnMenu1->geometry().bottom() < w.pnRodape->y());
}

// A second press of step 2 resizes the controls again for the new height: 800 gives a menu of 600
// and a grid of 300. It keeps the listing and the file path unchanged.
void PrincipalTest::etapa2DeNovoMantemDados() {
    Janela j;
    TFormPrincipal& w = *j.w;
    w.show();
    w.resize(1262, 756);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.pnProcessar->setEnabled(true);
    QTest::mouseClick(w.btMedicamentos, Qt::LeftButton);
    // The second line carries a byte outside ASCII, so the equality also shows that the lines come
    // back byte for byte.
    const std::vector<std::string> linhas = {"CABECALHO", "12345678 87654321 Dip\xedrona"};
    w.lbItensAlterados->setLinhas(linhas);
    w.edLocalArquivoMed->setText("/tmp/tabela.csv");
    w.resize(1262, 800);
    QTest::mouseClick(w.btMedicamentos, Qt::LeftButton);
    QCOMPARE(w.lbItensAlterados->linhas(), linhas);
    QCOMPARE(w.edLocalArquivoMed->text(), QString("/tmp/tabela.csv"));
    QCOMPARE(w.dgProdutos->height(), 300);
}

void PrincipalTest::encerraOPrograma_data() {
    QTest::addColumn<QString>("controle");
    QTest::newRow("etapa3") << "btFinalizar";
    QTest::newRow("painel_fechar") << "FlatPanel5";
}

// Both controls must end the event loop with code 0. fim.avisos must be exactly 1.
void PrincipalTest::encerraOPrograma() {
    QFETCH(QString, controle);
    Janela j;
    QVERIFY(j.mostra());
    QWidget* alvo = j.w->findChild<QWidget*>(controle);
    QVERIFY(alvo);
    const apoio::Encerramento fim = apoio::clicaEsperandoOFim(alvo, 3000);
    QCOMPARE(fim.codigo, 0); // 99 would mean nothing asked the loop to end
    QCOMPARE(fim.avisos, 1);
}

void PrincipalTest::loginCanceladoFicaNaEtapa1() {
    if (qEnvironmentVariableIsEmpty("CODREX_TEST_PORT"))
        QSKIP("CODREX_TEST_PORT not set: no test server");
    // The login window connects as it is shown, so even a cancelled login needs the server.
    Janela j(bancoDoLogin());
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostra());
    bool viu = false;
    // The handler is registered before the click because the login window runs modally inside the
    // click. The handler answers the window from within that modal run.
    apoio::noModal<TFormConexao>([&viu](TFormConexao* d) {
        viu = true;
        QCOMPARE(d->size(), QSize(1072, 524));
        QCOMPARE(d->edSenha->echoMode(), QLineEdit::Password);
        d->btCancelaClovia->click();
    });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);
    QVERIFY(viu);
    // A cancelled login leaves ResultadoLogin at 0 and step 1 available again.
    QCOMPARE(ResultadoLogin, 0);
    QCOMPARE(corParaDelphi(w.btConexao->cor()), 14805739u);
    QVERIFY(w.btConexao->isEnabled());
    QVERIFY(!w.pnProcessar->isEnabled());
    QVERIFY(!w.edConexao->isVisible());
    QVERIFY(!w.pbProgresso->isVisible());

    // The same login window comes back on a second press.
    TFormConexao* primeira = FormConexao;
    apoio::noModal<TFormConexao>([](TFormConexao* d) { d->btCancelaClovia->click(); });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);
    QCOMPARE(FormConexao, primeira);
}

void PrincipalTest::loginAceitoMostraEmpresaEUsuario_data() {
    QTest::addColumn<bool>("nulos");
    QTest::newRow("nomes gravados") << false;
    // A clinic without a company name and a user row without a name: both show empty, and
    // step 1 still finishes.
    QTest::newRow("nomes nulos") << true;
}

void PrincipalTest::loginAceitoMostraEmpresaEUsuario() {
    if (qEnvironmentVariableIsEmpty("CODREX_TEST_PORT"))
        QSKIP("CODREX_TEST_PORT not set: no test server");
    QFETCH(bool, nulos);
    const db::ConnectionSettings banco = bancoDoLogin();
    // The literal is written in single-byte characters, while the check near the end expects the
    // UTF-8 text, so the window must convert what it reads.
    testdb::executar(banco,
                     nulos ? "UPDATE parametros SET PARAMEempresa = NULL"
                           : "UPDATE parametros SET PARAMEempresa = 'Cl\xednica S\xe3o Jo\xe3o'");
    // Both queries read the same row: the active user with the highest USUARIcodigo.
    const std::string usuario = *testdb::valor(
        banco, "SELECT USUARInome FROM usuarios WHERE USUARIativo <> 0 ORDER BY USUARIcodigo "
               "DESC LIMIT 1");
    const std::string senha = *testdb::valor(
        banco, "SELECT USUARIsenha FROM usuarios WHERE USUARIativo <> 0 ORDER BY USUARIcodigo "
               "DESC LIMIT 1");
    Janela j(banco);
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostra());

    bool localizou = false;
    apoio::noModal<TFormConexao>([&](TFormConexao* d) {
        // What the login's own show and name check leave behind: open queries, user located.
        d->ConexaoZeos.connect();
        d->qyParametros.setSQL("SELECT * FROM parametros");
        d->qyParametros.open();
        d->qyUsuarios.setSQL("SELECT * FROM usuarios WHERE USUARIativo <> 0");
        d->qyUsuarios.open();
        // The result is kept and checked after the click, because QVERIFY inside the handler would
        // only leave the lambda.
        localizou = d->qyUsuarios.locate("USUARInome", usuario);
        d->edNome->setText(paraQString(usuario));
        d->edSenha->setText(paraQString(senha));
        d->btOK->click();
        // The login locates users by name, so a row without one can only be current if it
        // changes under the window: the accepted login's row, read again without its name.
        if (nulos) {
            d->qyUsuarios.setSQL("SELECT USUARIcodigo, NULL AS USUARInome FROM usuarios");
            d->qyUsuarios.open();
        }
    });
    // The scripted handler runs inside this click, so every check below sees the state after the
    // login window has closed.
    QTest::mouseClick(w.btConexao, Qt::LeftButton);

    QVERIFY(localizou);
    QVERIFY(CaixaErro::capturados().empty());
    QCOMPARE(ResultadoLogin, 1);
    QVERIFY(!w.btConexao->isEnabled());
    QVERIFY(w.pnProcessar->isEnabled() && w.pnFinalizar->isEnabled());
    QVERIFY(w.edConexao->isVisible() && w.edEmpresa->isVisible() && w.edUsuario->isVisible());
    // After the login, the read-only edits take the place of the labels.
    QVERIFY(!w.lbConexao->isVisible() && !w.lbEmpresa->isVisible() && !w.lbUsuario->isVisible());
    QVERIFY(w.pbProgresso->isVisible());
    QCOMPARE(w.edConexao->text(), QString("Conectado"));
    QCOMPARE(w.edEmpresa->text(), nulos ? QString() : QString::fromUtf8("Clínica São João"));
    // The name is compared as std::string because usuario comes straight from the database.
    QCOMPARE(deQString(w.edUsuario->text()), nulos ? std::string() : usuario);
}

void PrincipalTest::erroNoHandlerVaiParaACaixa() {
    // A login accepted with the parameters query closed under it: reading the parameters row
    // fails half-way through step 1. The error is shown and what was done before it stays.
    if (qEnvironmentVariableIsEmpty("CODREX_TEST_PORT"))
        QSKIP("CODREX_TEST_PORT not set: no test server");
    Janela j(bancoDoLogin());
    TFormPrincipal& w = *j.w;
    QVERIFY(j.mostra());
    apoio::noModal<TFormConexao>([](TFormConexao* d) {
        d->ConexaoZeos.connect();
        d->qyUsuarios.setSQL("SELECT * FROM usuarios WHERE USUARIativo <> 0");
        d->qyUsuarios.open();
        d->qyParametros.close();
        d->edNome->setText("Administrador");
        d->edSenha->setText("admin123");
        d->btOK->click();
    });
    QTest::mouseClick(w.btConexao, Qt::LeftButton);

    // Exactly one non-empty error is shown for the failed parameters read.
    QCOMPARE(CaixaErro::capturados().size(), std::size_t(1));
    QVERIFY(!CaixaErro::capturados()[0].empty());
    QCOMPARE(w.edConexao->text(), QString("Conectado"));
    QVERIFY(!w.btConexao->isEnabled());
    // The window goes on taking input: step 2 works.
    QTest::mouseClick(w.btMedicamentos, Qt::LeftButton);
    QVERIFY(w.pnMenu1->isVisible());
}

// The exception is thrown from inside event delivery, outside any handler of the main window.
void PrincipalTest::notifySeguraExcecaoForaDoHandler() {
    class Explode : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User)
                throw std::runtime_error("falhou fora de um handler");
            return QObject::event(e);
        }
    } alvo;
    QCoreApplication::postEvent(&alvo, new QEvent(QEvent::User));
    // processEvents delivers the posted event, so the throw happens inside that delivery. The test
    // passes only if the message reaches CaixaErro whole, as its only entry.
    QCoreApplication::processEvents();
    QCOMPARE(CaixaErro::capturados(), std::vector<std::string>{"falhou fora de um handler"});
}

// The tests run under TApplication rather than a plain QApplication, which the notify test depends
// on. registraSubstituicoesDeFonte is handed to the runner as well.
int main(int argc, char** argv) {
    return apoio::executaTestes<PrincipalTest, TApplication>(argc, argv,
                                                             registraSubstituicoesDeFonte);
}

#include "principal_test.moc"
