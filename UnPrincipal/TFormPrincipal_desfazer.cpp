// The footer's undo controls: where the last run's undo script went, and
// "Desfazer execução...", which lists the user's runs and applies the chosen one's script
// after asking. Writing the script belongs to the
// run (TFormPrincipal_processing.cpp); reading and applying it to aplicadesfazer.h.
#include "UnDesfazer/TFormDesfazer.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "core/base/cp1252.h"
#include "core/base/formatting.h"
#include "core/base/plataforma.h"
#include "core/desfazer/aplicadesfazer.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/desfazer/execucoes.h"
#include "db/TravaExecucao.h"
#include "widgets/Cores.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TListaLinhas.h"
#include "widgets/Texto.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QStringList>

namespace {

constexpr int larguraRotulo = 520;
constexpr int larguraBotao = 200;

QString pastaPadrao() {
    return QString::fromStdString(plataforma::pastaDocumentos()) + "/Codrex/desfazer";
}

// The logic takes paths in UTF-8 on every system.
std::string caminhoArquivo(const QString& caminho) {
    return QDir::toNativeSeparators(caminho).toUtf8().toStdString();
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
    btDesfazer->setText(QString::fromUtf8("Desfazer execução..."));
    btDesfazer->setFont(QFont("Segoe UI", 10));
    btDesfazer->setGeometry(0, 6, larguraBotao, 28);
    btDesfazer->setToolTip(QString::fromUtf8(
        "Escolhe uma das execuções gravadas e devolve às linhas que ela alterou os valores que "
        "tinham antes"));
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
            // The footer names this run's script from now on, not the last run's.
            mostraDesfazer(QString::fromUtf8("Executando; script para desfazer:\n") +
                           QDir::toNativeSeparators(QDir(pastaDesfazer).filePath(nome)));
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

void TFormPrincipal::definePastaDesfazer(const QString& pasta) {
    pastaDesfazer = pasta;
    atualizaDesfazer();
}

// Any run of this user's folder can be undone, this session's or an earlier one's.
void TFormPrincipal::atualizaDesfazer() {
    btDesfazer->setEnabled(ConexaoZeos.connected() &&
                           !ListaExecucoes(caminhoArquivo(pastaDesfazer)).empty());
}

void TFormPrincipal::desfazerFinalizado(const std::string& caminhoArquivo) {
    const QString caminho = QString::fromStdString(caminhoArquivo);
    // A run that changed nothing leaves nothing to undo: its script goes, and the list of
    // runs keeps showing the ones that did change something.
    bool vazio = false;
    try {
        const ScriptDesfazer s = LeScriptDesfazer(caminhoArquivo);
        vazio = s.completo && !s.cortado && s.blocos.empty();
    } catch (const ErroScriptDesfazer&) {
    }
    if (vazio && QFile::remove(caminho)) {
        mostraDesfazer(QString::fromUtf8("Nada alterado nesta execução:\nnenhum script gravado"));
        atualizaDesfazer();
        return;
    }
    ultimoDesfazer = caminho;
    scriptDestaExecucao_ = caminho;
    mostraDesfazer(QString::fromUtf8("Script para desfazer a última execução:\n") +
                   QDir::toNativeSeparators(caminho));
    atualizaDesfazer();
}

void TFormPrincipal::desfazerIncompleto(const std::string& mensagem) {
    mostraDesfazer(QString::fromUtf8("Script para desfazer incompleto:\n") + paraQString(mensagem));
}

namespace {

// The footer during an application, and "Parar" looked at before each item's transaction.
class AcompanhaJanela : public AcompanhaDesfazer {
public:
    explicit AcompanhaJanela(TFormPrincipal& w) : w_(w) { relogio_.start(); }
    void itemRestaurado(std::size_t feitos, std::size_t total) override {
        w_.mostraAndamento(TextoPassos("Desfazendo", feitos, total, "itens", relogio_));
        w_.mantemViva();
    }
    bool pararSolicitado() override { return w_.pararSolicitado(); }

private:
    TFormPrincipal& w_;
    QElapsedTimer relogio_;
};

std::string descreveExecucao(const ExecucaoGravada& e) {
    std::string d = "de " + DataBrasileira(e.quando) + " (" +
                    (e.tipo == TipoArquivo::Medicamento ? "medicamentos" : "materiais") + ", " +
                    (e.avante ? "anterior -> atual" : "atual -> anterior");
    if (e.itensAlterados >= 0)
        d += ", " + std::to_string(e.itensAlterados) + " itens alterados";
    if (e.parada())
        d += ", parada em " + std::to_string(e.itensFeitos) + " de " +
             std::to_string(e.itensTotal) + " itens";
    return d + ")";
}

std::string perguntaDesfazer(const ExecucaoGravada& e, const QString& script) {
    std::string pergunta =
        Cp1252("Desfazer a execução ") + descreveExecucao(e) +
        Cp1252("? Cada linha alterada por ela volta ao valor que tinha antes, se "
               "ninguém a alterou depois.");
    if (e.desfeita)
        pergunta += Cp1252(" Ela já foi desfeita em ") + DataBrasileira(e.desfeitaEm) + ".";
    return pergunta + "\n\nScript: " + deQString(QDir::toNativeSeparators(script));
}

// The counts, then the rows a later run changed, which stay as they are: which, as
// codrex-cli undo says.
std::string mensagemFimDesfazer(const ResultadoDesfazer& r) {
    std::string mensagem = MensagemDesfazer(r);
    const std::size_t maximo = 10;
    for (std::size_t i = 0; i < r.descricaoPuladas.size() && i < maximo; ++i)
        mensagem += "\n" + r.descricaoPuladas[i];
    if (r.descricaoPuladas.size() > maximo)
        mensagem += "\n... e mais " + std::to_string(r.descricaoPuladas.size() - maximo);
    return mensagem;
}

} // namespace

bool TFormPrincipal::aplicaDesfazer(const ExecucaoGravada& e, ResultadoDesfazer& r) {
    AcaoLonga acao(*this,
                   Cp1252("Parar o desfazer? O item em andamento termina de ser restaurado; os "
                          "já restaurados ficam, e desfazer de novo restaura o resto."));
    mostraAndamento("Desfazendo...");
    AcompanhaJanela acompanha(*this);
    try {
        r = AplicaDesfazer(ConexaoZeos, LeScriptDesfazer(e.caminho), &acompanha);
    } catch (const ErroScriptDesfazer& erro) {
        mostraAndamento(QString());
        TFormShowMessage::ExibeMensagem(erro.what(), 'E', {2});
        return false;
    }
    return true;
}

void TFormPrincipal::mostraExecucaoDesfeita(const ExecucaoGravada& e, const QString& script,
                                            const ResultadoDesfazer& r) {
    MarcaDesfeita(e.caminho, r);
    mostraAndamento(QString::fromUtf8("Execução desfeita"));
    mostraDesfazer(QString::fromUtf8("Execução desfeita; script:\n") +
                   QDir::toNativeSeparators(script));
    // The listing on screen was that run's: it no longer stands, so it is not offered for
    // printing, nor as the base of the not-altered report.
    if (scriptDaListagem.isEmpty() || scriptDaListagem != script)
        return;
    lbItensAlterados->setLinhas(
        {Cp1252("Execução ") + descreveExecucao(e) + " desfeita.", MensagemContagem(r)});
    scriptDaListagem.clear();
    btImprimeAlterados->hide();
    btMedNaoAlterados->hide();
    btMatNaoAlterados->hide();
}

void TFormPrincipal::btDesfazerClick() {
    const std::vector<ExecucaoGravada> execucoes = ListaExecucoes(caminhoArquivo(pastaDesfazer));
    if (execucoes.empty()) {
        atualizaDesfazer();
        return;
    }
    const int escolhida = TFormDesfazer::Escolhe(execucoes, this);
    if (escolhida < 0 || escolhida >= static_cast<int>(execucoes.size()))
        return;
    const ExecucaoGravada& e = execucoes[static_cast<std::size_t>(escolhida)];
    const QString script = QString::fromStdString(e.caminho);
    if (!TFormShowMessage::ExibeMensagem(perguntaDesfazer(e, script), 'Q', {0, 1}))
        return;

    // Not while a run, from here or elsewhere, writes the same rows.
    const std::unique_ptr<db::TravaExecucao> trava =
        tomaTrava(Cp1252("desfaça a execução de novo."));
    if (!trava)
        return;
    ResultadoDesfazer r;
    if (!aplicaDesfazer(e, r))
        return;
    if (r.interrompido)
        mostraAndamento(QString::fromUtf8("Desfazer parado: %1 de %2 itens")
                            .arg(r.itensFeitos)
                            .arg(r.itensTotal));
    else
        mostraExecucaoDesfeita(e, script, r);
    TFormShowMessage::ExibeMensagem(mensagemFimDesfazer(r),
                                    r.puladas > 0 || r.interrompido ? 'C' : 'I', {2});
}
