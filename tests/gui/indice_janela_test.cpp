// "Processar Arquivo " on a price table without an index on its code column: the question,
// both answers, a table another session holds, and the footer that follows the run.
#include "Codrex/TApplication.h"
#include "apoio_modal.h"
#include "janela_apoio.h"
#include "widgets/FlatWidgets.h"

#include <QLabel>

using namespace apoio;

namespace {

// Seeds one agreement, two medicines and their two prices with item codes 101 and 102, then drops
// the code column's index, so every test starts from the unindexed table the question is about.
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'DIPIRONA 500MG', 'R0'), (2, 'AMOXICILINA 500MG', 'R0');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1, 1, 1, '101', 12.50), (2, 2, 1, '102', 7);"
    "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem";

// Compared byte for byte with the last message of each successful run, so it is kept in the same
// Windows-1252 bytes the window shows.
const std::string kSucesso =
    utf8ParaCp1252("Códigos alterado com sucesso, imprima os itns se desejar no 3º passo!");

} // namespace

class IndiceJanelaTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    std::string indices() {
        // IFNULL turns "no index" into an empty string, so a test can tell an absent index from a
        // query that returned no row, which value_or reports as "NULL".
        return testdb::valor(banco_, "SELECT IFNULL(GROUP_CONCAT(INDEX_NAME), '') FROM "
                                     "information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                     "DATABASE() AND TABLE_NAME = 'valoresmedicamentos' AND "
                                     "COLUMN_NAME = 'VALMEDcodigoitemconvenio'")
            .value_or("NULL");
    }
    std::string codigos() {
        // Ordered by the price row's key, so "201,202" after a run means both rows took the file's
        // codes in place of 101 and 102.
        return testdb::valor(banco_, "SELECT GROUP_CONCAT(VALMEDcodigoitemconvenio ORDER BY "
                                     "VALMEDcodigo) FROM valoresmedicamentos")
            .value_or("NULL");
    }

    // Loads the two-item file and presses "Processar Arquivo " with the answers queued;
    // returns the messages shown, in order.
    std::vector<TFormShowMessage::MensagemExibida> processa(const std::vector<bool>& respostas) {
        // Both lines match prices already in the table, so a run always reaches the index check
        // with a count of 2 items.
        return processaMed({linhaMed("201", "101", "AAA DIPIRONA", "1,00", "REG-A"),
                            linhaMed("202", "102", "BBB AMOXICILINA", "2,00", "REG-B")},
                           respostas);
    }

private slots:
    void init() {
        abreJanela("codrex_gui_indice", kDados);
        // A two-item run takes far less than any real limit: every estimate passes this one.
        w_->LimiteSegundosIndice = 0;
        // Bounds how long index creation waits for a table lock; the 1 s appears in tabelaEmUso's
        // expected message.
        w_->EsperaIndiceSegundos = 1;
    }
    void cleanup() { fechaJanela(); }

    void respostas_data() {
        QTest::addColumn<bool>("sim");
        QTest::addColumn<QString>("indice");
        QTest::newRow("Sim cria o indice e processa") << true << "codrex_idx_codigoitemconvenio";
        QTest::newRow("Nao processa sem ele") << false << "";
    }

    void respostas() {
        QFETCH(bool, sim);
        QFETCH(QString, indice);
        // The first answer replies to the index question; two messages come back: that question
        // and the success notice.
        const auto m = processa({sim, true});
        QCOMPARE(m.size(), std::size_t(2));
        QCOMPARE(m[0].tipo, 'Q');
        QCOMPARE(m[0].botoes, (std::vector<unsigned char>{0, 1}));
        const std::string inicio = utf8ParaCp1252(
            "A tabela de preços (valoresmedicamentos) não tem índice na coluna do código "
            "(VALMEDcodigoitemconvenio). Sem ele, o processamento de 2 itens deve levar cerca de ");
        // Only the start is compared because the estimated time that follows is not fixed.
        QCOMPARE(m[0].texto.substr(0, inicio.size()), inicio);
        QVERIFY(m[0].texto.find(utf8ParaCp1252("Deseja criar o índice agora?")) !=
                std::string::npos);
        QCOMPARE(m[1].texto, kSucesso);
        QCOMPARE(QString::fromStdString(indices()), indice);
        QCOMPARE(codigos(), std::string("201,202"));
        // The footer reports items done and the elapsed time once the run ends.
        QCOMPARE(w_->lbAndamento->text(),
                 paraQString(utf8ParaCp1252("2 de 2 itens - concluído em 0:00")));
    }

    void tabelaEmUso() {
        // A second connection reads the table inside an open transaction and keeps its metadata
        // lock, so the ALTER that adds the index waits and gives up after EsperaIndiceSegundos.
        db::ConexaoZeos outra(banco_);
        outra.connect();
        db::Query q(outra, "qyOutra");
        q.setSQL("START TRANSACTION");
        q.execSQL();
        q.setSQL("SELECT COUNT(*) FROM valoresmedicamentos");
        q.open();

        // Three messages: the question, the 'C' notice that the index was not created, then
        // success, with the codes still updated.
        const auto m = processa({true, true, true});
        QCOMPARE(m.size(), std::size_t(3));
        QCOMPARE(m[0].tipo, 'Q');
        QCOMPARE(m[1].tipo, 'C');
        QCOMPARE(m[1].texto,
                 utf8ParaCp1252("O índice não foi criado: a tabela valoresmedicamentos está em uso "
                                "por outra conexão e a espera de 1 s se esgotou. O processamento "
                                "seguirá sem o índice."));
        QCOMPARE(m[2].texto, kSucesso);
        QCOMPARE(indices(), std::string());
        QCOMPARE(codigos(), std::string("201,202"));
    }

    void comIndiceNaoPergunta() {
        // A composite index led by the code column counts as an index, so no question is asked.
        testdb::executar(banco_, "ALTER TABLE valoresmedicamentos ADD INDEX outro "
                                 "(VALMEDcodigoitemconvenio, CONVENcodigo)");
        const auto m = processa({true});
        QCOMPARE(m.size(), std::size_t(1));
        QCOMPARE(m[0].texto, kSucesso);
        QCOMPARE(codigos(), std::string("201,202"));
    }

    void estimativaAbaixoDoLimiteNaoPergunta() {
        // With the normal limit restored, two items fall under it: no question and no index.
        w_->LimiteSegundosIndice = LimiteSegundosSemIndice;
        const auto m = processa({true});
        QCOMPARE(m.size(), std::size_t(1));
        QCOMPARE(m[0].texto, kSucesso);
        QCOMPARE(indices(), std::string());
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<IndiceJanelaTest, TApplication>(argc, argv,
                                                                registraSubstituicoesDeFonte);
}

#include "indice_janela_test.moc"
