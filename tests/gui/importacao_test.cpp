// The folder button and "Validar Arquivo" on the real main window: what each outcome leaves
// in the controls, the grid and the messages. The file rules themselves are tested without
// windows; here the files are only as varied as the outcomes need.
#include "Codrex/TApplication.h"
#include "core/base/cp1252.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "apoio_modal.h"
#include "widgets/CaixaErro.h"
#include "widgets/DialogoArquivo.h"
#include "widgets/FlatWidgets.h"
#include "widgets/ItemTableModel.h"
#include "widgets/ProgressoGauge.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

const QString kMensagemInvalido = "E|2|Este não é um arquivo válido!";

// Header line: 29 characters, the month at 30 to 38, the kind at 39 to 41.
std::string cabecalho(const std::string& tipo, const std::string& mes = "MAR/2024 ") {
    return "TABELA UNIMED - MEDICAMENTOS " + mes + tipo + ";TNUMM;VERSAO 2024.03;";
}

std::string junta(const std::vector<std::string>& campos) {
    std::string r;
    for (std::size_t i = 0; i < campos.size(); ++i)
        r += (i ? ";" : "") + campos[i];
    return r;
}

// A line of n fields, "x" but where given; values past the end are left out, as a short
// line would lose them.
std::string linhaCom(std::size_t n,
                     std::initializer_list<std::pair<std::size_t, std::string>> valores) {
    std::vector<std::string> f(n, "x");
    for (const auto& [posicao, valor] : valores)
        if (posicao < n)
            f[posicao] = valor;
    return junta(f);
}

// A medicine line of n fields; 19 is a complete one.
std::string linhaMed(const std::string& cod, const std::string& nome, std::size_t n = 19) {
    return linhaCom(n, {{0, cod},
                        {1, "9" + cod.substr(1)},
                        {3, utf8ParaCp1252(nome)},
                        {8, "CX"},
                        {11, "1735918296813"},
                        {18, "15,88"}});
}

// A material line of n fields; 13 is a complete one.
std::string linhaMat(const std::string& cod, const std::string& nome, std::size_t n = 13) {
    return linhaCom(n, {{0, cod},
                        {1, "9" + cod.substr(1)},
                        {2, utf8ParaCp1252(nome)},
                        {4, "ENFERMAGEM"},
                        {7, "UN"},
                        {12, "80566126874"}});
}

QByteArray arquivo(std::initializer_list<std::string> linhas) {
    QByteArray r;
    for (const std::string& l : linhas)
        r += QByteArray::fromStdString(l) + "\r\n";
    return r;
}

// The message dialog calls so far, as "kind|buttons|text".
QStringList mensagens() {
    QStringList r;
    for (const auto& m : TFormShowMessage::mensagensExibidas()) {
        QString botoes;
        for (unsigned char b : m.botoes)
            botoes += QString::number(b);
        r << QString(QChar(m.tipo)) + "|" + botoes + "|" + paraQString(m.texto);
    }
    return r;
}

// What a user does in the dialog: writes a name in its file name box and confirms. A dialog
// that refuses the name is closed anyway, so a failure cannot hang the test.
void digita(QFileDialog* d, const QString& caminho) {
    auto* nome = d->findChild<QLineEdit*>("fileNameEdit");
    if (nome)
        nome->setText(caminho);
    static_cast<QDialog*>(d)->accept();
    if (d->isVisible()) {
        d->reject();
        QFAIL("the dialog did not accept the name");
    }
    QVERIFY(nome);
}

// The main window in the state the import handlers run in: connected, step 2 open.
struct Janela {
    std::unique_ptr<TFormPrincipal> w;
    explicit Janela(QSize tamanho = {1262, 756}) : w(std::make_unique<TFormPrincipal>()) {
        FormPrincipal = w.get();
        w->show();
        w->resize(tamanho);
        if (!QTest::qWaitForWindowExposed(w.get()))
            qFatal("the main window was never shown");
        w->pnProcessar->setEnabled(true);
        w->pbProgresso->show();
        w->btMedicamentosClick();
    }
    TFormPrincipal* operator->() const { return w.get(); }
    TFormPrincipal& operator*() const { return *w; }

    void escolhe(const std::optional<QString>& caminho) {
        DialogoArquivo::programarProximo(caminho);
        // Room for one message more than expected, so a surplus one is recorded, not shown.
        TFormShowMessage::programarRespostas({true, true});
        QTest::mouseClick(w->FlatSpeedButton1, Qt::LeftButton);
    }
    void valida() {
        TFormShowMessage::programarRespostas({true, true});
        w->btValidar->setEnabled(true);
        QTest::mouseClick(w->btValidar, Qt::LeftButton);
    }
    bool opcoesVisiveis() const {
        const bool r = w->rgTipoProcessamento->isVisible();
        if (w->ckAlteraValor->isVisible() != r || w->btProcessaMed->isVisible() != r)
            qWarning("the processing options are not shown or hidden together");
        return r && w->ckAlteraValor->isVisible() && w->btProcessaMed->isVisible();
    }
    void mostraOpcoes() {
        for (QWidget* c : std::initializer_list<QWidget*>{
                 w->rgTipoProcessamento, w->ckAlteraValor, w->btProcessaMed, w->btImprimeAlterados,
                 w->btMedNaoAlterados, w->btMatNaoAlterados})
            c->show();
    }
    QString nome(int linha) const {
        return DataSource1()->data(DataSource1()->index(linha, 2)).toString();
    }
    ItemTableModel* DataSource1() const { return w->DataSource1; }
};

// One record named ANTIGO, to tell a table left alone from one refilled.
void preenche(ItemTable& t) {
    if (!t.criada())
        t.criar();
    t.limpar();
    t.novoRegistro();
    t.atribuir(2, "ANTIGO");
    t.gravar();
    t.ordenar();
}

struct Layout {
    QStringList titulos;
    QList<int> larguras;
    QList<Qt::Alignment> alinhamentos;
};

const Qt::Alignment kCen = Qt::AlignCenter;
const Qt::Alignment kEsq = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment kDir = Qt::AlignRight | Qt::AlignVCenter;

const Layout kLayoutMed{
    {"CodAtual", "CodAnterior", "NomeComercial", "Unidade", "PF17+TaxaCustos", "RegistroANVISA"},
    {80, 80, 300, 100, 100, 100},
    {kCen, kCen, kEsq, kEsq, kDir, kEsq}};
const Layout kLayoutMat{
    {"CodAtual", "CodAnterior", "NomeComercial", "Especialidade", "Unidade", "RegistroANVISA"},
    {80, 80, 400, 200, 80, 100},
    {kCen, kCen, kEsq, kEsq, kEsq, kEsq}};

// Checks the grid's columns; a failure inside stops the calling test too.
#define CONFERE_LAYOUT(j, l)                                                                       \
    do {                                                                                           \
        confereLayout(j, l);                                                                       \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

void confereLayout(const Janela& j, const Layout& l) {
    ItemTableModel* m = j.DataSource1();
    QCOMPARE(m->columnCount(), 6);
    QHeaderView* titulos = j->dgProdutos->horizontalHeader();
    QVERIFY(titulos->defaultAlignment() & Qt::AlignLeft);
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), l.titulos[c]);
        // The design width, widened only where the title would not fit in it.
        const int largura = j->dgProdutos->columnWidth(c);
        const int titulo = titulos->sectionSizeHint(c);
        QVERIFY2(titulo > 0 && largura >= titulo, qPrintable(l.titulos[c]));
        QCOMPARE(largura, qMax(l.larguras[c], titulo));
        QVERIFY(!j->dgProdutos->isColumnHidden(c));
        if (m->rowCount() > 0)
            QCOMPARE(Qt::Alignment(m->data(m->index(0, c), Qt::TextAlignmentRole).toInt()),
                     l.alinhamentos[c]);
    }
}

} // namespace

class ImportacaoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void escolhaDoArquivo_data();
    void escolhaDoArquivo();
    void validacao_data();
    void validacao();
    void falhaDeLeituraDepoisDeEsvaziar();
    void colunasPorTipoEMaterialDepoisDeMedicamento();
    void cargaLongaReiniciaAGradeUmaVezEMostraProgresso();
    void progressoNoGauge_data();
    void progressoNoGauge();
    void dialogoReal();
    void nomeDigitadoNaoDeixaCompletador();
    void opcoesSoDepoisDaMensagem();
    void capturaValidado();

private:
    QString grava(const QString& nome, const QByteArray& conteudo);
    QTemporaryDir dir_;
};

void ImportacaoTest::initTestCase() {
    QVERIFY(dir_.isValid());
}

void ImportacaoTest::init() {
    CaixaErro::capturar(true);
    CaixaErro::limpar();
    TFormShowMessage::limparMensagens();
    DialogoArquivo::limparProgramados();
}

QString ImportacaoTest::grava(const QString& nome, const QByteArray& conteudo) {
    const QString caminho = dir_.filePath(nome);
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(caminho));
    f.write(conteudo);
    return caminho;
}

void ImportacaoTest::escolhaDoArquivo_data() {
    QTest::addColumn<QString>("nome");        // empty: the dialog is cancelled
    QTest::addColumn<QByteArray>("conteudo"); // null: the file is not created
    QTest::addColumn<QString>("mesRef");
    QTest::addColumn<int>("indice");
    QTest::addColumn<bool>("validar");
    QTest::addColumn<QStringList>("msgs");
    QTest::addColumn<bool>("erro");

    const QByteArray med = arquivo({cabecalho("Med"), linhaMed("90500251", "AAS")});
    // Before each row a material file of February was recognised: index 1, month FEV/2024.
    QTest::newRow("cancelado") << "" << QByteArray() << "FEV/2024 " << 1 << true << QStringList()
                               << false;
    QTest::newRow("med") << "med.csv" << med << "MAR/2024 " << 0 << true << QStringList() << false;
    QTest::newRow("mat") << "mat.csv" << arquivo({cabecalho("Mat", "ABR/2024 ")}) << "ABR/2024 "
                         << 1 << true << QStringList() << false;
    QTest::newRow("nome_acentuado")
        << "tabela março ção.csv" << med << "MAR/2024 " << 0 << true << QStringList() << false;
    QTest::newRow("nao_reconhecido") << "x.csv" << arquivo({cabecalho("med")}) << "MAR/2024 " << 1
                                     << false << QStringList{kMensagemInvalido} << false;
    QTest::newRow("cabecalho_curto_mes_parcial")
        << "curto.csv" << QByteArray("TABELA UNIMED - MEDICAMENTOS MAR/\r\n") << "MAR/" << 1
        << false << QStringList{kMensagemInvalido} << false;
    QTest::newRow("vazio") << "vazio.csv" << QByteArray("") << "" << 1 << false
                           << QStringList{kMensagemInvalido} << false;
    QTest::newRow("inexistente") << "nao existe.csv" << QByteArray() << "FEV/2024 " << 1 << true
                                 << QStringList() << true;
    QTest::newRow("ilegivel") << "/proc/self/mem" << QByteArray() << "FEV/2024 " << 1 << true
                              << QStringList() << true;
    // Neither waits for a writer nor reads forever: refused at once, in the error box.
    const QString fila = dir_.filePath("fila.csv");
    if (!QFile::exists(fila))
        QCOMPARE(::mkfifo(QFile::encodeName(fila).constData(), 0600), 0);
    QTest::newRow("fila") << fila << QByteArray() << "FEV/2024 " << 1 << true << QStringList()
                          << true;
    QTest::newRow("dispositivo") << "/dev/zero" << QByteArray() << "FEV/2024 " << 1 << true
                                 << QStringList() << true;
}

void ImportacaoTest::escolhaDoArquivo() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, conteudo);
    QFETCH(QStringList, msgs);
    QFETCH(bool, erro);

    Janela j;
    j.escolhe(grava("anterior.csv", arquivo({cabecalho("Mat", "FEV/2024 ")})));
    QCOMPARE(j->rgTipo->itemIndex(), 1);
    QVERIFY(j->btValidar->isEnabled());
    // As after a processing run; the kind box is forced on to see it put back.
    j.mostraOpcoes();
    j->rgTipo->setEnabled(true);
    TFormShowMessage::limparMensagens();

    QString caminho;
    if (nome.startsWith('/'))
        caminho = nome;
    else if (!nome.isEmpty())
        caminho = conteudo.isNull() ? dir_.filePath(nome) : grava(nome, conteudo);
    j.escolhe(nome.isEmpty() ? std::nullopt : std::optional<QString>(caminho));

    QCOMPARE(j->edLocalArquivoMed->text(), caminho);
    QTEST(j->edMesRef->text(), "mesRef");
    QTEST(j->rgTipo->itemIndex(), "indice");
    QTEST(j->btValidar->isEnabled(), "validar");
    QCOMPARE(mensagens(), msgs);
    QCOMPARE(CaixaErro::capturados().size(), std::size_t(erro ? 1 : 0));
    if (erro) // the box names the file, so the user knows which one failed
        QVERIFY(paraQString(CaixaErro::capturados()[0]).contains(caminho));
    QVERIFY(!j->rgTipo->isEnabled());
    QVERIFY(!j.opcoesVisiveis());
    for (QWidget* b : std::initializer_list<QWidget*>{j->btImprimeAlterados, j->btMedNaoAlterados,
                                                      j->btMatNaoAlterados})
        QVERIFY2(b->isHidden(), qPrintable(b->objectName()));
    // Choosing a file touches nothing of what the last validation loaded; before any
    // validation the grid has no table, so no titles (of either kind).
    QCOMPARE(j->pbProgresso->progress(), 0);
    QCOMPARE(j.DataSource1()->tabela(), static_cast<ItemTable*>(nullptr));
    QCOMPARE(j->dgProdutos->horizontalHeader()->count(), 0);
}

void ImportacaoTest::validacao_data() {
    QTest::addColumn<QString>("nome");        // empty: empty path
    QTest::addColumn<QByteArray>("conteudo"); // null: the file is not created
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QStringList>("msgs");
    QTest::addColumn<bool>("limpaListagem");
    QTest::addColumn<QStringList>("nomes"); // grid after; {"ANTIGO"} for a table left alone
    QTest::addColumn<bool>("opcoes");
    QTest::addColumn<bool>("validar");
    QTest::addColumn<int>("progresso");
    QTest::addColumn<int>("maximo");

    const QString valido = "I|2|Arquivo válido, vá para o 2º Passo!";
    const QByteArray med = arquivo({cabecalho("Med"), linhaMed("90500009", "ZINCO"),
                                    linhaMed("90500001", "AAS"), linhaMed("90500005", "DIPIRONA")});
    const QByteArray mat = arquivo({cabecalho("Mat"), linhaMat("80600002", "SERINGA 5ML"),
                                    linhaMat("80600001", "AGULHA 25X7")});
    // Before each row: an altered listing, options shown, the gauge at 7 of 50, both tables
    // holding ANTIGO, the grid attached to neither.
    QTest::newRow("medicamento_valido")
        << "med.csv" << med << 0 << QStringList{valido} << true
        << QStringList{"AAS", "DIPIRONA", "ZINCO"} << true << false << 3 << 4;
    QTest::newRow("material_valido")
        << "mat.csv" << mat << 1 << QStringList{valido} << true
        << QStringList{"AGULHA 25X7", "SERINGA 5ML"} << true << true << 2 << 3;
    QTest::newRow("medicamento_rejeitado")
        << "medruim.csv"
        << arquivo({cabecalho("Med"), linhaMed("90500009", "ZINCO"),
                    linhaMed("90500003", "PARCIAL", 18), linhaMed("90500001", "AAS")})
        << 0 << QStringList{"E|2|O arquivo selecionado não é um arquivo válido!"} << true
        << QStringList{"AAS", "PARCIAL", "ZINCO"} << false << true << 3 << 4;
    QTest::newRow("material_rejeitado")
        << "matruim.csv"
        << arquivo(
               {cabecalho("Mat"), linhaMat("80600001", "AGULHA"), linhaMat("80600002", "LUVA", 12)})
        << 1 << QStringList{kMensagemInvalido} << true << QStringList{"AGULHA", "LUVA"} << false
        << true << 2 << 3;
    QTest::newRow("so_cabecalho") << "cab.csv" << arquivo({cabecalho("Med")}) << 0
                                  << QStringList{valido} << true << QStringList() << true << false
                                  << 0 << 1;
    QTest::newRow("vazio_digitado") << "vazio.csv" << QByteArray("") << 1 << QStringList{valido}
                                    << true << QStringList() << true << true << 0 << 0;
    // The header is not looked at again: the kind is the one recognised last.
    QTest::newRow("cabecalho_de_material_como_medicamento")
        << "outro.csv" << arquivo({cabecalho("Mat"), linhaMed("90500001", "AAS")}) << 0
        << QStringList{valido} << true << QStringList{"AAS"} << true << false << 1 << 2;
    QTest::newRow("nome_acentuado")
        << "medicamentos ção.csv" << med << 0 << QStringList{valido} << true
        << QStringList{"AAS", "DIPIRONA", "ZINCO"} << true << false << 3 << 4;

    const QStringList naoEncontrado{"E|2|Arquivo não encontrado. Verifique!"};
    QTest::newRow("inexistente") << "sumiu.csv" << QByteArray() << 0 << naoEncontrado << false
                                 << QStringList{"ANTIGO"} << true << true << 7 << 50;
    QTest::newRow("caminho_vazio") << "" << QByteArray() << 0 << naoEncontrado << false
                                   << QStringList{"ANTIGO"} << true << true << 7 << 50;
    QTest::newRow("pasta") << "." << QByteArray() << 0 << naoEncontrado << false
                           << QStringList{"ANTIGO"} << true << true << 7 << 50;
    QTest::newRow("sem_tipo") << "med.csv" << med << -1
                              << QStringList{"E|2|Selecione um tipo de arquivo!"} << true
                              << QStringList{"ANTIGO"} << true << true << 7 << 50;
}

void ImportacaoTest::validacao() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, conteudo);
    QFETCH(int, tipo);
    QFETCH(QStringList, msgs);
    QFETCH(bool, limpaListagem);
    QFETCH(QStringList, nomes);

    Janela j;
    const QString caminho = nome.isEmpty()      ? QString()
                            : nome == "."       ? dir_.path()
                            : conteudo.isNull() ? dir_.filePath(nome)
                                                : grava(nome, conteudo);
    j->edLocalArquivoMed->setText(caminho);
    j->rgTipo->setItemIndex(tipo);
    j->lbItensAlterados->setLinhas({"linha antiga"});
    j.mostraOpcoes();
    j->pbProgresso->setMaximum(50);
    j->pbProgresso->setProgress(7);
    preenche(j->cdsMedicamento);
    preenche(j->cdsMaterial);
    j.DataSource1()->setTabela(nullptr);

    j.valida();

    QCOMPARE(mensagens(), msgs);
    QVERIFY(CaixaErro::capturados().empty());
    QCOMPARE(j->lbItensAlterados->count(), limpaListagem ? 0 : 1);
    QTEST(j.opcoesVisiveis(), "opcoes");
    QTEST(j->btValidar->isEnabled(), "validar");
    QTEST(j->pbProgresso->progress(), "progresso");
    QTEST(j->pbProgresso->maximum(), "maximo");
    // The buttons of the third step stay as they were: only processing hides them.
    QVERIFY(j->btImprimeAlterados->isVisible());

    if (nomes == QStringList{"ANTIGO"}) {
        QCOMPARE(j.DataSource1()->tabela(), static_cast<ItemTable*>(nullptr));
        QCOMPARE(j->cdsMedicamento.valor(0, 2), std::string("ANTIGO"));
        QCOMPARE(j->cdsMaterial.valor(0, 2), std::string("ANTIGO"));
        return;
    }
    ItemTable& carregada = tipo == 0 ? j->cdsMedicamento : j->cdsMaterial;
    ItemTable& outra = tipo == 0 ? j->cdsMaterial : j->cdsMedicamento;
    QCOMPARE(j.DataSource1()->tabela(), &carregada);
    QCOMPARE(outra.recordCount(), std::size_t(1));
    QStringList grade;
    for (int r = 0; r < j.DataSource1()->rowCount(); ++r)
        grade << j.nome(r);
    QCOMPARE(grade, nomes);
    QCOMPARE(j->dgProdutos->verticalHeader()->count(), nomes.size());
    if (j.opcoesVisiveis() && !nomes.isEmpty()) {
        // The first record is current, and the grid shows it selected.
        QCOMPARE(carregada.atual(), std::size_t(0));
        QVERIFY(!carregada.eof());
        QCOMPARE(j->dgProdutos->currentIndex().row(), 0);
    }
}

void ImportacaoTest::falhaDeLeituraDepoisDeEsvaziar() {
    // /proc/self/mem exists and is a file, but reading its start fails: the failure comes
    // after the listing was cleared and the table emptied.
    Janela j;
    j->edLocalArquivoMed->setText("/proc/self/mem");
    j->rgTipo->setItemIndex(0);
    j->lbItensAlterados->setLinhas({"linha antiga"});
    j.mostraOpcoes();
    j->pbProgresso->setMaximum(50);
    j->pbProgresso->setProgress(7);
    preenche(j->cdsMedicamento);
    j.DataSource1()->setTabela(&j->cdsMaterial);

    j.valida();

    QCOMPARE(CaixaErro::capturados().size(), std::size_t(1));
    QVERIFY(mensagens().isEmpty());
    QCOMPARE(j->lbItensAlterados->count(), 0);
    QCOMPARE(j.DataSource1()->tabela(), &j->cdsMedicamento);
    QCOMPARE(j->cdsMedicamento.recordCount(), std::size_t(0));
    CONFERE_LAYOUT(j, kLayoutMed);
    QCOMPARE(j->pbProgresso->progress(), 7);
    QCOMPARE(j->pbProgresso->maximum(), 50);
    QVERIFY(j.opcoesVisiveis());
    QVERIFY(j->btValidar->isEnabled());
}

void ImportacaoTest::colunasPorTipoEMaterialDepoisDeMedicamento() {
    Janela j;
    const QString med = grava("med.csv", arquivo({cabecalho("Med"), linhaMed("90500009", "ZINCO"),
                                                  linhaMed("90500001", "AAS")}));
    const QString mat = grava("mat.csv", arquivo({cabecalho("Mat"), linhaMat("80600001", "Ágil")}));

    j.escolhe(med);
    j.valida();
    CONFERE_LAYOUT(j, kLayoutMed);
    ItemTableModel* m = j.DataSource1();
    QStringList aas;
    for (int c = 0; c < 6; ++c)
        aas << m->data(m->index(0, c)).toString();
    QCOMPARE(aas, (QStringList{"90500001", "90500001", "AAS", "CX", "15,88", "1735918296813"}));

    j.escolhe(mat);
    j.valida();
    CONFERE_LAYOUT(j, kLayoutMat);
    QStringList agil;
    for (int c = 0; c < 6; ++c)
        agil << m->data(m->index(0, c)).toString();
    QCOMPARE(agil,
             (QStringList{"80600001", "90600001", "Ágil", "ENFERMAGEM", "UN", "80566126874"}));
    // The medicine table is only hidden from the grid.
    QCOMPARE(j->cdsMedicamento.recordCount(), std::size_t(2));
    QCOMPARE(j->cdsMedicamento.valor(1, 2), std::string("ZINCO"));

    // Validating medicines again refills that table instead of adding to it.
    j.escolhe(med);
    j.valida();
    CONFERE_LAYOUT(j, kLayoutMed);
    QCOMPARE(j->cdsMedicamento.recordCount(), std::size_t(2));
    QCOMPARE(j->cdsMaterial.recordCount(), std::size_t(1));
    QVERIFY(CaixaErro::capturados().empty());
}

void ImportacaoTest::cargaLongaReiniciaAGradeUmaVezEMostraProgresso() {
    // A long file must not cost view work per row, and the gauge must move while it loads,
    // not only once at the end, and end on the exact count.
    std::string conteudo = cabecalho("Med") + "\r\n";
    const int n = 2999;
    for (int i = 0; i < n; ++i)
        conteudo +=
            linhaMed(std::to_string(90500000 + i), "ITEM " + std::to_string(n - i)) + "\r\n";
    Janela j;
    j->edLocalArquivoMed->setText(grava("longo.csv", QByteArray::fromStdString(conteudo)));
    j->rgTipo->setItemIndex(0);

    struct ContaPinturas : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++n;
            return false;
        }
    } pinturas;
    j->pbProgresso->installEventFilter(&pinturas);
    QSignalSpy resets(j.DataSource1(), &QAbstractItemModel::modelReset);
    QSignalSpy inseridas(j.DataSource1(), &QAbstractItemModel::rowsInserted);

    j.valida();

    QCOMPARE(mensagens(), QStringList{"I|2|Arquivo válido, vá para o 2º Passo!"});
    QCOMPARE(j.DataSource1()->rowCount(), n);
    QCOMPARE(j->dgProdutos->verticalHeader()->count(), n);
    QCOMPARE(inseridas.count(), 0);
    QVERIFY2(resets.count() <= 3, qPrintable(QString::number(resets.count())));
    // Drawn often enough to move, but not once per line: that costs seconds on a long file.
    QVERIFY2(pinturas.n >= 50 && pinturas.n < n / 2, qPrintable(QString::number(pinturas.n)));
    QCOMPARE(j->pbProgresso->progress(), n);
    QCOMPARE(j->pbProgresso->maximum(), n + 1);
    QCOMPARE(j.nome(0), QString("ITEM 1"));
}

void ImportacaoTest::progressoNoGauge_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("linhas");
    QTest::newRow("mais_linhas_que_pixels") << 204 << 1000;
    QTest::newRow("menos_linhas_que_pixels") << 890 << 40;
    QTest::newRow("divisao_com_resto") << 300 << 100001;
    QTest::newRow("gauge_estreito") << 3 << 500;
    QTest::newRow("nenhuma_linha") << 890 << 0;
}

void ImportacaoTest::progressoNoGauge() {
    // The gauge fed through the adapter must look, at every step, like one given every
    // value (at most a pixel and a percent behind), and hold the exact count at the end.
    QFETCH(int, largura);
    QFETCH(int, linhas);
    TFlatGauge mostrado, exato;
    mostrado.resize(largura, 30);
    exato.resize(largura, 30);
    mostrado.setMaximum(7);
    mostrado.setProgress(5);
    {
        ProgressoGauge p(mostrado);
        p.setProgress(0);
        p.setMaximum(linhas + 1);
        exato.setProgress(0);
        exato.setMaximum(linhas + 1);
        for (int i = 0; i < linhas; ++i) {
            p.step();
            exato.step();
            QCOMPARE(p.progress(), exato.progress());
            const int atraso = exato.larguraBarra() - mostrado.larguraBarra();
            const int pct =
                exato.texto().split(' ')[0].toInt() - mostrado.texto().split(' ')[0].toInt();
            if (atraso < 0 || atraso > 1 || pct < 0 || pct > 1)
                QFAIL(qPrintable(QString("step %1: %2 against %3, %4 against %5")
                                     .arg(i)
                                     .arg(mostrado.larguraBarra())
                                     .arg(exato.larguraBarra())
                                     .arg(mostrado.texto(), exato.texto())));
        }
    }
    QCOMPARE(mostrado.progress(), linhas);
    QCOMPARE(mostrado.maximum(), linhas + 1);
}

void ImportacaoTest::dialogoReal() {
    Janela j;
    const QString med = grava("real.csv", arquivo({cabecalho("Med")}));
    const QString novo = dir_.filePath("ainda nao existe.csv");

    // A name typed for a file that does not exist is accepted; reading it is what fails.
    bool visto = false;
    apoio::noModal<QFileDialog>([&](QFileDialog* d) {
        visto = true;
        QCOMPARE(d->objectName(), QString("OpenDialog1"));
        QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(d->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(d->isSizeGripEnabled());
        QVERIFY(d->nameFilters().isEmpty() || d->nameFilters() == QStringList{"*"});
        digita(d, novo);
    });
    QTest::mouseClick(j->FlatSpeedButton1, Qt::LeftButton);
    QVERIFY(visto);
    QCOMPARE(j->edLocalArquivoMed->text(), novo);
    QCOMPARE(CaixaErro::capturados().size(), std::size_t(1));

    visto = false;
    apoio::noModal<QFileDialog>([&](QFileDialog* d) {
        visto = true;
        digita(d, med);
    });
    QTest::mouseClick(j->FlatSpeedButton1, Qt::LeftButton);
    QVERIFY(visto);
    QCOMPARE(j->rgTipo->itemIndex(), 0);
    QVERIFY(j->btValidar->isEnabled());

    // The same dialog comes back on the file chosen last; cancelling it empties the path
    // and keeps the kind and the button.
    visto = false;
    QFileDialog* primeiro = j->OpenDialog1;
    apoio::noModal<QFileDialog>([&](QFileDialog* d) {
        visto = true;
        const QString mostrado = d->selectedFiles().value(0);
        d->reject();
        QCOMPARE(d, primeiro);
        QCOMPARE(mostrado, med);
    });
    QTest::mouseClick(j->FlatSpeedButton1, Qt::LeftButton);
    QVERIFY(visto);
    QCOMPARE(j->edLocalArquivoMed->text(), QString());
    QCOMPARE(j->rgTipo->itemIndex(), 0);
    QVERIFY(j->btValidar->isEnabled());
    QVERIFY(mensagens().isEmpty());
}

// A path typed into the dialog's name box and confirmed with Enter, keys and clicks coming
// through the window system as a user's do: the dialog closes without leaving its
// completion list on screen, and the next click on "Validar Arquivo" validates.
void ImportacaoTest::nomeDigitadoNaoDeixaCompletador() {
    Janela j;
    const QString med = grava("medicamentos.csv", arquivo({cabecalho("Med"), linhaMed("1", "A")}));
    grava("medicamentos2.csv", arquivo({cabecalho("Med")}));
    bool visto = false, listaAberta = false;
    apoio::noModal<QFileDialog>(
        [&](QFileDialog* d) {
            visto = true;
            QWindow* janela = d->windowHandle();
            auto* nome = d->findChild<QLineEdit*>("fileNameEdit");
            if (!nome) {
                d->reject();
                return;
            }
            nome->setFocus(Qt::OtherFocusReason);
            nome->clear();
            auto tecla = [janela](const QString& texto) {
                for (QChar c : texto)
                    QTest::keyClick(janela, c.toLatin1());
            };
            tecla(med.left(med.size() - 5));
            // The list of the names that begin so comes up while the folder is read.
            listaAberta = QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 3000);
            tecla(med.right(5));
            QTest::keyClick(janela, Qt::Key_Return);
            if (d->isVisible())
                d->reject();
        },
        [](QFileDialog* d) { return d->isActiveWindow(); });
    QTest::mouseClick(j->FlatSpeedButton1, Qt::LeftButton);
    QVERIFY(visto);
    QVERIFY(listaAberta);
    QCOMPARE(j->edLocalArquivoMed->text(), med);
    // Nothing may come back once the folder reading that fed the list is over.
    QTest::qWait(200);
    QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(nullptr));
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!(w->isVisible() && w->windowType() == Qt::Popup), qPrintable(w->objectName()));
    TFormShowMessage::programarRespostas({true});
    QTest::mouseClick(j->windowHandle(), Qt::LeftButton, {},
                      j->btValidar->mapTo(j.w.get(), j->btValidar->rect().center()));
    QCOMPARE(
        mensagens(),
        QStringList{"I|2|" + paraQString(utf8ParaCp1252("Arquivo válido, vá para o 2º Passo!"))});
}

// The message comes first and the window changes once it is closed: while "Arquivo
// válido" is up the processing options are still hidden and the button still enabled.
void ImportacaoTest::opcoesSoDepoisDaMensagem() {
    Janela j;
    const QString med =
        grava("ordem.csv", arquivo({cabecalho("Med"), linhaMed("90500251", "AAS")}));
    j.escolhe(med);
    TFormShowMessage::limparMensagens();

    bool visto = false, opcoesDurante = true, validarDurante = false;
    apoio::noModal<TFormShowMessage>([&](TFormShowMessage* d) {
        visto = true;
        opcoesDurante = j.opcoesVisiveis();
        validarDurante = j->btValidar->isEnabled();
        d->btOK->click();
    });
    QTest::mouseClick(j->btValidar, Qt::LeftButton);
    QVERIFY(visto);
    QVERIFY(!opcoesDurante);
    QVERIFY(validarDurante);
    QVERIFY(j.opcoesVisiveis());
    QVERIFY(!j->btValidar->isEnabled());
}

void ImportacaoTest::capturaValidado() {
    // The demo medicine file in a screen-sized window; with CODREX_CAPTURA set, the window
    // is saved there as a picture to look at.
    Janela j(QSize(1366, 768));
    j.escolhe(QStringLiteral(CODREX_FIXTURES) + "/demo_medicamentos.csv");
    j.valida();
    QCOMPARE(mensagens(), (QStringList{"I|2|Arquivo válido, vá para o 2º Passo!"}));
    QCOMPARE(j.DataSource1()->rowCount(), 47);
    QCOMPARE(j->edMesRef->text(), QString("MAR/2024 "));
    QVERIFY(j->dgProdutos->alternatingRowColors());
    CONFERE_LAYOUT(j, kLayoutMed);

    const QString destino = qEnvironmentVariable("CODREX_CAPTURA");
    if (!destino.isEmpty()) {
        QTest::qWait(200);
        QVERIFY(j->grab().save(destino));
    }
}

int main(int argc, char** argv) {
    return apoio::executaTestes<ImportacaoTest, TApplication>(argc, argv,
                                                              registraSubstituicoesDeFonte);
}

#include "importacao_test.moc"
