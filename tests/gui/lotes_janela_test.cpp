// A long run offered in groups: the question with both estimates, what each answer sends
// (the window's session: its COMMITs, and nothing of an item that reaches no row), and no
// question under the limit. Either way the rows end the same.
// With CODREX_CAPTURAS set to a folder, the real question is saved there as lotes_pergunta.png;
// run it under Xvfb with QT_QPA_PLATFORM=xcb for a real screen grab.
#include "Codrex/TApplication.h"
#include "apoio_modal.h"
#include "janela_apoio.h"

#include <QDir>
#include <QScreen>

#include <algorithm>

using namespace apoio;

namespace {

const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'DIPIRONA 500MG', 'R0'), (2, 'AMOXICILINA 500MG', 'R0'), (3, 'CAPTOPRIL', 'R0');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1, 1, 1, '101', 12.50), (2, 2, 1, '102', 7),"
    "(3, 3, 1, '103', 3)";

const std::string kSucesso =
    utf8ParaCp1252("Códigos alterado com sucesso, imprima os itns se desejar no 3º passo!");

} // namespace

class LotesJanelaTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    std::string valor(const std::string& sql) { return testdb::valor(banco_, sql).value_or("NULL"); }
    long commits() {
        return std::count(gravador_.enviados.begin(), gravador_.enviados.end(), "COMMIT");
    }
    bool enviou(const std::string& trecho) {
        return std::any_of(gravador_.enviados.begin(), gravador_.enviados.end(),
                           [&](const std::string& s) { return s.find(trecho) != std::string::npos; });
    }
    Gravador gravador_;

    // Three items that move rows and one that reaches none, with the answers queued.
    std::vector<TFormShowMessage::MensagemExibida> processa(const std::vector<bool>& respostas) {
        w_->ConexaoZeos.setObserver(&gravador_);
        gravador_.enviados.clear();
        return processaMed({linhaMed("201", "101", "AAA DIPIRONA", "1,00", "REG-A"),
                            linhaMed("202", "102", "BBB AMOXICILINA", "2,00", "REG-B"),
                            linhaMed("203", "103", "CCC CAPTOPRIL", "3,00", "REG-C"),
                            linhaMed("209", "109", "DDD SEM LINHAS", "4,00", "REG-D")},
                           respostas);
    }

private slots:
    void init() {
        abreJanela("codrex_gui_lotes", kDados);
        // A four-item run is estimated in milliseconds: every estimate passes this limit.
        w_->LimiteSegundosLotes = 0;
    }
    void cleanup() { fechaJanela(); }

    void respostas_data() {
        QTest::addColumn<bool>("sim");
        QTest::addColumn<int>("commits");
        QTest::addColumn<bool>("semLinhasEnviado");
        QTest::newRow("Sim: um COMMIT, nada do item sem linhas") << true << 1 << false;
        QTest::newRow("Nao: dois por item, como sempre") << false << 7 << true;
    }

    void respostas() {
        QFETCH(bool, sim);
        QFETCH(int, commits);
        QFETCH(bool, semLinhasEnviado);
        const auto m = processa({sim, true});
        QCOMPARE(m.size(), std::size_t(2));
        QCOMPARE(m[0].tipo, 'Q');
        QCOMPARE(m[0].botoes, (std::vector<unsigned char>{0, 1}));
        const std::string inicio = "Processar em lotes: cerca de ";
        QCOMPARE(m[0].texto.substr(0, inicio.size()), inicio);
        QVERIFY(m[0].texto.find(" em vez de ") != std::string::npos);
        QCOMPARE(m[1].texto, kSucesso);
        QCOMPARE(this->commits(), long(commits));
        QCOMPARE(enviou("\"109\""), semLinhasEnviado);
        QCOMPARE(valor("SELECT GROUP_CONCAT(VALMEDcodigoitemconvenio ORDER BY VALMEDcodigo) "
                       "FROM valoresmedicamentos"),
                 std::string("201,202,203"));
        QCOMPARE(valor("SELECT GROUP_CONCAT(medi_registroanvisa ORDER BY medi_codi) FROM "
                       "bras_medicamentos"),
                 std::string("REG-A,REG-B,REG-C"));
        QCOMPARE(w_->lbAndamento->text(),
                 paraQString(utf8ParaCp1252("4 de 4 itens - concluído em 0:00")));
    }

    // The real dialog, not a scripted answer: Sim and Não, with Não (the run as it always was)
    // the button Enter presses.
    void perguntaNoDialogoReal() {
        bool viu = false;
        noModal<TFormShowMessage>([&](TFormShowMessage* d) {
            viu = true;
            QVERIFY(d->btSim->isVisible() && d->btNao->isVisible() && !d->btOK->isVisible());
            QVERIFY(d->btNao->isDefault());
            QVERIFY(d->mmMensagem->toPlainText().startsWith("Processar em lotes: cerca de "));
            guardaTela(d, w_.get(), "lotes_pergunta.png");
            // The run's closing message comes next, on screen too.
            noModal<TFormShowMessage>([](TFormShowMessage* fim) { fim->btOK->click(); });
            d->btNao->click();
        });
        processa({});
        QVERIFY(viu);
        QCOMPARE(commits(), 7L);
        QCOMPARE(w_->lbAndamento->text(),
                 paraQString(utf8ParaCp1252("4 de 4 itens - concluído em 0:00")));
    }

    void abaixoDoLimiteNaoPergunta() {
        w_->LimiteSegundosLotes = 60;
        const auto m = processa({true, true});
        QCOMPARE(m.size(), std::size_t(1));
        QCOMPARE(m[0].texto, kSucesso);
        QCOMPARE(commits(), 7L);
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<LotesJanelaTest, TApplication>(argc, argv,
                                                               registraSubstituicoesDeFonte);
}

#include "lotes_janela_test.moc"
