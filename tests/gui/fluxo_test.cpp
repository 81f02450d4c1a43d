// The typical run on the demo database, on the real main window and through the buttons a
// user presses: choose and validate the demo medicine file, process it forward with prices,
// print the altered listing, run "Medicamentos Não Alterados" and print it.
//
// With CODREX_CAPTURAS set to a folder, the run also leaves there what a person would look
// at: processado.png (the window right after processing) and both print-outs as PDF. Run it
// under Xvfb with QT_QPA_PLATFORM=xcb for a real screen grab.
#include "Codrex/TApplication.h"
#include "apoio_modal.h"
#include "janela_apoio.h"
#include "widgets/ItemTableModel.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

using namespace apoio;

class FluxoTest : public QObject {
    Q_OBJECT

    QTemporaryDir pasta_;

    static QString capturas() { return qEnvironmentVariable("CODREX_CAPTURAS"); }

    static void guarda(const QString& pdf, const QString& nome) {
        if (capturas().isEmpty())
            return;
        QDir().mkpath(capturas());
        QFile::remove(QDir(capturas()).filePath(nome));
        QFile::copy(pdf, QDir(capturas()).filePath(nome));
    }

private slots:
    void init() { limpaCapturas(); }

    void execucaoTipica() {
        const db::ConnectionSettings banco = testdb::criarBanco("codrex_gui_fluxo", true);
        auto valor = [&](const std::string& sql) {
            return testdb::valor(banco, sql).value_or("NULL");
        };

        TFormPrincipal w(banco);
        FormPrincipal = &w;
        w.setGeometry(QGuiApplication::primaryScreen()->geometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // Where step 1 leaves the window; the login itself is tested with its own window.
        w.ConexaoZeos.connect();
        w.btConexao->setEnabled(false);
        w.pnProcessar->setEnabled(true);
        for (QWidget* e :
             {static_cast<QWidget*>(w.edConexao), static_cast<QWidget*>(w.edEmpresa),
              static_cast<QWidget*>(w.edUsuario), static_cast<QWidget*>(w.pbProgresso)})
            e->show();
        w.edConexao->setText("Conectado");
        w.edEmpresa->setText(paraQString(valor("SELECT PARAMEempresa FROM parametros")));
        w.edUsuario->setText("Administrador");
        QTest::mouseClick(w.btMedicamentos, Qt::LeftButton);
        QVERIFY(w.pnMenu1->isVisible() && w.dgProdutos->isVisible());

        // 1º Passo: the folder button recognises the file, "Validar Arquivo" loads it.
        DialogoArquivo::programarProximo(QStringLiteral(CODREX_FIXTURES "/demo_medicamentos.csv"));
        QTest::mouseClick(w.FlatSpeedButton1, Qt::LeftButton);
        QCOMPARE(w.rgTipo->itemIndex(), 0);
        QVERIFY(w.btValidar->isEnabled());
        TFormShowMessage::programarRespostas({true});
        QTest::mouseClick(w.btValidar, Qt::LeftButton);
        QCOMPARE(TFormShowMessage::mensagensExibidas().back().texto,
                 utf8ParaCp1252("Arquivo válido, vá para o 2º Passo!"));
        const int itens = static_cast<int>(w.cdsMedicamento.recordCount());
        QCOMPARE(itens, 47);
        QVERIFY(w.btProcessaMed->isVisible());

        // 2º Passo: forward, with prices, as the window offers it.
        QCOMPARE(w.rgTipoProcessamento->itemIndex(), 0);
        QVERIFY(w.ckAlteraValor->isChecked());
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({true});
        QTest::mouseClick(w.btProcessaMed, Qt::LeftButton);
        QCOMPARE(CaixaErro::capturados(), Linhas{});
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{1});
        QCOMPARE(TFormShowMessage::mensagensExibidas()[0].texto,
                 utf8ParaCp1252(
                     "Códigos alterado com sucesso, imprima os itns se desejar no 3º passo!"));
        QVERIFY(w.btImprimeAlterados->isVisible() && w.btMedNaoAlterados->isVisible());
        QVERIFY(!w.btMatNaoAlterados->isVisible());
        QCOMPARE(w.pbProgresso->progress(), itens);
        QCOMPARE(w.pbProgresso->maximum(), itens);

        // AAS INFANTIL, 90100137 -> 90500251 at 15,88: both Unimed rows, not Bradesco's.
        QCOMPARE(valor("SELECT GROUP_CONCAT(CONCAT(VALMEDcodigoitemconvenio, '/', VALMEDvalor) "
                       "ORDER BY VALMEDcodigo) FROM valoresmedicamentos WHERE VALMEDcodigo "
                       "IN (1, 2, 3)"),
                 std::string("90500251/15.88,90500251/15.88,90100137/16.34"));
        QCOMPARE(valor("SELECT medi_registroanvisa FROM bras_medicamentos WHERE medi_codi = 1"),
                 std::string("1735918296813"));
        // No Unimed row still carries a previous code that the listing says was replaced.
        const Linhas alterados = w.lbItensAlterados->linhas();
        QVERIFY(alterados.size() > 4);
        for (std::size_t i = 4; i < alterados.size(); ++i) {
            const std::string anterior = alterados[i].substr(9, 8);
            if (alterados[i].substr(0, 8) == anterior)
                continue; // an item whose code did not change (the file has one)
            QCOMPARE(valor("SELECT COUNT(*) FROM valoresmedicamentos v JOIN convenios c ON "
                           "c.CONVENcodigo = v.CONVENcodigo WHERE c.CONVENunimed = 'S' AND "
                           "v.VALMEDcodigoitemconvenio = '" +
                           anterior + "'"),
                     std::string("0"));
        }

        if (!capturas().isEmpty()) {
            QDir().mkpath(capturas());
            QTest::qWait(200);
            QPixmap tela = w.screen()->grabWindow(w.winId());
            if (tela.isNull() || QGuiApplication::platformName() == "offscreen")
                tela = w.grab();
            QVERIFY(tela.save(QDir(capturas()).filePath("processado.png")));
        }

        // 3º Passo: the altered listing on paper.
        const QString pdfAlterados = pasta_.filePath("alterados.pdf");
        DialogoImpressao::programarResposta(true, pdfAlterados);
        QTest::mouseClick(w.btImprimeAlterados, Qt::LeftButton);
        const QStringList impressosAlterados = linhasDoPdf(pdfAlterados);
        QCOMPARE(impressosAlterados, comoImpresso(alterados, larguraImpressa(impressosAlterados)));
        guarda(pdfAlterados, "alterados.pdf");

        // The not-altered report, answered Sim, on paper too.
        const QString pdfNaoAlterados = pasta_.filePath("nao_alterados.pdf");
        DialogoImpressao::programarResposta(true, pdfNaoAlterados);
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({true});
        QTest::mouseClick(w.btMedNaoAlterados, Qt::LeftButton);
        QCOMPARE(CaixaErro::capturados(), Linhas{});
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{1});
        const Linhas naoAlterados = w.lbItensNaoAlterados->linhas();
        QVERIFY(naoAlterados.size() > 4);
        // None of its codes is one the run wrote.
        for (std::size_t i = 4; i < naoAlterados.size(); ++i)
            for (std::size_t j = 4; j < alterados.size(); ++j)
                QVERIFY2(naoAlterados[i].substr(0, 8) != alterados[j].substr(0, 8),
                         naoAlterados[i].c_str());
        const QStringList impressosNaoAlterados = linhasDoPdf(pdfNaoAlterados);
        QCOMPARE(impressosNaoAlterados,
                 comoImpresso(naoAlterados, larguraImpressa(impressosNaoAlterados)));
        guarda(pdfNaoAlterados, "nao_alterados.pdf");

        FormPrincipal = nullptr;
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<FluxoTest, TApplication>(argc, argv, registraSubstituicoesDeFonte);
}

#include "fluxo_test.moc"
