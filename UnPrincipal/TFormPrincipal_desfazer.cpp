// The footer's undo controls: where the last run's undo script went, and
// "Desfazer última execução", which applies it after asking. Writing the script belongs to the
// run (TFormPrincipal_processing.cpp); reading and applying it to aplicadesfazer.h.
#include "UnPrincipal/TFormPrincipal.h"
#include "core/desfazer/aplicadesfazer.h"
#include "core/desfazer/desfazer.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "db/TravaExecucao.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/Texto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr int larguraRotulo = 520;
constexpr int larguraBotao = 200;

QString pastaPadrao() {
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Codrex/desfazer";
#else
    return QDir::homePath() + "/Codrex/desfazer";
#endif
}

std::string caminhoArquivo(const QString& caminho) {
    return QFile::encodeName(QDir::toNativeSeparators(caminho)).toStdString();
}

} // namespace

void TFormPrincipal::montaDesfazer() {
    pastaDesfazer = pastaPadrao();
    lbDesfazer = new QLabel(pnRodape);
    lbDesfazer->setObjectName("lbDesfazer");
    lbDesfazer->resize(larguraRotulo, pnRodape->height());
    lbDesfazer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbDesfazer->setFont(QFont("Segoe UI", 8));
    lbDesfazer->setStyleSheet("color: white; background: transparent;");

    btDesfazer = new TFlatSpeedButton(pnRodape);
    btDesfazer->setObjectName("btDesfazer");
    btDesfazer->setText(QString::fromUtf8("Desfazer última execução"));
    btDesfazer->setFont(QFont("Segoe UI", 10));
    btDesfazer->setGeometry(0, 6, larguraBotao, 28);
    btDesfazer->setToolTip(QString::fromUtf8(
        "Devolve às linhas alteradas pela última execução os valores que tinham antes"));
    btDesfazer->setEnabled(false);
}

// Two short lines: what it is, then where (the home folder as "~"), each cut in the middle
// when the footer is narrow; the whole text stays in the tooltip.
void TFormPrincipal::mostraDesfazer(const QString& texto) {
    textoDesfazer_ = texto;
    lbDesfazer->setToolTip(QString(texto).replace('\n', ' '));
    const QFontMetrics medida(lbDesfazer->font());
    QStringList linhas = texto.split('\n');
    const QString casa = QDir::toNativeSeparators(QDir::homePath());
    for (QString& l : linhas) {
        if (!casa.isEmpty() && l.startsWith(casa + QDir::separator()))
            l = "~" + l.mid(casa.size());
        l = medida.elidedText(l, Qt::ElideMiddle, lbDesfazer->width());
    }
    lbDesfazer->setText(linhas.join('\n'));
}

std::unique_ptr<EscritorDesfazer> TFormPrincipal::novoEscritorDesfazer(bool material, bool avante) {
    const QString base = QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss") + "_" +
                         (material ? "materiais" : "medicamentos") + "_" +
                         (avante ? "avante" : "reverso");
    if (!QDir().mkpath(pastaDesfazer)) {
        mostraDesfazer(QString::fromUtf8("Script para desfazer não gravado:\npasta ") +
                       QDir::toNativeSeparators(pastaDesfazer) +
                       QString::fromUtf8(" não pôde ser criada"));
        return nullptr;
    }
    // Two runs in the same second get their own files.
    for (int n = 1; n < 100; ++n) {
        const QString nome = base + (n > 1 ? "_" + QString::number(n) : QString()) + ".sql";
        auto escritor =
            std::make_unique<EscritorDesfazer>(caminhoArquivo(QDir(pastaDesfazer).filePath(nome)));
        if (escritor->abre(true)) {
            escritor->usaConexao(ConexaoZeos);
            return escritor;
        }
        if (!QFile::exists(QDir(pastaDesfazer).filePath(nome))) {
            mostraDesfazer(QString::fromUtf8("Script para desfazer não gravado:\n") +
                           paraQString(escritor->erro()));
            return nullptr;
        }
    }
    return nullptr;
}

void TFormPrincipal::terminaDesfazer(EscritorDesfazer* escritor) {
    if (!escritor)
        return;
    const QString caminho = QFile::decodeName(QByteArray::fromStdString(escritor->caminho()));
    try {
        escritor->finaliza();
    } catch (const std::exception& e) {
        mostraDesfazer(QString::fromUtf8("Script para desfazer incompleto:\n") +
                       paraQString(e.what()));
        return;
    }
    ultimoDesfazer = caminho;
    mostraDesfazer(QString::fromUtf8("Script para desfazer a última execução:\n") +
                   QDir::toNativeSeparators(caminho));
    btDesfazer->setEnabled(true);
}

void TFormPrincipal::btDesfazerClick() {
    if (ultimoDesfazer.isEmpty())
        return;
    const std::string caminho = caminhoArquivo(ultimoDesfazer);
    if (!TFormShowMessage::ExibeMensagem(
            "Desfazer a \xFAltima execu\xE7\xE3o? Cada linha alterada por ela volta ao valor que "
            "tinha antes, se ningu\xE9m a alterou depois.\n\nScript: " +
                deQString(ultimoDesfazer),
            'Q', {0, 1}))
        return;
    // Not while a run, from here or elsewhere, writes the same rows.
    const std::unique_ptr<db::TravaExecucao> trava = tomaTrava("desfa\xE7"
                                                               "a a execu\xE7\xE3o de novo.");
    if (!trava)
        return;
    ResultadoDesfazer r;
    try {
        r = AplicaDesfazer(ConexaoZeos, LeScriptDesfazer(caminho));
    } catch (const ErroScriptDesfazer& e) {
        TFormShowMessage::ExibeMensagem(e.what(), 'E', {2});
        return;
    }
    TFormShowMessage::ExibeMensagem(MensagemDesfazer(r), r.puladas > 0 ? 'C' : 'I', {2});
}
