// The "3º Passo" buttons on the real main window: printing the altered listing, and the
// not-altered report of each kind with its question, its listing and its print-out, read
// back from the PDF.
#include "Codrex/TApplication.h"
#include "core/listagens/reports.h"
#include "apoio_modal.h"
#include "janela_apoio.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

using namespace apoio;

namespace {

const char* const kBanco = "codrex_gui_relatorio";

// Codes have eight characters, as in the real tables: the report compares eight columns of
// the altered listing. Insurer 3 is not Unimed, so its rows never show. Medicine 3 and material 2
// carry codes that no file line touches.
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S'), (3, 'Outro', 'OUT', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES "
    "(1, 'AAA DIPIRONA'), (2, 'BBB AMOXICILINA'), (3, 'CCC CEFALOTINA'), (4, 'DDD OUTRO');"
    "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, "
    "VALMEDvalor) VALUES (1, 1, '10000101', 1), (2, 1, '10000102', 1), (3, 1, '90000900', 1), (4, "
    "3, '90000901', 1);"
    "INSERT INTO materiais (MATERIcodigo, MATERInome) VALUES (1, 'SERINGA'), (2, 'AGULHA');"
    "INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio) "
    "VALUES (1, 1, '10000101'), (2, 1, '50000500')";

const std::string kPergunta = utf8ParaCp1252("Imprime Itens Não Alterados?");

QString linhaRelatorio(const QString& codigo, const QString& nome, const QString& sigla) {
    return codigo.leftJustified(9) + " " + nome.leftJustified(50) + "   " + sigla;
}

QStringList emQString(const Linhas& linhas) {
    QStringList r;
    for (const std::string& l : linhas)
        r << paraQString(l);
    return r;
}

} // namespace

class RelatorioTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    // Validates a file of the kind where 20000201 replaces 10000101 (and, for medicines,
    // 20000202 replaces 10000102) and processes it forward.
    bool processaTipo(int tipo) {
        const QString arquivo =
            tipo == 0 ? escreveArquivo(pasta_.filePath("med.csv"), kCabecalhoMed,
                                       {linhaMed("20000201", "10000101", "AAA", "1,00", "R"),
                                        linhaMed("20000202", "10000102", "BBB", "1,00", "R")})
                      : escreveArquivo(pasta_.filePath("mat.csv"), kCabecalhoMat,
                                       {linhaMat("20000201", "10000101", "SERINGA", "R")});
        if (!carregaArquivo(*w_, arquivo))
            return false;
        w_->rgTipoProcessamento->setItemIndex(0);
        TFormShowMessage::programarRespostas({true});
        w_->btProcessaMed->click();
        TFormShowMessage::limparMensagens();
        return w_->lbItensAlterados->count() == (tipo == 0 ? 6 : 5);
    }

    TFlatSpeedButton* botaoRelatorio(int tipo) {
        return tipo == 0 ? w_->btMedNaoAlterados : w_->btMatNaoAlterados;
    }

private slots:
    void init() { abreJanela(kBanco, kDados); }
    void cleanup() { fechaJanela(); }

    void imprimeAlterados() {
        QVERIFY(processaTipo(0));
        const QString pdf = pasta_.filePath("alterados.pdf");
        DialogoImpressao::programarResposta(true, pdf);

        w_->btImprimeAlterados->click();

        const QStringList impressas = linhasDoPdf(pdf);
        const Linhas listagem = w_->lbItensAlterados->linhas();
        QCOMPARE(impressas, comoImpresso(listagem, larguraImpressa(impressas)));
        QVERIFY(impressas.join('\n').contains("20000201 10000101 AAA"));
        // Printing leaves the listing as it was.
        QCOMPARE(w_->lbItensAlterados->linhas(), listagem);
    }

    // The compared column follows rgTipoProcessamento when the report runs: after a forward
    // run, forward hides what was written, backward compares the previous codes, which the
    // rows no longer carry.
    void naoAlterados_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("direcao");
        QTest::addColumn<bool>("imprime");
        QTest::addColumn<QStringList>("esperadas");

        QTest::newRow("medicamentos, mesma direcao, Sim")
            << 0 << 0 << true << QStringList{linhaRelatorio("90000900", "CCC CEFALOTINA", "UNI")};
        QTest::newRow("medicamentos, direcao trocada depois, Nao")
            << 0 << 1 << false
            << QStringList{linhaRelatorio("20000201", "AAA DIPIRONA", "UNI"),
                           linhaRelatorio("20000202", "BBB AMOXICILINA", "UNI"),
                           linhaRelatorio("90000900", "CCC CEFALOTINA", "UNI")};
        QTest::newRow("materiais, direcao trocada depois, Sim")
            << 1 << 1 << true
            << QStringList{linhaRelatorio("50000500", "AGULHA", "UNI"),
                           linhaRelatorio("20000201", "SERINGA", "UNI")};
        QTest::newRow("materiais, mesma direcao, Nao")
            << 1 << 0 << false << QStringList{linhaRelatorio("50000500", "AGULHA", "UNI")};
    }

    void naoAlterados() {
        QFETCH(int, tipo);
        QFETCH(int, direcao);
        QFETCH(bool, imprime);
        QFETCH(QStringList, esperadas);
        QVERIFY(processaTipo(tipo));
        QVERIFY(botaoRelatorio(tipo)->isVisible());
        const Linhas alterados = w_->lbItensAlterados->linhas();
        w_->rgTipoProcessamento->setItemIndex(direcao);
        const QString pdf =
            pasta_.filePath(QString("nao-alterados-%1-%2.pdf").arg(tipo).arg(direcao));
        DialogoImpressao::programarResposta(true, pdf);
        TFormShowMessage::programarRespostas({imprime});

        botaoRelatorio(tipo)->click();

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].texto, kPergunta);
        QCOMPARE(msgs[0].tipo, 'Q');
        QCOMPARE(msgs[0].botoes, (std::vector<unsigned char>{0, 1}));

        const QStringList listagem = emQString(w_->lbItensNaoAlterados->linhas());
        QCOMPARE(listagem.mid(0, 4),
                 (QStringList{"Itens NÂO Encontrados", QString(87, '-'),
                              " Codigo | Produto                                            | "
                              "Convenio",
                              QString(87, '-')}));
        QCOMPARE(listagem.mid(4), esperadas);
        QVERIFY(!w_->lbItensNaoAlterados->isVisible());
        const int linhasResultado = tipo == 0 ? 3 : 2;
        QCOMPARE(w_->pbProgresso->maximum(), linhasResultado);
        QCOMPARE(w_->pbProgresso->progress(), linhasResultado);
        QCOMPARE(w_->lbItensAlterados->linhas(), alterados);

        QCOMPARE(QFile::exists(pdf), imprime);
        if (imprime) {
            const QStringList impressas = linhasDoPdf(pdf);
            QCOMPARE(impressas,
                     comoImpresso(w_->lbItensNaoAlterados->linhas(), larguraImpressa(impressas)));
        }
    }

    // The run leaves the session with autocommit off; a second report must still see rows
    // that others wrote after the first one, not the first one's snapshot.
    void segundoRelatorioVeOBancoDeAgora() {
        QVERIFY(processaTipo(0));
        TFormShowMessage::programarRespostas({false, false});
        w_->btMedNaoAlterados->click();
        QCOMPARE(w_->lbItensNaoAlterados->count(), 5);
        testdb::executar(banco_, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                                 "VALMEDcodigoitemconvenio) VALUES (4, 1, '90000444')");

        Gravador gravador;
        w_->ConexaoZeos.setObserver(&gravador);

        w_->btMedNaoAlterados->click();

        w_->ConexaoZeos.setObserver(nullptr);
        // One ROLLBACK, then the query: the same statements codrex-cli sends for its report.
        QCOMPARE(gravador.enviados,
                 (Linhas{"ROLLBACK", ParametrosRelatorio(TipoArquivo::Medicamento).sql}));
        const Linhas listagem = w_->lbItensNaoAlterados->linhas();
        QCOMPARE(listagem.size(), std::size_t{6});
        QCOMPARE(paraQString(listagem[5]), linhaRelatorio("90000444", "DDD OUTRO", "UNI"));
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{2});
    }

    // A query the server refuses: the error box, and the earlier listing, the gauge and the
    // question all left alone.
    void consultaRecusadaNaoMexeEmNada() {
        QVERIFY(processaTipo(0));
        // As an earlier report left it. (Running one here would leave its read transaction
        // open on the session, and the column could not be dropped.)
        const Linhas anterior = {"Itens N\xC2O Encontrados", "90000900 de antes"};
        w_->lbItensNaoAlterados->setLinhas(anterior);
        testdb::executar(banco_, "ALTER TABLE convenios DROP COLUMN CONVENsigla");
        w_->pbProgresso->setMaximum(50);
        w_->pbProgresso->setProgress(7);
        TFormShowMessage::programarRespostas({true});

        w_->btMedNaoAlterados->click();

        QCOMPARE(CaixaErro::capturados().size(), std::size_t{1});
        const std::string erro = CaixaErro::capturados()[0];
        QVERIFY2(erro.rfind("SQL Error: ", 0) == 0 && erro.find("CONVENsigla") != std::string::npos,
                 erro.c_str());
        CaixaErro::limpar();
        QCOMPARE(w_->lbItensNaoAlterados->linhas(), anterior);
        QCOMPARE(w_->pbProgresso->maximum(), 50);
        QCOMPARE(w_->pbProgresso->progress(), 7);
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{0});
        QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{1});
    }

    // The real print dialog, cancelled: no page anywhere, no message.
    void dialogoCanceladoNaoImprime_data() {
        QTest::addColumn<bool>("relatorio");
        QTest::newRow("Itens Alterados") << false;
        QTest::newRow("Medicamentos Nao Alterados, Sim") << true;
    }

    void dialogoCanceladoNaoImprime() {
        QFETCH(bool, relatorio);
        QVERIFY(processaTipo(0));
        const QString pdf = pasta_.filePath(relatorio ? "cancel-rel.pdf" : "cancel-alt.pdf");
        RespondeImpressao cancela(pdf, [](QPrintDialog* d) { d->reject(); });
        if (relatorio)
            TFormShowMessage::programarRespostas({true});

        (relatorio ? w_->btMedNaoAlterados : w_->btImprimeAlterados)->click();

        QCOMPARE(cancela.nome, QStringLiteral("PrintDialog1"));
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{relatorio ? 1u : 0u});
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<RelatorioTest, TApplication>(argc, argv,
                                                             registraSubstituicoesDeFonte);
}

#include "relatorio_test.moc"
