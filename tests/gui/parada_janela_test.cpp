// The window around a long run, on the real main window against the test server: "Parar"
// and the close mark stop a run between two items with the listing, the undo script and the
// database agreeing; other input is dropped meanwhile; the footer follows the preview, the
// run and an undo; any run of the folder can be undone from the list; the chain question
// says whose rows end where.
#include "Codrex/TApplication.h"
#include "UnDesfazer/TFormDesfazer.h"
#include "apoio_modal.h"
#include "core/desfazer/execucoes.h"
#include "janela_apoio.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QScreen>

using namespace apoio;

namespace {

const char* const kBanco = "codrex_gui_parada";
constexpr int kItens = 300;

std::string nome(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "ITEM %03d", i);
    return b;
}

// Insurer 1 is Unimed; item i has catalogue row i and one price row under code A<i>.
std::string dadosGrandes() {
    std::string sql = "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) "
                      "VALUES (1, 'Unimed Teste', 'UNI', 'S');";
    std::string cat = "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) "
                      "VALUES ";
    std::string val = "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
                      "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES ";
    for (int i = 1; i <= kItens; ++i) {
        const std::string n = std::to_string(i);
        cat += std::string(i > 1 ? "," : "") + "(" + n + ", 'DESC " + n + "', 'R0')";
        val += std::string(i > 1 ? "," : "") + "(" + n + ", " + n + ", 1, 'A" + n + "', 1.00)";
    }
    return sql + cat + ";" + val;
}

Linhas linhasGrandes() {
    Linhas l;
    for (int i = 1; i <= kItens; ++i)
        l.push_back(linhaMed("B" + std::to_string(i), "A" + std::to_string(i), nome(i), "2,00",
                             "REG"));
    return l;
}

// With CODREX_CAPTURA set to a folder (under Xvfb), the screen is saved there at the moments
// the documentation shows: the footer with "Parar", the list of runs, the chain question.
void captura(const char* nome) {
    const QString pasta = qEnvironmentVariable("CODREX_CAPTURA");
    if (pasta.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QSize tela = QGuiApplication::primaryScreen()->size();
    QProcess::execute("import", {"-window", "root",
                                 QString("%1/%2_%3x%4.png")
                                     .arg(pasta, nome)
                                     .arg(tela.width())
                                     .arg(tela.height())});
}

} // namespace

class ParadaJanelaTest : public QObject, private JanelaNoBanco {
    Q_OBJECT

    QTemporaryDir scripts_;

    int trocados() {
        return std::stoi(*testdb::valor(banco_, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                                "VALMEDcodigoitemconvenio LIKE 'B%'"));
    }
    std::string estado() {
        return *testdb::valor(banco_, "SELECT GROUP_CONCAT(CONCAT(VALMEDcodigo, ':', "
                                      "VALMEDcodigoitemconvenio, ':', VALMEDvalor) ORDER BY "
                                      "VALMEDcodigo) FROM valoresmedicamentos");
    }
    void carregaGrande() {
        QVERIFY(carregaArquivo(*w_, escreveArquivo(pasta_.filePath("grande.csv"), kCabecalhoMed,
                                                   linhasGrandes())));
        TFormShowMessage::limparMensagens();
    }
    // As the window lists them: the folder in the system's own separators, in UTF-8.
    std::vector<ExecucaoGravada> execucoes() {
        return ListaExecucoes(QDir::toNativeSeparators(w_->pastaDesfazer).toUtf8().toStdString());
    }

    // Clicks `alvo` from inside the run, once some items are done; meanwhile clicks the
    // controls that must not react.
    void clicaDuranteExecucao(QWidget* alvo, QTimer& timer, bool& clicou) {
        connect(&timer, &QTimer::timeout, this, [this, alvo, &timer, &clicou] {
            if (!w_->btParar->isVisible())
                return;
            static const QRegularExpression feitos("^([1-9][0-9]*) de 300 itens");
            if (!feitos.match(w_->lbAndamento->text()).hasMatch())
                return;
            timer.stop();
            if (alvo == w_->btParar)
                captura("parar_rodape");
            QTest::mouseClick(w_->btProcessaMed, Qt::LeftButton);
            QTest::mouseClick(w_->btFinalizar, Qt::LeftButton);
            QTest::keyClick(w_->btProcessaMed, Qt::Key_Space);
            QTest::mouseClick(alvo, Qt::LeftButton);
            clicou = true;
        });
        timer.start(5);
    }

    // The end message says how many of 300 were done and names the last; the listing, the
    // script and the database hold exactly those; undoing the script brings the rows back.
    void confereParada(const std::string& fim, const std::string& antes) {
        static const QRegularExpression re(
            "^Processamento parado a pedido: (\\d+) de 300 itens processados; o .ltimo foi "
            "B(\\d+) / A(\\d+) \\(ITEM (\\d+)");
        const auto m = re.match(paraQString(fim));
        QVERIFY2(m.hasMatch(), fim.c_str());
        const int feitos = m.captured(1).toInt();
        QVERIFY(feitos > 0 && feitos < kItens);
        QCOMPARE(m.captured(4).toInt(), feitos); // items go in name order
        QCOMPARE(trocados(), feitos);
        QCOMPARE(static_cast<int>(w_->lbItensAlterados->linhas().size()) - 4, feitos);
        const auto lista = execucoes();
        QCOMPARE(lista.size(), std::size_t{1});
        QVERIFY(lista[0].parada());
        QCOMPARE(lista[0].itensFeitos, long{feitos});
        QCOMPARE(lista[0].itensTotal, long{kItens});
        QCOMPARE(lista[0].itensAlterados, long{feitos});

        TFormShowMessage::limparMensagens();
        TFormDesfazer::programarEscolha(0);
        TFormShowMessage::programarRespostas({true, true});
        w_->btDesfazer->click();
        QCOMPARE(estado(), antes);
        QVERIFY(execucoes()[0].desfeita);
    }

private slots:
    void init() {
        abreJanela(kBanco, dadosGrandes().c_str());
        if (qEnvironmentVariableIsSet("CODREX_CAPTURA")) {
            // No window manager under Xvfb to maximise it: the screen's size, as maximised.
            w_->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
            QTest::qWait(300);
            w_->btMedicamentosClick();
        }
        w_->definePastaDesfazer(scripts_.filePath("desfazer"));
        QDir(w_->pastaDesfazer).removeRecursively();
        // No question about the index or the duration: the run starts at once.
        w_->LimiteSegundosIndice = 1e9;
    }
    void cleanup() { fechaJanela(); }

    void pararDuranteAExecucao() {
        carregaGrande();
        const std::string antes = estado();
        QVERIFY(!w_->btParar->isVisible());
        QTimer timer;
        bool clicou = false;
        clicaDuranteExecucao(w_->btParar, timer, clicou);
        TFormShowMessage::programarRespostas({true, true});
        w_->btProcessaMed->click();
        QVERIFY(clicou);
        QVERIFY(!w_->btParar->isVisible());
        // The question once, then the end message; the other clicks did nothing.
        const auto msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[0].tipo, 'Q');
        QVERIFY(msgs[0].texto.rfind("Parar o processamento?", 0) == 0);
        QCOMPARE(msgs[1].tipo, 'C');
        QVERIFY(w_->btImprimeAlterados->isVisible());
        QVERIFY(!w_->btMedNaoAlterados->isVisible());
        QVERIFY(w_->lbAndamento->text().endsWith(" - parado"));
        confereParada(msgs[1].texto, antes);
    }

    // "Não" to the question: the run goes on to its end.
    void naoDeixaAExecucaoSeguir() {
        carregaGrande();
        QTimer timer;
        bool clicou = false;
        clicaDuranteExecucao(w_->btParar, timer, clicou);
        TFormShowMessage::programarRespostas({false, true});
        w_->btProcessaMed->click();
        QVERIFY(clicou);
        QCOMPARE(trocados(), kItens);
        const auto msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QCOMPARE(msgs[1].tipo, 'I');
        QVERIFY(w_->btMedNaoAlterados->isVisible());
    }

    // The footer shows the preview's steps, then the run's items, and never the last run's
    // "concluído" while a new one works; an undo shows its items too.
    // (QStringList::indexOf matches a whole entry.)
    void rodapeNaPreviaNaExecucaoENoDesfazer() {
        carregaGrande();
        TFormShowMessage::programarRespostas({true});
        w_->btProcessaMed->click();
        QVERIFY(w_->lbAndamento->text().contains(QString::fromUtf8("concluído")));
        testdb::executar(banco_, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = "
                                 "CONCAT('A', VALMEDcodigo)");

        QStringList vistos;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (vistos.isEmpty() || vistos.back() != w_->lbAndamento->text())
                vistos << w_->lbAndamento->text();
        });
        timer.start(0);
        TFormShowMessage::programarRespostas({true});
        w_->btProcessaMed->click();
        QVERIFY2(!vistos.isEmpty() && !vistos.first().contains(QString::fromUtf8("concluído")),
                 qPrintable(vistos.join(" | ")));
        QVERIFY2(vistos.indexOf(QRegularExpression("^Prévia do processamento: \\d+ de \\d+ "
                                                    "leituras.*")) >= 0,
                 qPrintable(vistos.join(" | ")));
        QVERIFY2(vistos.indexOf(QRegularExpression("^\\d+ de 300 itens.*")) >= 0,
                 qPrintable(vistos.join(" | ")));
        // The footer named this run's script while it ran.
        QVERIFY(w_->lbDesfazer->toolTip().contains(w_->ultimoDesfazer));

        vistos.clear();
        TFormShowMessage::limparMensagens();
        TFormDesfazer::programarEscolha(0);
        TFormShowMessage::programarRespostas({true, true});
        w_->btDesfazer->click();
        timer.stop();
        QVERIFY2(vistos.indexOf(QRegularExpression("^Desfazendo: \\d+ de 300 itens.*")) >= 0,
                 qPrintable(vistos.join(" | ")));
        QCOMPARE(w_->lbAndamento->text(), QString::fromUtf8("Execução desfeita"));
        // The undone run's listing is no longer offered.
        QVERIFY(paraQString(w_->lbItensAlterados->linhas().at(0)).endsWith(" desfeita."));
        QVERIFY(!w_->btImprimeAlterados->isVisible());
        QVERIFY(!w_->btMedNaoAlterados->isVisible());
        QCOMPARE(trocados(), 0);
    }

    // AAS INFANTIL comes first by name and writes 202, the code TRANSAMIN then takes to 303
    // with its own price: the question says where AAS's rows end. "Não" sends nothing.
    void perguntaDaCadeiaDizODesfecho() {
        testdb::executar(banco_, "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, "
                                 "CONVENcodigo, VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
                                 "(1001, 1, 1, '101', 1.00), (1002, 2, 1, '202', 1.00)");
        const std::string antes = estado();
        QVERIFY(carregaArquivo(
            *w_, escreveArquivo(pasta_.filePath("cadeia.csv"), kCabecalhoMed,
                                {linhaMed("202", "101", "AAS INFANTIL", "3,00", "R1"),
                                 linhaMed("303", "202", "TRANSAMIN", "7,00", "R2")})));
        TFormShowMessage::limparMensagens();
        if (qEnvironmentVariableIsSet("CODREX_CAPTURA")) {
            noModal<TFormShowMessage>([](TFormShowMessage* d) {
                captura("pergunta_cadeia");
                d->btNao->click();
            });
            w_->btProcessaMed->click();
        }
        TFormShowMessage::programarRespostas({false});
        w_->btProcessaMed->click();
        const auto msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{1});
        QVERIFY2(msgs[0].texto.find(utf8ParaCp1252(
                     "As linhas de AAS INFANTIL (101>202) terminarão com o código 303 e o preço "
                     "de TRANSAMIN (202>303), e não com 202 como mostra a listagem.")) !=
                     std::string::npos,
                 msgs[0].texto.c_str());
        QCOMPARE(estado(), antes);

        // Without the price, only the code is named.
        w_->ckAlteraValor->setChecked(false);
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({false});
        w_->btProcessaMed->click();
        QVERIFY2(TFormShowMessage::mensagensExibidas().at(0).texto.find(utf8ParaCp1252(
                     "terminarão com o código 303 de TRANSAMIN")) != std::string::npos,
                 TFormShowMessage::mensagensExibidas().at(0).texto.c_str());
    }

    // Four runs, the last one changing nothing: three in the list, newest first; the middle
    // one undone from the real list; the oldest one, whose row a later run changed, restores
    // what it can and names what it skipped.
    void listaDeExecucoes() {
        testdb::executar(banco_, "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, "
                                 "CONVENcodigo, VALMEDcodigoitemconvenio, VALMEDvalor) VALUES "
                                 "(2001, 1, 1, 'X1', 1.00), (2002, 2, 1, 'Y1', 1.00)");
        auto processa = [&](const char* arquivo, const std::string& linha) {
            QVERIFY(carregaArquivo(*w_, escreveArquivo(pasta_.filePath(arquivo), kCabecalhoMed,
                                                       {linha})));
            TFormShowMessage::limparMensagens();
            TFormShowMessage::programarRespostas({true});
            w_->btProcessaMed->click();
            QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t{0});
        };
        auto codigo = [&](int chave) {
            return *testdb::valor(banco_, "SELECT VALMEDcodigoitemconvenio FROM "
                                          "valoresmedicamentos WHERE VALMEDcodigo = " +
                                              std::to_string(chave));
        };
        processa("a.csv", linhaMed("X2", "X1", "AAA X", "2,00", "R"));
        processa("b.csv", linhaMed("Y2", "Y1", "BBB Y", "2,00", "R"));
        processa("c.csv", linhaMed("X3", "X2", "CCC X", "3,00", "R"));
        const QString ultimo = w_->ultimoDesfazer;
        processa("c.csv", linhaMed("X3", "X2", "CCC X", "3,00", "R"));
        QCOMPARE(w_->ultimoDesfazer, ultimo);
        QVERIFY(w_->lbDesfazer->toolTip().startsWith(QString::fromUtf8("Nada alterado nesta execução")));
        auto lista = execucoes();
        QCOMPARE(lista.size(), std::size_t{3});
        QCOMPARE(QString::fromStdString(lista[0].caminho), ultimo);
        for (const auto& e : lista) {
            QCOMPARE(e.itensAlterados, 1L);
            QVERIFY(!e.parada() && e.terminou && !e.desfeita);
        }

        QVERIFY(w_->btDesfazer->isEnabled());
        int linhas = -1;
        bool primeira = false;
        noModal<TFormDesfazer>([&](TFormDesfazer* d) {
            linhas = d->lvExecucoes->topLevelItemCount();
            captura("lista_execucoes");
            primeira = d->lvExecucoes->currentItem() == d->lvExecucoes->topLevelItem(0);
            d->lvExecucoes->setCurrentItem(d->lvExecucoes->topLevelItem(1));
            d->btDesfazerExecucao->click();
        });
        TFormShowMessage::limparMensagens();
        TFormShowMessage::programarRespostas({true, true});
        w_->btDesfazer->click();
        QCOMPARE(linhas, 3);
        QVERIFY(primeira);
        QCOMPARE(codigo(2002), std::string("Y1"));
        QCOMPARE(codigo(2001), std::string("X3"));
        QCOMPARE(TFormShowMessage::mensagensExibidas().at(1).tipo, 'I');
        lista = execucoes();
        QVERIFY(!lista[0].desfeita && lista[1].desfeita && !lista[2].desfeita);
        QVERIFY(TFormDesfazer::Colunas(lista[1])[5].startsWith("desfeita em "));

        TFormShowMessage::limparMensagens();
        TFormDesfazer::programarEscolha(2);
        TFormShowMessage::programarRespostas({true, true});
        w_->btDesfazer->click();
        const auto& fim = TFormShowMessage::mensagensExibidas().at(1);
        QCOMPARE(fim.tipo, 'C');
        QVERIFY2(fim.texto.find("1 linha(s) ignorada(s)") != std::string::npos &&
                     fim.texto.find("valoresmedicamentos VALMEDcodigo = 2001:") !=
                         std::string::npos,
                 fim.texto.c_str());
        QCOMPARE(codigo(2001), std::string("X3"));
    }

    void pararODesfazer() {
        carregaGrande();
        const std::string antes = estado();
        TFormShowMessage::programarRespostas({true});
        w_->btProcessaMed->click();
        QCOMPARE(trocados(), kItens);
        QTimer timer;
        bool clicou = false;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!w_->lbAndamento->text().startsWith("Desfazendo: ") || clicou)
                return;
            QTest::mouseClick(w_->btParar, Qt::LeftButton);
            clicou = true;
        });
        timer.start(5);
        TFormShowMessage::limparMensagens();
        TFormDesfazer::programarEscolha(0);
        TFormShowMessage::programarRespostas({true, true, true});
        w_->btDesfazer->click();
        QVERIFY(clicou);
        const auto msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{3});
        QVERIFY(msgs[1].texto.rfind("Parar o desfazer?", 0) == 0);
        static const QRegularExpression re("^Desfazer parado a pedido depois de (\\d+) de 300 itens");
        const auto m = re.match(paraQString(msgs[2].texto));
        QVERIFY2(m.hasMatch(), msgs[2].texto.c_str());
        QCOMPARE(kItens - trocados(), m.captured(1).toInt());
        QVERIFY(trocados() > 0);
        QVERIFY(!execucoes()[0].desfeita);
        // Undoing again restores the rest.
        TFormShowMessage::limparMensagens();
        TFormDesfazer::programarEscolha(0);
        TFormShowMessage::programarRespostas({true, true});
        w_->btDesfazer->click();
        QCOMPARE(estado(), antes);
    }

    // Last of all: once the application's loop has been ended, Qt starts no modal loop in
    // this process again.
    // The close mark during a run asks the same; "Sim" stops the run, shows how far it got,
    // then ends the program.
    void fecharDuranteAExecucao() {
        carregaGrande();
        const std::string antes = estado();
        QTimer timer;
        bool clicou = false;
        clicaDuranteExecucao(w_->FlatPanel5, timer, clicou);
        TFormShowMessage::programarRespostas({true, true});
        QSignalSpy fim(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, w_.get(), [this] { w_->btProcessaMed->click(); });
        QTimer guarda;
        guarda.setSingleShot(true);
        connect(&guarda, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guarda.start(120000);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(fim.count(), 1);
        QVERIFY(clicou);
        const auto msgs = TFormShowMessage::mensagensExibidas();
        QCOMPARE(msgs.size(), std::size_t{2});
        QVERIFY(msgs[0].texto.rfind("Parar o processamento?", 0) == 0);
        confereParada(msgs[1].texto, antes);
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<ParadaJanelaTest, TApplication>(argc, argv,
                                                                registraSubstituicoesDeFonte);
}

#include "parada_janela_test.moc"
