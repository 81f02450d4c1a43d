#include "apoio_modal.h"
#include "widgets/Impressao.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QString executa(const QString& programa, const QStringList& argumentos) {
    QProcess processo;
    processo.start(programa, argumentos);
    if (!processo.waitForFinished(60000) || processo.exitCode() != 0)
        return QStringLiteral("<falhou: %1 %2>").arg(programa, argumentos.join(' '));
    return QString::fromUtf8(processo.readAllStandardOutput());
}

// The printed text, one string per page, each a list of lines without the blanks that
// pdftotext adds at their ends.
QList<QStringList> paginasDoPdf(const QString& arquivo) {
    QList<QStringList> paginas;
    const QString texto = executa("pdftotext", {"-layout", arquivo, "-"});
    for (const QString& pagina : texto.split('\f')) {
        QStringList linhas;
        for (const QString& linha : pagina.split('\n'))
            linhas << linha.trimmed();
        while (!linhas.isEmpty() && linhas.last().isEmpty())
            linhas.removeLast();
        paginas << linhas;
    }
    // pdftotext ends the last page with a form feed too.
    if (!paginas.isEmpty() && paginas.last().isEmpty())
        paginas.removeLast();
    return paginas;
}

int numeroDePaginas(const QString& arquivo) {
    const QString info = executa("pdfinfo", {arquivo});
    static const QRegularExpression paginas(QStringLiteral("^Pages:\\s+(\\d+)"),
                                            QRegularExpression::MultilineOption);
    const auto achou = paginas.match(info);
    return achou.hasMatch() ? achou.captured(1).toInt() : -1;
}

// The paper size in points, as "Page size: 595 x 842 pts".
QSizeF tamanhoDaPagina(const QString& arquivo) {
    const QString info = executa("pdfinfo", {arquivo});
    static const QRegularExpression tamanho(
        QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
        QRegularExpression::MultilineOption);
    const auto achou = tamanho.match(info);
    return achou.hasMatch() ? QSizeF(achou.captured(1).toDouble(), achou.captured(2).toDouble())
                            : QSizeF();
}

// DejaVu Sans Mono at 8 points: every glyph advances 0.602 em, a line is 1.164 em high.
// Text measured at the wrong resolution would fill far less or far more of the paper.
constexpr double avancoPontos = 8 * 0.602;
constexpr double alturaPontos = 8 * 1.164;

QStringList semVazias(const QList<QStringList>& paginas) {
    QStringList todas;
    for (const QStringList& pagina : paginas)
        for (const QString& linha : pagina)
            if (!linha.isEmpty())
                todas << linha;
    return todas;
}

} // namespace

class ImpressaoTest : public QObject {
    Q_OBJECT

    QTemporaryDir pasta_;

    QString imprime(const QString& nome, const std::vector<std::string>& linhas) {
        const QString arquivo = pasta_.filePath(nome);
        DialogoImpressao::programarResposta(true, arquivo);
        imprimeListagem(nullptr, linhas, fonteListagem());
        return arquivo;
    }

private slots:
    void init() { DialogoImpressao::descartarResposta(); }

    void linhasVoltamEmOrdemComAcentosEFonteMonoespacada() {
        // "Princípio" and "NÂO" as the listings hold them: Windows-1252 bytes.
        const std::vector<std::string> linhas = {
            "Itens N\xC2O Encontrados",
            std::string(87, '-'),
            " Codigo | Produto                                            | Convenio",
            std::string(87, '-'),
            "90000011 Princ\xEDpio Ativo \x80 10mg                              UNIMED",
            "90000022 A\xE7\xE3o R\xE1pida                                        UNI2",
        };
        const QString arquivo = imprime("acentos.pdf", linhas);
        QCOMPARE(numeroDePaginas(arquivo), 1);
        const QStringList impressas = paginasDoPdf(arquivo).value(0);
        const QStringList esperadas = {
            QStringLiteral("Itens NÂO Encontrados"),
            QString(87, '-'),
            QStringLiteral(
                "Codigo | Produto                                            | Convenio"),
            QString(87, '-'),
            QStringLiteral("90000011 Princípio Ativo € 10mg                              UNIMED"),
            QStringLiteral("90000022 Ação Rápida                                        UNI2"),
        };
        QCOMPARE(impressas, esperadas);

        // The first line starts at the top-left corner of the printable area: no margin
        // of our own, and nothing pushed above it into the paper's edge.
        QPrinter comoImpresso(QPrinter::HighResolution);
        comoImpresso.setOutputFormat(QPrinter::PdfFormat);
        const QRectF area = comoImpresso.pageLayout().paintRectPoints();
        const QString caixas = executa("pdftotext", {"-bbox", "-f", "1", "-l", "1", arquivo, "-"});
        static const QRegularExpression palavra(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""));
        const auto primeira = palavra.match(caixas);
        QVERIFY2(primeira.hasMatch(), qPrintable(caixas));
        QVERIFY2(qAbs(primeira.captured(1).toDouble() - area.left()) < 1.0 &&
                     qAbs(primeira.captured(2).toDouble() - area.top()) < 1.0,
                 qPrintable(primeira.captured(0)));

        // Columns only line up on paper in a fixed-pitch font.
        const QString fontes = executa("pdffonts", {arquivo});
        QVERIFY2(fontes.contains("DejaVuSansMono"), qPrintable(fontes));
        QVERIFY2(!fontes.contains(QRegularExpression("DejaVuSans[^M]")), qPrintable(fontes));
    }

    void listagemLongaOcupaVariasPaginasEmOrdem() {
        std::vector<std::string> linhas;
        QStringList esperadas;
        for (int i = 1; i <= 400; ++i) {
            const QString linha = QStringLiteral("Linha %1 do relatorio").arg(i, 4, 10, QChar('0'));
            linhas.push_back(linha.toStdString());
            esperadas << linha;
        }
        const QString arquivo = imprime("longa.pdf", linhas);
        const QList<QStringList> paginas = paginasDoPdf(arquivo);
        QVERIFY2(paginas.size() >= 3, qPrintable(QString::number(paginas.size())));
        QCOMPARE(numeroDePaginas(arquivo), paginas.size());
        QCOMPARE(semVazias(paginas), esperadas);
        // Every full page breaks at the same line: the break depends only on the height.
        for (qsizetype p = 1; p + 1 < paginas.size(); ++p)
            QCOMPARE(paginas[p].size(), paginas[0].size());
        // A page holds about as many lines as the paper height allows, less margins.
        const double cabemNoPapel = tamanhoDaPagina(arquivo).height() / alturaPontos;
        QVERIFY2(paginas[0].size() <= cabemNoPapel && paginas[0].size() >= 0.85 * cabemNoPapel,
                 qPrintable(
                     QString("%1 linhas, papel para %2").arg(paginas[0].size()).arg(cabemNoPapel)));
    }

    void linhaMaisLargaQueAPaginaContinuaNaSeguinte() {
        std::string longa;
        for (int i = 0; i < 60; ++i)
            longa += "abcdefghi" + std::to_string(i % 10);
        const QString arquivo = imprime("larga.pdf", {longa, "fim"});
        const QStringList impressas = semVazias(paginasDoPdf(arquivo));
        QVERIFY2(impressas.size() >= 3, qPrintable(impressas.join('\n')));
        QCOMPARE(impressas.last(), QStringLiteral("fim"));
        QCOMPARE(impressas.mid(0, impressas.size() - 1).join(QString()),
                 QString::fromStdString(longa));
        // Broken at a character, so every full printed line holds the same count.
        for (qsizetype i = 1; i + 2 < impressas.size(); ++i)
            QCOMPARE(impressas[i].size(), impressas[0].size());
        // The break comes at the printable width, not before or after it.
        const double cabemNoPapel = tamanhoDaPagina(arquivo).width() / avancoPontos;
        QVERIFY2(impressas[0].size() <= cabemNoPapel && impressas[0].size() >= 0.85 * cabemNoPapel,
                 qPrintable(QString("%1 caracteres, papel para %2")
                                .arg(impressas[0].size())
                                .arg(cabemNoPapel)));
    }

    void listagemVaziaDaUmaPaginaEmBranco() {
        const QString arquivo = imprime("vazia.pdf", {});
        QVERIFY(QFile::exists(arquivo));
        QCOMPARE(numeroDePaginas(arquivo), 1);
        QVERIFY(semVazias(paginasDoPdf(arquivo)).isEmpty());
    }

    void respostaProgramadaDeCancelarNaoImprime() {
        const QString arquivo = pasta_.filePath("cancelado.pdf");
        DialogoImpressao::programarResposta(false, arquivo);
        imprimeListagem(nullptr, {"nada"}, fonteListagem());
        QVERIFY(!QFile::exists(arquivo));
    }

    void destinoInacessivelDaErroClaro() {
        DialogoImpressao::programarResposta(true, "/nao/existe/pasta/x.pdf");
        try {
            imprimeListagem(nullptr, {"linha"}, fonteListagem());
            QFAIL("a impressão deveria falhar");
        } catch (const std::runtime_error& erro) {
            QCOMPARE(paraQString(erro.what()),
                     QStringLiteral("Não foi possível iniciar a impressão em "
                                    "\"/nao/existe/pasta/x.pdf\"."));
        }
    }

    // The real dialog, answered from a timer as a user would. Its printer is pointed at
    // a file first, so a print that should not happen would leave that file behind.
    void dialogoRealCanceladoNaoImprime_data() {
        QTest::addColumn<bool>("confirma");
        QTest::newRow("cancelado") << false;
        QTest::newRow("confirmado") << true;
    }
    void dialogoRealCanceladoNaoImprime() {
        QFETCH(bool, confirma);
        const QString arquivo = pasta_.filePath(confirma ? "real-ok.pdf" : "real-cancel.pdf");
        bool ofereceIntervalo = true;
        apoio::RespondeImpressao responde(arquivo, [&](QPrintDialog* dialogo) {
            ofereceIntervalo = dialogo->testOption(QAbstractPrintDialog::PrintPageRange);
            if (confirma)
                dialogo->done(QDialog::Accepted);
            else
                dialogo->reject();
        });
        imprimeListagem(nullptr, {"linha do dialogo"}, fonteListagem());
        QCOMPARE(responde.nome, QStringLiteral("PrintDialog1"));
        QVERIFY(!ofereceIntervalo);
        QCOMPARE(QFile::exists(arquivo), confirma);
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<ImpressaoTest>(
        argc, argv, [] { QFont::insertSubstitution("Lucida Console", "DejaVu Sans Mono"); });
}

#include "impressao_test.moc"
