// "Processar Arquivo " on the real main window against the test server: what the run leaves
// in the altered listing, the gauge and the database, the end message, and which "3º Passo"
// buttons appear. The statements themselves are checked where the run's logic is tested.
#include "Codrex/TApplication.h"
#include "apoio_modal.h"
#include "db/TravaExecucao.h"
#include "janela_apoio.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

#include <QHeaderView>

using namespace apoio;

namespace {

const char* const kBanco = "codrex_gui_processamento";

const std::string kSucesso =
    utf8ParaCp1252("Códigos alterado com sucesso, imprima os itns se desejar no 3º passo!");

// Insurer 1 is Unimed, 2 is not. Medicine 1 and material 1 sit under old code 101 at both;
// nothing carries 102.
const char* const kDados =
    "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
    "(1, 'Unimed Teste', 'UNI', 'S'), (2, 'Outro', 'OUT', 'N');"
    "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
    "(1, 'DIPIRONA 500MG', 'R0'), (2, 'AMOXICILINA 500MG', 'R0'), (3, 'CEFALOTINA 1G', 'R0');"
    "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
    "(1, 1, 1, '101', 12.50), (2, 1, 2, '101', 14.00), (3, 2, 1, '103', 7.00), "
    "(4, 3, 1, '104', 9.00);"
    "INSERT INTO materiais (MATERIcodigo, MATERInome, MATERIregistroanvisa) VALUES "
    "(1, 'SERINGA 10ML', 'R0');"
    "INSERT INTO valoresmateriais (VALMATcodigo, MATERIcodigo, CONVENcodigo, "
    "VALMATcodigoitemconvenio) VALUES (1, 1, 1, '101'), (2, 1, 2, '101')";

bool visivel(QWidget* w) {
    return w->isVisible();
}

std::vector<std::string> linhasDe(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t i = 0;
    for (;;) {
        const std::size_t fim = texto.find('\n', i);
        r.push_back(texto.substr(i, fim - i));
        if (fim == std::string::npos)
            return r;
        i = fim + 1;
    }
}

} // namespace

class ProcessamentoTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    Gravador gravador_;

    std::string valor(const std::string& sql) {
        return testdb::valor(banco_, sql).value_or("NULL");
    }

    // The two-item file of a kind, validated; 201 replaces 101, 202 replaces 102.
    bool carregaTipo(int tipo) {
        const QString arquivo =
            tipo == 0 ? escreveArquivo(pasta_.filePath("med.csv"), kCabecalhoMed,
                                       {linhaMed("201", "101", "AAA DIPIRONA", "1.234,56", "REG-A"),
                                        linhaMed("202", "102", "BBB SEM LINHAS", "5,00", "REG-B")})
                      : escreveArquivo(pasta_.filePath("mat.csv"), kCabecalhoMat,
                                       {linhaMat("201", "101", "AAA SERINGA", "REG-A"),
                                        linhaMat("202", "102", "BBB SEM LINHAS", "REG-B")});
        return carregaArquivo(*w_, arquivo);
    }

    // Clicks "Processar Arquivo " with one answer queued for the end message; a second
    // message, or a missing one, shows in the count of answers left.
    void processa() {
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({true});
        gravador_.enviados.clear();
        w_->btProcessaMed->click();
    }

    // Puts the "3º Passo" buttons back as a fresh validation leaves them.
    void escondeBotoes() {
        w_->btImprimeAlterados->hide();
        w_->btMedNaoAlterados->hide();
        w_->btMatNaoAlterados->hide();
    }

private slots:
    void init() {
        abreJanela(kBanco, kDados);
        w_->ConexaoZeos.setObserver(&gravador_);
        gravador_.enviados.clear();
        gravador_.aoEnviar = nullptr;
    }

    void cleanup() { fechaJanela(); }

    void execucaoCompleta_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("alteraValor");
        QTest::addColumn<QString>("consulta");
        QTest::addColumn<QString>("esperado");
        QTest::addColumn<QString>("botao");

        const QString med = "SELECT GROUP_CONCAT(CONCAT(VALMEDcodigo, '/', "
                            "VALMEDcodigoitemconvenio, '/', VALMEDvalor) ORDER BY VALMEDcodigo) "
                            "FROM valoresmedicamentos";
        const QString mat = "SELECT GROUP_CONCAT(CONCAT(VALMATcodigo, '/', "
                            "VALMATcodigoitemconvenio) ORDER BY VALMATcodigo) "
                            "FROM valoresmateriais";
        // Only the Unimed row moves; the price follows the check box.
        QTest::newRow("medicamento adiante com valor")
            << 0 << true << med << "1/201/1234.56,2/101/14.00,3/103/7.00,4/104/9.00"
            << "btMedNaoAlterados";
        QTest::newRow("medicamento adiante sem valor")
            << 0 << false << med << "1/201/12.50,2/101/14.00,3/103/7.00,4/104/9.00"
            << "btMedNaoAlterados";
        QTest::newRow("material adiante") << 1 << true << mat << "1/201,2/101"
                                          << "btMatNaoAlterados";
    }

    void execucaoCompleta() {
        QFETCH(int, tipo);
        QFETCH(bool, alteraValor);
        QFETCH(QString, consulta);
        QFETCH(QString, esperado);
        QFETCH(QString, botao);
        QVERIFY(carregaTipo(tipo));
        QVERIFY(!visivel(w_->btImprimeAlterados));
        w_->ckAlteraValor->setChecked(alteraValor);

        processa();

        QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{0});
        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].texto, kSucesso);
        QCOMPARE(msgs[0].tipo, 'I');
        QCOMPARE(msgs[0].botoes, (std::vector<unsigned char>{2}));

        QCOMPARE(QString::fromStdString(valor(consulta.toStdString())), esperado);
        // Registration of the catalogue row reached through the old code.
        QCOMPARE(valor(tipo == 0 ? "SELECT medi_registroanvisa FROM bras_medicamentos WHERE "
                                   "medi_codi = 1"
                                 : "SELECT MATERIregistroanvisa FROM materiais WHERE "
                                   "MATERIcodigo = 1"),
                 std::string("REG-A"));

        // The header and the one item whose look-up found rows, codes in their columns.
        const Linhas listagem = w_->lbItensAlterados->linhas();
        QCOMPARE(listagem.size(), std::size_t{5});
        QCOMPARE(listagem[0], std::string("Itens Encontrados e Alterados"));
        QCOMPARE(listagem[4].substr(0, 18 + 12),
                 std::string("201      101      AAA ") + (tipo == 0 ? "DIPIRONA" : "SERINGA "));
        QCOMPARE(w_->pbProgresso->maximum(), 2);
        QCOMPARE(w_->pbProgresso->progress(), 2);

        QVERIFY(visivel(w_->btImprimeAlterados));
        QCOMPARE(visivel(w_->btMedNaoAlterados), botao == "btMedNaoAlterados");
        QCOMPARE(visivel(w_->btMatNaoAlterados), botao == "btMatNaoAlterados");
    }

    // The order around the end message: the kind's report button appears with the last
    // item, before the message; "Itens Alterados" only once the message is closed.
    void botoesAntesEDepoisDaMensagem() {
        QVERIFY(carregaTipo(0));
        escondeBotoes();
        TFormShowMessage::limparMensagens();
        bool visto = false, relatorioDurante = false, imprimeDurante = true;
        apoio::noModal<TFormShowMessage>([&](TFormShowMessage* d) {
            visto = true;
            relatorioDurante = visivel(w_->btMedNaoAlterados);
            imprimeDurante = visivel(w_->btImprimeAlterados);
            d->btOK->click();
        });
        w_->btProcessaMed->click();
        QVERIFY(visto);
        QVERIFY(relatorioDurante);
        QVERIFY(!imprimeDurante);
        QVERIFY(visivel(w_->btImprimeAlterados));
    }

    void paraTrasLeADirecaoNoClique() {
        // After a forward run, the backward one puts the rows back under the previous code.
        QVERIFY(carregaTipo(0));
        w_->ckAlteraValor->setChecked(false);
        processa();
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 1"),
                 std::string("201"));
        w_->rgTipoProcessamento->setItemIndex(1);
        processa();
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 1"),
                 std::string("101"));
        QCOMPARE(w_->lbItensAlterados->linhas().size(), std::size_t{5});
    }

    // The frame without a branch: nothing reaches the server either way, but only a run that
    // passes the guard clears the listing and says so.
    void semRamo_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("direcao");
        QTest::addColumn<bool>("alteraValor");
        QTest::addColumn<bool>("passaGuarda");
        QTest::newRow("guarda falha") << 0 << -1 << false << false;
        QTest::newRow("nenhum tipo selecionado") << -1 << 0 << true << true;
    }

    void semRamo() {
        QFETCH(int, tipo);
        QFETCH(int, direcao);
        QFETCH(bool, alteraValor);
        QFETCH(bool, passaGuarda);
        QVERIFY(carregaTipo(0));
        processa();
        const Linhas anterior = w_->lbItensAlterados->linhas();
        QCOMPARE(anterior.size(), std::size_t{5});
        escondeBotoes();
        const int progresso = w_->pbProgresso->progress();

        w_->rgTipo->setItemIndex(tipo);
        w_->rgTipoProcessamento->setItemIndex(direcao);
        w_->ckAlteraValor->setChecked(alteraValor);
        processa();

        QCOMPARE(gravador_.enviados, Linhas{});
        QCOMPARE(w_->lbItensAlterados->linhas(), passaGuarda ? Linhas{} : anterior);
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{passaGuarda ? 1u : 0u});
        QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{passaGuarda ? 0u : 1u});
        if (passaGuarda)
            QCOMPARE(TFormShowMessage::mensagensExibidas()[0].texto, kSucesso);
        QCOMPARE(w_->pbProgresso->progress(), progresso);
        QVERIFY(visivel(w_->btImprimeAlterados));
        QVERIFY(!visivel(w_->btMedNaoAlterados));
        QVERIFY(!visivel(w_->btMatNaoAlterados));
    }

    // The look-up of the third item fails (a column it selects is gone): the error box shows
    // the server's message, the lines of the first two items stay, nothing else appears.
    void execucaoAbortadaMantemLinhas() {
        testdb::executar(banco_, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = "
                                 "'102' WHERE VALMEDcodigo = 3");
        const QString arquivo = escreveArquivo(pasta_.filePath("tres.csv"), kCabecalhoMed,
                                               {linhaMed("201", "101", "AAA", "1,00", "RA"),
                                                linhaMed("202", "102", "BBB", "1,00", "RB"),
                                                linhaMed("204", "104", "CCC", "1,00", "RC")});
        QVERIFY(carregaArquivo(*w_, arquivo));
        int commits = 0;
        gravador_.aoEnviar = [&](const std::string& sql) {
            // After the second item's code update is committed; nothing holds the table.
            if (sql == "COMMIT" && ++commits == 4)
                testdb::executar(banco_, "ALTER TABLE convenios DROP COLUMN CONVENnome");
        };

        processa();

        QCOMPARE(CaixaErro::capturados().size(), std::size_t{1});
        const std::string erro = CaixaErro::capturados()[0];
        QVERIFY2(erro.rfind("SQL Error: ", 0) == 0 && erro.find("CONVENnome") != std::string::npos,
                 erro.c_str());
        CaixaErro::limpar();
        const Linhas listagem = w_->lbItensAlterados->linhas();
        QCOMPARE(listagem.size(), std::size_t{6});
        QCOMPARE(listagem[4].substr(0, 9), std::string("201      "));
        QCOMPARE(listagem[5].substr(0, 9), std::string("202      "));
        QCOMPARE(w_->pbProgresso->progress(), 2);
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{0});
        QVERIFY(!visivel(w_->btImprimeAlterados));
        QVERIFY(!visivel(w_->btMedNaoAlterados));
        // What was committed stays committed.
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 3"),
                 std::string("202"));
    }

    // The grid follows the walk down to the last record; what it shows at the end starts
    // with a whole row right under the titles, never a row cut in half.
    void gradeTerminaEmLinhaInteira() {
        Linhas linhas;
        for (int i = 0; i < 60; ++i)
            linhas.push_back(linhaMed(std::to_string(300 + i), std::to_string(500 + i),
                                      "ITEM " + std::to_string(100 + i), "1,00", "R"));
        QVERIFY(carregaArquivo(
            *w_, escreveArquivo(pasta_.filePath("longo.csv"), kCabecalhoMed, linhas)));
        TEvDBGrid3D* g = w_->dgProdutos;
        QVERIFY(g->isVisible());
        const int altura = g->verticalHeader()->defaultSectionSize();
        // A grid whose rows cannot fill it exactly, so a pixel-wise scroll would cut one.
        QVERIFY(g->viewport()->height() % altura != 0);

        processa();

        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{1});
        QCoreApplication::processEvents();
        const int topo = g->rowAt(0);
        QVERIFY(topo > 0); // it did scroll down with the walk
        QCOMPARE(g->rowViewportPosition(topo), 0);
        // The last record is in sight, whole.
        QVERIFY(g->rowViewportPosition(59) + altura <= g->viewport()->height());
    }

    // One item's code update is refused by the server: the run finishes, but the end message
    // is a caution that points at the report, and the refused item is not listed as altered.
    void itemRecusadoDaAviso() {
        testdb::executar(banco_,
                         "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
                         "IF NEW.VALMEDcodigoitemconvenio = '203' THEN "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'bloqueado'; END IF");
        const QString arquivo = escreveArquivo(pasta_.filePath("recusa.csv"), kCabecalhoMed,
                                               {linhaMed("201", "101", "AAA", "1,00", "RA"),
                                                linhaMed("203", "103", "BBB", "1,00", "RB")});
        QVERIFY(carregaArquivo(*w_, arquivo));

        processa();

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].tipo, 'C');
        QCOMPARE(msgs[0].botoes, (std::vector<unsigned char>{2}));
        QCOMPARE(msgs[0].texto, utf8ParaCp1252("Processamento concluído com 1 item(ns) com erro no "
                                               "banco de dados. Veja os itens não alterados no 3º "
                                               "passo!"));
        const Linhas listagem = w_->lbItensAlterados->linhas();
        QCOMPARE(listagem.size(), std::size_t{5});
        QCOMPARE(listagem[4].substr(0, 9), std::string("201      "));
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 3"),
                 std::string("103"));
        QVERIFY(visivel(w_->btMedNaoAlterados));
        QVERIFY(visivel(w_->btImprimeAlterados));
    }

    // Another run holds the database (another window or a scheduled codrex-cli): this click
    // says so and nothing of it happens.
    void outraExecucaoNoBancoRecusa() {
        QVERIFY(carregaTipo(0));
        db::TravaExecucao outra(banco_);
        QVERIFY(outra.obtida());
        const Linhas antes = w_->lbItensAlterados->linhas();
        escondeBotoes();

        processa();

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].tipo, 'E');
        const std::string inicio = utf8ParaCp1252(
            "Outro processamento do Codrex está em andamento neste banco de dados desde ");
        QVERIFY2(msgs[0].texto.rfind(inicio, 0) == 0, msgs[0].texto.c_str());
        QVERIFY(gravador_.enviados.empty());
        QCOMPARE(w_->lbItensAlterados->linhas(), antes);
        QVERIFY(!visivel(w_->btImprimeAlterados));
        QVERIFY(!visivel(w_->btMedNaoAlterados));
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 1"),
                 std::string("101"));
    }

    // The lock's connection killed during the first item: the run stops before the second,
    // which another run may be writing by now, and the end message says why.
    void travaPerdidaParaAntesDoProximoItem() {
        const QString arquivo = escreveArquivo(pasta_.filePath("trava.csv"), kCabecalhoMed,
                                               {linhaMed("201", "101", "AAA", "1,00", "RA"),
                                                linhaMed("203", "103", "BBB", "1,00", "RB")});
        QVERIFY(carregaArquivo(*w_, arquivo));
        const std::string nome = db::TravaExecucao::nome(banco_.database);
        gravador_.aoEnviar = [&](const std::string& sql) {
            if (sql.rfind("SELECT valoresmedicamentos.*", 0) == 0 &&
                sql.find("\"101\"") != std::string::npos)
                testdb::executar(banco_, "KILL " + *testdb::valor(banco_, "SELECT IS_USED_LOCK('" +
                                                                              nome + "')"));
        };

        processa();

        const auto& msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QCOMPARE(msgs[0].tipo, 'E');
        const std::string inicio =
            utf8ParaCp1252("Processamento interrompido: a trava do banco de dados foi perdida");
        QVERIFY2(msgs[0].texto.rfind(inicio, 0) == 0, msgs[0].texto.c_str());
        QVERIFY2(msgs[0].texto.find("1 de 2 itens processados") != std::string::npos,
                 msgs[0].texto.c_str());
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 1"),
                 std::string("201"));
        QCOMPARE(valor("SELECT VALMEDcodigoitemconvenio FROM valoresmedicamentos "
                       "WHERE VALMEDcodigo = 3"),
                 std::string("103"));
        for (const std::string& sql : gravador_.enviados)
            QVERIFY2(sql.find("103") == std::string::npos, sql.c_str());
    }

    // The first item is refused, the third aborts the run: the error box says first what
    // ended the run, then the failure that came before.
    void abortoMostraAsFalhasAnteriores() {
        testdb::executar(banco_,
                         "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
                         "IF NEW.VALMEDcodigoitemconvenio = '201' THEN "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'bloqueado'; END IF");
        const QString arquivo = escreveArquivo(pasta_.filePath("tres.csv"), kCabecalhoMed,
                                               {linhaMed("201", "101", "AAA", "1,00", "RA"),
                                                linhaMed("203", "103", "BBB", "1,00", "RB"),
                                                linhaMed("204", "104", "CCC", "1,00", "RC")});
        QVERIFY(carregaArquivo(*w_, arquivo));
        int commits = 0;
        gravador_.aoEnviar = [&](const std::string& sql) {
            // After the second item's code update is committed.
            if (sql == "COMMIT" && ++commits == 3)
                testdb::executar(banco_, "ALTER TABLE convenios DROP COLUMN CONVENnome");
        };

        processa();

        QCOMPARE(CaixaErro::capturados().size(), std::size_t{1});
        const auto texto = linhasDe(CaixaErro::capturados()[0]);
        CaixaErro::limpar();
        QCOMPARE(texto.size(), std::size_t{3});
        QVERIFY2(texto[0].rfind("SQL Error: ", 0) == 0 &&
                     texto[0].find("CONVENnome") != std::string::npos,
                 texto[0].c_str());
        QCOMPARE(texto[1], utf8ParaCp1252("Falhas antes da interrupção (1):"));
        QCOMPARE(texto[2], std::string("201 / 101 (AAA): SQL Error: bloqueado"));
        QCOMPARE(w_->lbItensAlterados->linhas().size(), std::size_t{5});
    }

    // The connection dies after the code update and before its COMMIT's answer: the error
    // box names the item as in state unknown, after the error that ended the run.
    void commitSemRespostaNomeiaOItem() {
        QVERIFY(carregaTipo(0));
        // One statement per round trip, so that the connection can die between the update
        // and its COMMIT.
        w_->ConexaoZeos.setPipeline(false);
        const std::string id = std::to_string(w_->ConexaoZeos.idConexao());
        gravador_.aoEnviar = [&](const std::string& sql) {
            if (sql.rfind("UPDATE valoresmedicamentos, convenios SET", 0) == 0)
                testdb::executar(banco_, "KILL " + id);
        };

        processa();

        QCOMPARE(CaixaErro::capturados().size(), std::size_t{1});
        const auto texto = linhasDe(CaixaErro::capturados()[0]);
        CaixaErro::limpar();
        QVERIFY(texto.size() >= 2);
        QVERIFY2(texto[0].rfind("SQL Error: ", 0) == 0, texto[0].c_str());
        const std::string item =
            utf8ParaCp1252("Item 201 / 101 (AAA DIPIRONA) em estado desconhecido");
        QVERIFY2(texto.back().rfind(item, 0) == 0, texto.back().c_str());
        QCOMPARE(w_->lbItensAlterados->linhas().size(), std::size_t{4});
        QCOMPARE(TFormShowMessage::mensagensExibidas().size(), std::size_t{0});
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<ProcessamentoTest, TApplication>(argc, argv,
                                                                 registraSubstituicoesDeFonte);
}

#include "processamento_test.moc"
