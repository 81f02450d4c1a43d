/*
 * Drives the real TFormShowMessage dialog through apoio::noModal, whose callback receives the
 * shown dialog: responde copies what is visible into an Estado, performs one action, and closes
 * the dialog itself if the action left it open. The tests check how many blank lines lead the text
 * and how it is aligned for each byte length, the icon for each type letter, and the buttons,
 * focus and answer for each button list and keystroke. They also check that Escape is ignored and
 * that a second message starts from a clean dialog. A queue of programmed answers bypasses the
 * dialog and logs each call. cleanup clears that state and requires that no dialog instance is
 * left.
 */
#include "UnShowMessage/TFormShowMessage.h"
#include "apoio_modal.h"
#include "widgets/FlatWidgets.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <functional>

namespace {

// What the dialog looked like when it came up.
struct Estado {
    // Set only inside the callback, so a test can tell the real dialog came up rather than a
    // programmed answer.
    bool visto = false;
    QString titulo;
    QString cabecalho;
    QString texto;
    Qt::Alignment alinhamento;
    QStringList icones; // visible ones
    QStringList botoes; // visible ones, in tab order
    QString foco;
    // True when the dialog was still visible after the action and up to 400 ms of waiting;
    // responde then closes it with a button.
    bool abertoAposAcao = false;
};

// Answers the next modal dialog: records its state, then runs acao on it.
void responde(Estado& estado, std::function<void(TFormShowMessage*)> acao) {
    // estado is captured by reference, so it must live until ExibeMensagem returns; each test
    // declares it in the same scope as that call.
    apoio::noModal<TFormShowMessage>([&estado, acao](TFormShowMessage* d) {
        estado.visto = true;
        estado.titulo = d->windowTitle();
        estado.cabecalho = d->EvLabel3D2->text();
        estado.texto = d->mmMensagem->toPlainText();
        estado.alinhamento = d->mmMensagem->alinhamento();
        // Only visible icons are recorded, so a correct dialog yields exactly one name.
        for (QLabel* i : {d->imDeletar, d->imQuestao, d->imCuidado, d->imInformacao, d->imErro})
            if (i->isVisible())
                estado.icones << i->objectName();
        // Buttons are gathered in the fixed order Não, OK, Sim, which is the order the expected
        // lists use whatever order the codes came in.
        for (QPushButton* b : {d->btNao, d->btOK, d->btSim})
            if (b->isVisible())
                estado.botoes << b->objectName();
        // With no focused widget, foco stays empty.
        if (QWidget* f = d->focusWidget())
            estado.foco = f->objectName();
        acao(d);
        // A mnemonic presses its button animated, some 100 ms later.
        (void)QTest::qWaitFor([d] { return !d->isVisible(); }, 400);
        estado.abertoAposAcao = d->isVisible();
        // Fallback order is OK, then Sim, then Não: a question whose action was ignored ends with
        // Sim and answers true, as escapeNaoFecha expects.
        if (d->isVisible()) // the action did not close it: end it so the test goes on
            d->btOK->isVisible() ? d->btOK->click()
                                 : (d->btSim->isVisible() ? d->btSim->click() : d->btNao->click());
    });
}

// Keys go to the focused widget, as a real keystroke would, falling back to the dialog when
// nothing has focus.
void tecla(TFormShowMessage* d, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(d->focusWidget() ? d->focusWidget() : static_cast<QWidget*>(d), k, m);
}

} // namespace

class ShowMessageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void linhasEAlinhamento_data();
    void linhasEAlinhamento();
    void iconePorTipo_data();
    void iconePorTipo();
    void botoesERespostas_data();
    void botoesERespostas();
    void botaoComFocoSeVe();
    void escapeNaoFecha();
    void duasMensagensSeguidasComecamLimpas();
    void respostasProgramadas();
};

void ShowMessageTest::cleanup() {
    TFormShowMessage::limparMensagens();
    // Every dialog must be destroyed by the time a test ends, programmed or shown.
    QCOMPARE(TFormShowMessage::instancias(), 0);
}

// Thresholds by byte count: up to 36 gives three leading blank lines and centred text; 37 to 78
// gives two; 79 to 102 gives one; 103 or more gives none. Only the three-line case is centred.
void ShowMessageTest::linhasEAlinhamento_data() {
    QTest::addColumn<QByteArray>("msg"); // Windows-1252 bytes
    QTest::addColumn<int>("vazias");
    QTest::addColumn<bool>("centrado");

    QTest::newRow("36") << QByteArray(36, 'x') << 3 << true;
    QTest::newRow("37") << QByteArray(37, 'x') << 2 << false;
    QTest::newRow("78") << QByteArray(78, 'x') << 2 << false;
    QTest::newRow("79") << QByteArray(79, 'x') << 1 << false;
    QTest::newRow("102") << QByteArray(102, 'x') << 1 << false;
    QTest::newRow("103") << QByteArray(103, 'x') << 0 << false;
    // Lengths count Windows-1252 bytes: 35 here, though 38 in UTF-8.
    QTest::newRow("acentos_contam_um")
        << QByteArray("Arquivo v\xe1lido, v\xe1 para o 2\xba Passo!") << 3 << true;
    // A 46-byte message falls in the 37 to 78 band: two blank lines, left-aligned.
    QTest::newRow("46_real") << QByteArray(
                                    "O arquivo selecionado n\xe3o \xe9 um arquivo v\xe1lido!")
                             << 2 << false;
}

void ShowMessageTest::linhasEAlinhamento() {
    QFETCH(QByteArray, msg);
    QFETCH(int, vazias);
    QFETCH(bool, centrado);
    Estado e;
    responde(e, [](TFormShowMessage* d) { d->btOK->click(); });
    QVERIFY(TFormShowMessage::ExibeMensagem(msg.toStdString(), 'I', {2}));
    QVERIFY(e.visto);
    // Latin-1 decoding matches Windows-1252 for the accented bytes used here, since the two only
    // differ in 0x80 to 0x9F.
    const QString esperado = QString(vazias, QChar('\n')) + QString::fromLatin1(msg);
    QCOMPARE(e.texto, esperado);
    QCOMPARE(e.alinhamento, centrado ? Qt::AlignHCenter : Qt::AlignLeft);
    // Title and header are the same for every type and length.
    QCOMPARE(e.titulo, QString("Clovia"));
    QCOMPARE(e.cabecalho, QString("Clovia - Mensagem"));
}

void ShowMessageTest::iconePorTipo_data() {
    QTest::addColumn<char>("tipo");
    QTest::addColumn<QString>("icone");
    QTest::newRow("C") << 'C' << "imCuidado";
    QTest::newRow("D") << 'D' << "imDeletar";
    QTest::newRow("E") << 'E' << "imErro";
    QTest::newRow("I") << 'I' << "imInformacao";
    QTest::newRow("Q") << 'Q' << "imQuestao";
    QTest::newRow("e_minusculo") << 'e' << "imInformacao";
    QTest::newRow("X") << 'X' << "imInformacao";
    QTest::newRow("nulo") << '\0' << "imInformacao";
}

void ShowMessageTest::iconePorTipo() {
    QFETCH(char, tipo);
    QFETCH(QString, icone);
    Estado e;
    responde(e, [](TFormShowMessage* d) { d->btOK->click(); });
    TFormShowMessage::ExibeMensagem("teste", tipo, {2});
    QVERIFY(e.visto);
    QCOMPARE(e.icones, QStringList{icone});
}

// How the dialog is answered: the button clicked, or keys typed at the focused button.
void ShowMessageTest::botoesERespostas_data() {
    // Codes 0, 1 and 2 show Sim, Não and OK. Other codes such as 7 or 255, and an empty list,
    // leave only OK. A repeated code shows its button once.
    QTest::addColumn<QList<int>>("codigos");
    QTest::addColumn<QStringList>("visiveis");
    QTest::addColumn<QString>("foco");
    QTest::addColumn<QString>("acao");
    QTest::addColumn<bool>("resultado");

    using L = QList<int>;
    using S = QStringList;
    QTest::newRow("ok_clicado") << L{2} << S{"btOK"} << "btOK"
                                << "click:btOK" << true;
    QTest::newRow("ok_enter") << L{2} << S{"btOK"} << "btOK"
                              << "enter" << true;
    QTest::newRow("codigo_7_e_ok") << L{7} << S{"btOK"} << "btOK"
                                   << "click:btOK" << true;
    QTest::newRow("codigo_255_e_ok") << L{255} << S{"btOK"} << "btOK"
                                     << "enter" << true;
    // Focus starts on Não whenever it is shown, so Enter answers No; Tab moves to Sim, so Tab then
    // Enter answers Yes.
    QTest::newRow("sim_nao_enter_responde_nao") << L{0, 1} << S{"btNao", "btSim"} << "btNao"
                                                << "enter" << false;
    QTest::newRow("sim_nao_clica_sim") << L{0, 1} << S{"btNao", "btSim"} << "btNao"
                                       << "click:btSim" << true;
    QTest::newRow("sim_nao_tab_enter_e_sim") << L{0, 1} << S{"btNao", "btSim"} << "btNao"
                                             << "tab_enter" << true;
    QTest::newRow("letra_s") << L{0, 1} << S{"btNao", "btSim"} << "btNao"
                             << "key:S" << true;
    QTest::newRow("alt_n") << L{1, 0} << S{"btNao", "btSim"} << "btNao"
                           << "alt:N" << false;
    // S does nothing while Sim is hidden, so the dialog stays open and responde closes it with OK,
    // giving true.
    QTest::newRow("letra_de_botao_oculto_nada_faz") << L{2} << S{"btOK"} << "btOK"
                                                    << "key:S" << true; // still open: closed via OK
    QTest::newRow("codigo_repetido") << L{0, 0} << S{"btSim"} << "btSim"
                                     << "enter" << true;
    QTest::newRow("tres_botoes") << L{2, 1, 0} << S{"btNao", "btOK", "btSim"} << "btNao"
                                 << "click:btOK" << true;
    QTest::newRow("sem_botoes_mostra_ok") << L{} << S{"btOK"} << "btOK"
                                          << "enter" << true;
    // Closed by the window manager (its close key or menu): an answer of No.
    QTest::newRow("fechar_pela_janela_responde_nao") << L{0, 1} << S{"btNao", "btSim"} << "btNao"
                                                     << "fechar" << false;
    QTest::newRow("fechar_pela_janela_sem_ok") << L{2} << S{"btOK"} << "btOK"
                                               << "fechar" << false;
}

void ShowMessageTest::botoesERespostas() {
    QFETCH(QList<int>, codigos);
    QFETCH(QString, acao);
    // The test data holds ints; ExibeMensagem takes the codes as unsigned char.
    std::vector<unsigned char> botoes;
    for (int c : codigos)
        botoes.push_back(static_cast<unsigned char>(c));
    Estado e;
    responde(e, [acao](TFormShowMessage* d) {
        if (acao.startsWith("click:"))
            d->findChild<QPushButton*>(acao.mid(6))->click();
        else if (acao == "enter")
            tecla(d, Qt::Key_Return);
        else if (acao == "tab_enter") {
            tecla(d, Qt::Key_Tab);
            tecla(d, Qt::Key_Return);
        } else if (acao.startsWith("key:"))
            tecla(d, Qt::Key(acao.at(4).unicode()));
        else if (acao.startsWith("alt:"))
            tecla(d, Qt::Key(acao.at(4).unicode()), Qt::AltModifier);
        else if (acao == "fechar")
            d->windowHandle()->close(); // the way the window system asks a window to close
    });
    const bool r = TFormShowMessage::ExibeMensagem("Imprime Itens N\xe3o Alterados?", 'Q', botoes);
    QVERIFY(e.visto);
    QTEST(e.botoes, "visiveis");
    QTEST(e.foco, "foco");
    QTEST(r, "resultado");
    // Only the hidden-letter row leaves the dialog open after its action.
    QCOMPARE(e.abertoAposAcao,
             QString(QTest::currentDataTag()) == "letra_de_botao_oculto_nada_faz");
}

// The count from apoio::pixelsDaMarcaDeFoco for Não against Sim must reach twice width plus height
// of Não: a 75 by 23 button needs at least 196.
void ShowMessageTest::botaoComFocoSeVe() {
    // Enter presses the focused button (Não, for a question): it must be plain to see which.
    int marca = -1, minimo = 0;
    apoio::noModal<TFormShowMessage>([&](TFormShowMessage* d) {
        const QSize b = d->btNao->size();
        minimo = 2 * (b.width() + b.height());
        marca = apoio::pixelsDaMarcaDeFoco(d->btNao, d->btSim);
        tecla(d, Qt::Key_Return);
    });
    // Enter pressed in the callback answers Não, so the call returns false.
    QVERIFY(!TFormShowMessage::ExibeMensagem("Imprime Itens N\xe3o Alterados?", 'Q', {0, 1}));
    QCOMPARE_GE(marca, minimo);
}

void ShowMessageTest::escapeNaoFecha() {
    Estado e;
    responde(e, [](TFormShowMessage* d) {
        // Both Escape and reject() leave the dialog visible; only a button or a window close ends
        // it.
        tecla(d, Qt::Key_Escape);
        QVERIFY(d->isVisible());
        d->reject();
        QVERIFY(d->isVisible());
    });
    // Still open after both, so the helper ends it with Sim.
    QVERIFY(TFormShowMessage::ExibeMensagem("pergunta", 'Q', {0, 1}));
    QVERIFY(e.abertoAposAcao);
    QVERIFY(!(e.titulo.isEmpty()));
}

void ShowMessageTest::duasMensagensSeguidasComecamLimpas() {
    Estado primeira, segunda;
    responde(primeira, [](TFormShowMessage* d) { d->btSim->click(); });
    // A long error question followed by a short information note: the second must not inherit the
    // first one's icon, buttons or alignment.
    QVERIFY(TFormShowMessage::ExibeMensagem(std::string(120, 'a'), 'E', {0, 1}));
    QCOMPARE(TFormShowMessage::instancias(), 0);
    responde(segunda, [](TFormShowMessage* d) { d->btOK->click(); });
    QVERIFY(TFormShowMessage::ExibeMensagem("curta", 'I', {2}));
    QCOMPARE(TFormShowMessage::instancias(), 0);

    QCOMPARE(primeira.icones, QStringList{"imErro"});
    // Five bytes, so three blank lines and centred.
    QCOMPARE(segunda.texto, QString("\n\n\ncurta"));
    QCOMPARE(segunda.icones, QStringList{"imInformacao"});
    QCOMPARE(segunda.botoes, QStringList{"btOK"});
    QCOMPARE(segunda.alinhamento, Qt::AlignHCenter);
}

void ShowMessageTest::respostasProgramadas() {
    // Queued answers are consumed in call order without showing any dialog; the first answer
    // serves even an information message with only OK.
    TFormShowMessage::programarRespostas({true, false});
    QVERIFY(
        TFormShowMessage::ExibeMensagem("Arquivo v\xe1lido, v\xe1 para o 2\xba Passo!", 'I', {2}));
    QVERIFY(!TFormShowMessage::ExibeMensagem("Imprime Itens N\xe3o Alterados?", 'Q', {0, 1}));
    QCOMPARE(TFormShowMessage::respostasPendentes(), std::size_t(0));
    QCOMPARE(TFormShowMessage::instancias(), 0);
    const auto& log = TFormShowMessage::mensagensExibidas();
    QCOMPARE(log.size(), std::size_t(2));
    // The log keeps the raw Windows-1252 bytes passed in.
    QCOMPARE(log[0].texto, std::string("Arquivo v\xe1lido, v\xe1 para o 2\xba Passo!"));
    QCOMPARE(log[0].tipo, 'I');
    QCOMPARE(log[1].tipo, 'Q');
    QCOMPARE(log[1].botoes, (std::vector<unsigned char>{0, 1}));

    // With the queue empty the real dialog comes back.
    Estado e;
    responde(e, [](TFormShowMessage* d) { d->btNao->click(); });
    QVERIFY(!TFormShowMessage::ExibeMensagem("x", 'Q', {0, 1}));
    QVERIFY(e.visto);
    // log is a reference into the live record, and it still holds two entries: a message shown by
    // the real dialog is not added to it.
    QCOMPARE(log.size(), std::size_t(2));
}

int main(int argc, char** argv) {
    // Unlike other suites, no application type or font setup is passed.
    return apoio::executaTestes<ShowMessageTest>(argc, argv);
}

#include "showmessage_test.moc"
