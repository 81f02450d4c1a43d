// What the program looks like around its own windows: Qt's dialogs in Portuguese through the
// translation the application object loads at start-up, and the program's icon on the
// windows and in the main window's footer.
#include "Codrex/TApplication.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "apoio_modal.h"
#include "widgets/DialogoArquivo.h"
#include "widgets/FlatWidgets.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QtTest>

namespace {

// The captions of a dialog's standard buttons, without their shortcut marks.
QStringList botoes(QWidget* dialogo) {
    QStringList textos;
    for (auto* caixa : dialogo->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : caixa->buttons())
            textos << b->text().remove('&');
    return textos;
}

} // namespace

class ApresentacaoTest : public QObject {
    Q_OBJECT
private slots:
    void dialogoDeArquivoEmPortugues() {
        DialogoArquivo dialogo;
        QStringList textos;
        QString rotuloTipo;
        apoio::noModal<QFileDialog>([&](QFileDialog* d) {
            textos = botoes(d);
            if (auto* rotulo = d->findChild<QLabel*>("fileTypeLabel"))
                rotuloTipo = rotulo->text().remove('&');
            d->reject();
        });
        QVERIFY(!dialogo.executa());
        QVERIFY2(textos.contains("Abrir"), qPrintable(textos.join('|')));
        QVERIFY2(textos.contains("Cancelar"), qPrintable(textos.join('|')));
        QCOMPARE(rotuloTipo, QString("Arquivos do tipo:"));
    }

    void dialogoDeImpressaoEmPortugues() {
        QPrinter impressora;
        QPrintDialog dialogo(&impressora);
        QStringList textos;
        apoio::noModal<QPrintDialog>([&](QPrintDialog* d) {
            textos = botoes(d);
            d->reject();
        });
        dialogo.exec();
        QVERIFY2(textos.contains("Imprimir"), qPrintable(textos.join('|')));
        QVERIFY2(textos.contains("Cancelar"), qPrintable(textos.join('|')));
    }

    void iconeDoProgramaNasJanelas() {
        const QList<QSize> tamanhos = QApplication::windowIcon().availableSizes();
        for (int lado : {16, 32, 48, 256})
            QVERIFY2(tamanhos.contains(QSize(lado, lado)), qPrintable(QString::number(lado)));

        TFormPrincipal w;
        w.resize(1262, 756);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

        // In the footer: the icon, and the program's name beside it, not under it.
        QCOMPARE(w.pnRodape->caption(), QString("Codrex"));
        QCOMPARE(w.imIcone->parentWidget(), static_cast<QWidget*>(w.pnRodape));
        QVERIFY(w.imIcone->isVisible());
        const QPixmap figura = w.imIcone->pixmap();
        QCOMPARE(figura.size(), w.imIcone->size());
        QVERIFY(w.pnRodape->rect().contains(w.imIcone->geometry()));
        QVERIFY(w.pnRodape->rotulo()->indent() > w.imIcone->geometry().right());
        // Drawn, not blank: the tile's green shows in the middle of the picture.
        const QColor meio = figura.toImage().pixelColor(figura.width() / 2, figura.height() - 4);
        QVERIFY2(meio.green() > meio.red() + 60 && meio.green() > meio.blue() + 30,
                 qPrintable(meio.name()));
    }
};

int main(int argc, char** argv) {
    return apoio::executaTestes<ApresentacaoTest, TApplication>(argc, argv,
                                                                registraSubstituicoesDeFonte);
}

#include "apresentacao_test.moc"
