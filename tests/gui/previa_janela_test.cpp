// "Processar Arquivo " with the preview in front of the run, on the real main window against
// the test server: the question for a chain and for a long run, "Não" sending nothing and
// showing the preview in the listing area, "Sim" running as before, and a clean file going
// straight to the run.
//
// With CODREX_CAPTURAS set to a folder, the question on screen is saved there as
// previa_pergunta.png; run it under Xvfb with QT_QPA_PLATFORM=xcb for a real screen grab.
#include "Codrex/TApplication.h"
#include "core/execucao/previa.h"
#include "apoio_modal.h"
#include "janela_apoio.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TListaLinhas.h"

#include <QDir>
#include <QScreen>

using namespace apoio;

namespace {

const char* const kBanco = "codrex_gui_previa";

// Insurer 1 is Unimed. DIPIRONA sits under 101, AMOXICILINA under 201.
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'DIPIRONA 500MG', 'R0'), (2, 'AMOXICILINA 500MG', 'R0');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1, 1, 1, '101', 12.50), (2, 2, 1, '201', "
    "7.00)";

const std::string kSucesso =
    utf8ParaCp1252("Códigos alterado com sucesso, imprima os itns se desejar no 3º passo!");

} // namespace

class PreviaJanelaTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    Gravador gravador_;

    // AAA moves 101 -> 201, then BBB moves 201 -> 301 and takes AAA's row along.
    bool carregaCadeia() {
        return carregaArquivo(
            *w_, escreveArquivo(pasta_.filePath("cadeia.csv"), kCabecalhoMed,
                                {linhaMed("201", "101", "AAA DIPIRONA", "1,00", "REG-A"),
                                 linhaMed("301", "201", "BBB AMOXICILINA", "2,00", "REG-B")}));
    }
    bool carregaLimpo() {
        return carregaArquivo(
            *w_, escreveArquivo(pasta_.filePath("limpo.csv"), kCabecalhoMed,
                                {linhaMed("401", "101", "AAA DIPIRONA", "1,00", "REG-A")}));
    }

    std::string somas() {
        std::string s;
        for (auto& l : testdb::consultar(banco_, "CHECKSUM TABLE bras_medicamentos, "
                                                 "valoresmedicamentos, convenios"))
            s += l[1].value_or("NULL") + " ";
        return s;
    }

    // The listing the preview predicts for the loaded medicines, on a connection of its own.
    Linhas previsto() {
        db::ConexaoZeos c(banco_);
        c.connect();
        return PreveProcessamento(w_->cdsMedicamento, Direcao::Avante, true, c).listagem;
    }

    void clica(const std::vector<bool>& respostas) {
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas(respostas);
        gravador_.enviados.clear();
        w_->btProcessaMed->click();
        QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{0});
    }

    // "Não": the run's session sent nothing, nothing changed, and every statement of the
    // preview's own connection was a SELECT.
    void confereNadaEnviado(const std::string& antes, const testdb::LogGeral& log) {
        QCOMPARE(gravador_.enviados, Linhas{});
        QCOMPARE(somas(), antes);
        const auto id = testdb::valor(
            banco_,
            "SELECT MAX(c.thread_id) FROM mysql.general_log c, mysql.general_log q WHERE "
            "q.thread_id = c.thread_id AND c.command_type = 'Connect' AND c.argument LIKE '% on " +
                banco_.database + " %' AND q.argument = 'SELECT @@SESSION.sql_mode'");
        QVERIFY(id.has_value());
        const Linhas enviados = log.statementsDe(std::stoul(*id));
        QVERIFY(!enviados.empty());
        for (const std::string& s : enviados)
            QVERIFY2(s.rfind("SELECT ", 0) == 0 || s.rfind("EXPLAIN SELECT ", 0) == 0, s.c_str());
        QVERIFY(!w_->btImprimeAlterados->isVisible());
        QVERIFY(!w_->btMedNaoAlterados->isVisible());
    }

private slots:
    void init() {
        abreJanela(kBanco, kDados);
        w_->ConexaoZeos.setObserver(&gravador_);
        TFormPrincipal::limitePreviaSegundos = 300;
    }

    void cleanup() {
        TFormPrincipal::limitePreviaSegundos = 300;
        fechaJanela();
    }

    void cadeiaNaoEnviaNada() {
        const testdb::LogGeral log(banco_);
        QVERIFY(carregaCadeia());
        const std::string antes = somas();
        clica({false});

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].tipo, 'Q');
        QCOMPARE(msgs[0].botoes, (std::vector<unsigned char>{0, 1}));
        QVERIFY2(msgs[0].texto.find("1 encadeamento(s)") != std::string::npos,
                 msgs[0].texto.c_str());
        confereNadaEnviado(antes, log);

        // The whole preview in the listing area: the finding, then the listing it predicts.
        const Linhas listagem = w_->lbItensAlterados->linhas();
        QCOMPARE(listagem.front(), utf8ParaCp1252("Prévia do processamento (nada foi enviado)"));
        QVERIFY(std::find(listagem.begin(), listagem.end(), "Encadeamento: 101>201 201>301") !=
                listagem.end());
        const Linhas p = previsto();
        QVERIFY(std::search(listagem.begin(), listagem.end(), p.begin(), p.end()) !=
                listagem.end());
    }

    void cadeiaSimProcessa() {
        QVERIFY(carregaCadeia());
        const Linhas esperado = previsto();
        clica({true, true});

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[0].tipo, 'Q');
        QCOMPARE(msgs[1].texto, kSucesso);
        QCOMPARE(w_->lbItensAlterados->linhas(), esperado);
        QCOMPARE(esperado.size(), std::size_t{6});
        // The run's session sent the run alone, starting as it always did.
        QVERIFY(!gravador_.enviados.empty());
        QCOMPARE(gravador_.enviados.front(), std::string("SET AUTOCOMMIT = 0"));
        QCOMPARE(testdb::valor(banco_, "SELECT GROUP_CONCAT(VALMEDcodigoitemconvenio ORDER BY "
                                       "VALMEDcodigo) FROM valoresmedicamentos")
                     .value_or(""),
                 std::string("301,301"));
        QVERIFY(w_->btImprimeAlterados->isVisible());
    }

    // A long run is asked about too; the limit stands in for an hour-long table.
    void estimativaLongaPergunta() {
        const testdb::LogGeral log(banco_);
        QVERIFY(carregaLimpo());
        TFormPrincipal::limitePreviaSegundos = 0;
        const std::string antes = somas();
        clica({false});

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].tipo, 'Q');
        QVERIFY2(msgs[0].texto.find(utf8ParaCp1252("duração estimada")) != std::string::npos,
                 msgs[0].texto.c_str());
        confereNadaEnviado(antes, log);
    }

    // The real dialog, not a scripted answer: its buttons are Sim and Não, and Não is the
    // button that stops the run.
    void perguntaNoDialogoReal() {
        QVERIFY(carregaCadeia());
        const std::string antes = somas();
        TFormShowMessage::limparMensagens();
        bool viu = false;
        noModal<TFormShowMessage>([&](TFormShowMessage* d) {
            viu = true;
            QVERIFY(d->btSim->isVisible() && d->btNao->isVisible() && !d->btOK->isVisible());
            guardaTela(d, w_.get(), "previa_pergunta.png");
            d->btNao->click();
        });
        w_->btProcessaMed->click();
        QVERIFY(viu);
        QCOMPARE(somas(), antes);
        QCOMPARE(w_->lbItensAlterados->linhas().front(),
                 utf8ParaCp1252("Prévia do processamento (nada foi enviado)"));
    }

    // Without the index a slow run is asked about once, by the offer to create it; the
    // preview adds no second question about the same slowness.
    void semIndiceUmaSoPerguntaSobreALentidao() {
        testdb::executar(banco_,
                         "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem");
        QVERIFY(carregaLimpo());
        TFormPrincipal::limitePreviaSegundos = 0;
        w_->LimiteSegundosIndice = 0;
        clica({false, true}); // do not create the index; then the end message

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[0].tipo, 'Q');
        QVERIFY2(msgs[0].texto.find(utf8ParaCp1252("Deseja criar o índice agora?")) !=
                     std::string::npos,
                 msgs[0].texto.c_str());
        QCOMPARE(msgs[1].texto, kSucesso);
    }

    void arquivoLimpoSemPergunta() {
        QVERIFY(carregaLimpo());
        const Linhas esperado = previsto();
        clica({true});

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].texto, kSucesso);
        QCOMPARE(w_->lbItensAlterados->linhas(), esperado);
        QCOMPARE(gravador_.enviados.front(), std::string("SET AUTOCOMMIT = 0"));
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<PreviaJanelaTest, TApplication>(argc, argv,
                                                                registraSubstituicoesDeFonte);
}

#include "previa_janela_test.moc"
