// The footer's undo controls on the real main window against the test server: every run
// leaves its undo script in the folder, the footer names it, and "Desfazer última execução"
// asks first, then restores and says how many rows came back and how many were left alone.
#include "Codrex/TApplication.h"
#include "UnDesfazer/TFormDesfazer.h"
#include "apoio_modal.h"
#include "db/TravaExecucao.h"
#include "janela_apoio.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace apoio;

namespace {

// Name of the test database that each test's init passes to abreJanela along with kDados.
const char* const kBanco = "codrex_gui_desfazer";

// Insurer 1 is Unimed, 2 is not; medicine 1 sits under 101 at both, medicine 9 (no catalogue
// row) under 101 at insurer 1.
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S'), (2, 'Outro', 'OUT', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'DIPIRONA 500MG', 'R0');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
    "(1, 1, 1, '101', 12.50), (2, 1, 2, '101', 14.00), (3, 9, 1, '101', 3.00);"
    "INSERT INTO materiais (MATERIcodigo, MATERInome, MATERIregistroanvisa) VALUES "
    "(1, 'SERINGA 10ML', 'R0');"
    "INSERT INTO valoresmateriais (VALMATcodigo, MATERIcodigo, CONVENcodigo, "
    "VALMATcodigoitemconvenio) VALUES (1, 1, 1, '201'), (2, 1, 2, '201')";

} // namespace

// Each private slot runs on a fresh main window over freshly filled test data; banco_, w_, pasta_
// and the open and close helpers come from JanelaNoBanco.
class DesfazerJanelaTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    QTemporaryDir scripts_;

    // One "table=checksum" line per table, with NULL where the server gives none, so comparing two
    // calls shows whether a run or an undo changed any of the four tables.
    std::string estado() {
        std::string r;
        for (auto& l : testdb::consultar(banco_, "CHECKSUM TABLE valoresmedicamentos, "
                                                 "bras_medicamentos, valoresmateriais, materiais"))
            r += *l[0] + "=" + l[1].value_or("NULL") + "\n";
        return r;
    }

    // tipo 0 loads a one-row medicines file and 1 a materials file; direcao picks the processing
    // direction. The single programmed "yes" must be used up, which proves the run asked exactly
    // one question.
    void processa(int tipo, int direcao) {
        const QString arquivo =
            tipo == 0 ? escreveArquivo(pasta_.filePath("med.csv"), kCabecalhoMed,
                                       {linhaMed("201", "101", "AAA DIPIRONA", "9,99", "REG-A")})
                      : escreveArquivo(pasta_.filePath("mat.csv"), kCabecalhoMat,
                                       {linhaMat("201", "101", "AAA SERINGA", "REG-M")});
        QVERIFY(carregaArquivo(*w_, arquivo));
        w_->rgTipoProcessamento->setItemIndex(direcao);
        // Messages are cleared before and after, so a test's later checks see only what its own
        // clicks showed.
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({true});
        w_->btProcessaMed->click();
        QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{0});
        TFormShowMessage::limparMensagens();
    }

private slots:
    void init() {
        abreJanela(kBanco, kDados);
        // scripts_ belongs to the test object, so this folder path stays the same for every test.
        w_->definePastaDesfazer(scripts_.filePath("desfazer"));
    }
    void cleanup() { fechaJanela(); }

    void cadaExecucaoDeixaSeuScriptNoRodape() {
        // Before any run there is nothing to undo: the button is disabled and the footer label is
        // empty.
        QVERIFY(!w_->btDesfazer->isEnabled());
        QVERIFY(w_->lbDesfazer->text().isEmpty());
        QVERIFY(w_->btDesfazer->isVisible());
        QCOMPARE(w_->btDesfazer->parentWidget(), static_cast<QWidget*>(w_->pnRodape));

        processa(0, 0);
        const QStringList arquivos = QDir(w_->pastaDesfazer).entryList(QDir::Files);
        QCOMPARE(arquivos.size(), 1);
        // The name is a date-time stamp followed by the kind and direction that processa(0, 0)
        // chose: medicines, forward ("avante").
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_medicamentos_"
                                    "avante\\.sql$")
                     .match(arquivos[0])
                     .hasMatch(),
                 qPrintable(arquivos[0]));
        // The footer remembers the full path with native separators, and the tooltip ends with
        // that path.
        QCOMPARE(w_->ultimoDesfazer,
                 QDir::toNativeSeparators(QDir(w_->pastaDesfazer).filePath(arquivos[0])));
        QVERIFY(w_->lbDesfazer->toolTip().endsWith(w_->ultimoDesfazer));
        QVERIFY(w_->btDesfazer->isEnabled());

        // A second run in the same second gets a file of its own.
        processa(1, 1);
        const QStringList depois = QDir(w_->pastaDesfazer).entryList(QDir::Files);
        QCOMPARE(depois.size(), 2);
        // processa(1, 1) is the materials run in reverse; either name is accepted, with or without
        // the "_2" suffix.
        QVERIFY(w_->ultimoDesfazer.endsWith("_materiais_reverso.sql") ||
                w_->ultimoDesfazer.endsWith("_materiais_reverso_2.sql"));
    }

    void perguntaAntesEDizQuantasLinhasVoltaram() {
        const std::string antes = estado();
        processa(0, 0);
        const std::string processado = estado();
        // The forward run must change at least one checksum, or the restore check below would
        // prove nothing.
        QVERIFY(processado != antes);

        // "Não": nothing is sent.
        TFormShowMessage::programarRespostas({false});
        TFormDesfazer::programarEscolha(0);
        w_->btDesfazer->click();
        // Answering "Não" leaves a single message: the question (type 'Q', buttons 0 and 1), which
        // names the script being undone.
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{1});
        QCOMPARE(TFormShowMessage::mensagensExibidas()[0].tipo, 'Q');
        QCOMPARE(TFormShowMessage::mensagensExibidas()[0].botoes,
                 (std::vector<unsigned char>{0, 1}));
        QVERIFY(TFormShowMessage::mensagensExibidas()[0].texto.find(
                    deQString(w_->ultimoDesfazer)) != std::string::npos);
        // Identical checksums after "Não" show that nothing was sent to the database.
        QCOMPARE(estado(), processado);

        // "Sim": the rows come back and the end message counts them.
        TFormShowMessage::limparMensagens();
        // Two answers: "Sim" to the question and one for the closing message.
        TFormShowMessage::programarRespostas({true, true});
        TFormDesfazer::programarEscolha(0);
        w_->btDesfazer->click();
        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[1].tipo, 'I');
        QCOMPARE(msgs[1].botoes, (std::vector<unsigned char>{2}));
        // Messages are kept as Windows-1252, so the expected text is converted before comparing.
        QCOMPARE(msgs[1].texto, utf8ParaCp1252("3 linha(s) restaurada(s), 0 linha(s) ignorada(s) "
                                               "por terem sido alteradas depois da execução."));
        // Every table's checksum matches the state before the run, so the undo brought everything
        // back.
        QCOMPARE(estado(), antes);
    }

    // Another run holds the database: undoing under it would undo half of what it writes.
    void recusadoEnquantoOutraExecucaoTemOBanco() {
        processa(0, 0);
        const std::string processado = estado();
        // This lock stands for another run holding the database; it must be obtained for the
        // refusal to mean anything.
        db::TravaExecucao outra(banco_);
        QVERIFY(outra.obtida());
        TFormShowMessage::programarRespostas({true, true});
        TFormDesfazer::programarEscolha(0);
        w_->btDesfazer->click();
        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[1].tipo, 'E');
        // rfind at position 0 checks only the prefix, since the text goes on to name the time the
        // other run started; the escaped byte keeps the literal in Windows-1252.
        QVERIFY2(msgs[1].texto.rfind("Outro processamento do Codrex est\xE1 em andamento neste "
                                     "banco de dados desde ",
                                     0) == 0,
                 msgs[1].texto.c_str());
        QCOMPARE(estado(), processado);
    }

    void linhaAlteradaDepoisFicaEAvisa() {
        processa(0, 0);
        // Changing row 3 after the run makes it a row the undo must leave alone.
        testdb::executar(banco_, "UPDATE valoresmedicamentos SET VALMEDvalor = 1.00 WHERE "
                                 "VALMEDcodigo = 3");
        TFormShowMessage::programarRespostas({true, true});
        TFormDesfazer::programarEscolha(0);
        w_->btDesfazer->click();
        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        // Type 'C' follows a partial restore: the first line gives the counts, then each skipped
        // row appears on its own line as table, key and a colon.
        QCOMPARE(msgs[1].tipo, 'C');
        // The counts, then the row left alone, named by its key.
        QCOMPARE(msgs[1].texto.substr(0, msgs[1].texto.find('\n')),
                 utf8ParaCp1252("2 linha(s) restaurada(s), 1 linha(s) ignorada(s) "
                                "por terem sido alteradas depois da execução."));
        QVERIFY2(msgs[1].texto.find("\nvaloresmedicamentos VALMEDcodigo = 3:") != std::string::npos,
                 msgs[1].texto.c_str());
        // Row 3 keeps both the run's item code and the later value, so the undo wrote nothing to
        // it.
        QCOMPARE(testdb::valor(banco_, "SELECT CONCAT(VALMEDcodigoitemconvenio, '/', VALMEDvalor) "
                                       "FROM valoresmedicamentos WHERE VALMEDcodigo = 3"),
                 std::optional<std::string>("201/1.00"));
    }

    // The question in the real dialog, answered with its own "Não" button.
    void perguntaNoDialogoDeVerdade() {
        processa(0, 0);
        const std::string processado = estado();
        bool perguntou = false;
        // No answers are programmed here, so the real dialog opens and the timer from noModal
        // presses its "Não" while the code waits in exec().
        noModal<TFormShowMessage>([&](TFormShowMessage* d) {
            // This is a question only when the question icon and the Sim and Não buttons show and
            // OK is hidden.
            perguntou = d->imQuestao->isVisible() && d->btSim->isVisible() &&
                        d->btNao->isVisible() && !d->btOK->isVisible();
            d->btNao->click();
        });
        TFormDesfazer::programarEscolha(0);
        w_->btDesfazer->click();
        QVERIFY(perguntou);
        QCOMPARE(estado(), processado);
    }
};

// TApplication is the application class, and registraSubstituicoesDeFonte runs before the tests
// start.
int main(int argc, char** argv) {
    return apoio::executaTestes<DesfazerJanelaTest, TApplication>(argc, argv,
                                                                  registraSubstituicoesDeFonte);
}

#include "desfazer_janela_test.moc"
