// "Processar Arquivo ": the run itself lives in processing.h; here the window hands it the
// controls' values, the gauge and the listing, and afterwards shows the end message and the
// "3º Passo" buttons.
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/clique_processar.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "core/base/andamento.h"
#include "core/base/cp1252.h"
#include "core/base/formatting.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/execucao.h"
#include "core/execucao/indice.h"
#include "core/execucao/processing.h"
#include "core/execucao/vigiatrava.h"
#include "db/TravaExecucao.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// The failures of a run, kept as they happen: an aborted run returns no result, and its
// abort message must still say what went wrong before.
class ColetaFalhas : public ObservadorExecucao {
public:
    void falha(const FalhaItem& f) override { falhas.push_back(f); }
    std::vector<FalhaItem> falhas;
};

std::string descreveItem(const FalhaItem& f) {
    return DescricaoItem(f.codAtual, f.codAnterior, f.nomeComercial);
}

// The error box text of an aborted run: what ended it first (the server's message, and the
// ROLLBACK's on the next line when that failed too), then the item whose COMMIT got no
// answer, then the failures that happened before.
std::string MensagemAborto(const std::string& causa, const std::vector<FalhaItem>& falhas) {
    std::string texto = causa;
    for (const FalhaItem& f : falhas)
        if (f.estadoDesconhecido)
            texto += "\nItem " + descreveItem(f) +
                     Cp1252(" em estado desconhecido: a conexão caiu depois do COMMIT e antes da "
                            "resposta do servidor. Confira o item ou processe o arquivo de novo.");
    std::size_t antes = 0;
    for (const FalhaItem& f : falhas)
        antes += f.estadoDesconhecido ? 0 : 1;
    if (antes == 0)
        return texto;
    texto += Cp1252("\nFalhas antes da interrupção (") + std::to_string(antes) + "):";
    // A box is no place for thousands of lines; the not-altered report lists them all.
    const std::size_t maximo = 20;
    std::size_t mostradas = 0;
    for (const FalhaItem& f : falhas) {
        if (f.estadoDesconhecido)
            continue;
        if (mostradas++ == maximo) {
            texto += "\n... e mais " + std::to_string(antes - maximo);
            break;
        }
        texto += "\n" + descreveItem(f) + ": " + f.mensagem;
    }
    return texto;
}

QString duracao(double segundos) {
    return QString::fromStdString(DuracaoRelogio(segundos));
}

} // namespace

// "Prévia do processamento: 1 de 3 leituras - restam 0:08", for the steps of a long action
// that are not items.
QString TextoPassos(const QString& rotulo, std::size_t feitos, std::size_t total,
                    const QString& unidade, const QElapsedTimer& relogio) {
    QString t = rotulo + ": " + QString::number(feitos) + " de " + QString::number(total) + " " +
                unidade;
    if (feitos > 0 && feitos < total)
        t += " - restam " + duracao(relogio.elapsed() / 1000.0 / static_cast<double>(feitos) *
                                    static_cast<double>(total - feitos));
    return t;
}

namespace {

// The window during the run itself: "Parar" is looked at before each item, and between two
// items (no transaction open) the window may repaint and take that click.
class VigiaJanela : public ObservadorExecucao {
public:
    explicit VigiaJanela(TFormPrincipal& w) : w_(w) {}
    void inicio(TipoArquivo, bool, bool, std::size_t total) override {
        total_ = total;
        w_.mantemViva(true);
    }
    void itemConcluido(const ItemExecucao& item) override {
        ++feitos_;
        ultimo_ = DescricaoItem(item.campos.codAtual, item.campos.codAnterior,
                                item.campos.nomeComercial);
        w_.mantemViva();
    }
    bool pararSolicitado() override { return w_.pararSolicitado(); }

    std::size_t feitos_ = 0, total_ = 0;
    std::string ultimo_;

private:
    TFormPrincipal& w_;
};

// The window's answers to the steps of a run: its questions in the message dialog, the
// wait cursor while the index is made, the footer for the undo script.
class InterlocutorJanela : public InterlocutorExecucao {
public:
    InterlocutorJanela(TFormPrincipal& w, TFormPrincipal::AcaoLonga& acao, bool material,
                       bool avante)
        : w_(w), acao_(acao), material_(material), avante_(avante),
          consultas_{w.ConexaoZeos, w.qyTemp, w.qyBusca, w.qyTroca} {}

    bool querPrevia() override {
        if (!w_.ConexaoZeos.connected())
            return false;
        relogio_.start();
        w_.mostraAndamento(QString::fromUtf8("Prévia do processamento..."));
        return true;
    }
    bool andamentoPrevia(std::size_t feitos, std::size_t total) override {
        w_.mostraAndamento(TextoPassos(QString::fromUtf8("Prévia do processamento"), feitos, total,
                                       "leituras", relogio_));
        w_.mantemViva(true);
        return !w_.pararSolicitado();
    }
    // A run over a minute is offered in groups, with both estimates; "Não" (the framed
    // button) keeps the run as it always was.
    bool querLotes(const Previa& previa) override {
        if (previa.estimativaSegundos <= w_.LimiteSegundosLotes ||
            previa.estimativaLotesSegundos >= previa.estimativaSegundos)
            return false;
        const std::string texto =
            "Processar em lotes: cerca de " + deQString(duracao(previa.estimativaLotesSegundos)) +
            " em vez de " + deQString(duracao(previa.estimativaSegundos)) +
            Cp1252("?\n\nCada item continua gravado inteiro ou não gravado; os itens que não "
                   "alteram nada não são enviados, e a confirmação no banco vale para vários "
                   "itens de uma vez. A listagem e o resultado são os mesmos.");
        return TFormShowMessage::ExibeMensagem(texto, 'Q', {0, 1});
    }
    bool seguePrevia(const Previa& previa) override {
        w_.mostraAndamento(QString());
        if (w_.pararSolicitado()) {
            paradoAntes_ = true;
            return false;
        }
        if (w_.respondePrevia(previa))
            return true;
        relatorioPrevia_ = RelatorioPrevia(previa);
        return false;
    }
    // Without an index on the price rows' code column the run may take an hour; offer to
    // create it when the estimate passes the limit. Whatever the answer or the outcome, the
    // run follows as it always did.
    bool criaIndice(const SituacaoIndice& s) override {
        if (s.segundosSem <= w_.LimiteSegundosIndice)
            return false;
        return TFormShowMessage::ExibeMensagem(PerguntaIndice(material_ ? TipoArquivo::Material
                                                                        : TipoArquivo::Medicamento,
                                                              s),
                                               'Q', {0, 1});
    }
    // One statement the server takes its time over: "Parar" can only keep the run from
    // starting after it.
    void criandoIndice() override {
        acao_.pergunta(Cp1252("Parar? A criação do índice já enviada termina no servidor e o "
                              "processamento não começa; nada mais é alterado."));
        w_.mostraAndamento(QString::fromUtf8("Criando o índice (aguarde)..."));
        w_.mantemViva(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void indiceCriado(const ResultadoCriacaoIndice& r) override {
        QApplication::restoreOverrideCursor();
        w_.mostraAndamento(QString());
        if (!r.criado)
            TFormShowMessage::ExibeMensagem(r.mensagem, 'C', {2});
    }
    // Every run that sends anything leaves its undo script, unasked.
    std::unique_ptr<EscritorDesfazer> abreDesfazer() override {
        acao_.pergunta(
            Cp1252("Parar o processamento? O item em andamento termina; os itens já "
                   "processados ficam gravados, na listagem e no script para desfazer."));
        return w_.novoEscritorDesfazer(material_, avante_);
    }
    void desfazerFinalizado(const std::string& caminho) override {
        w_.desfazerFinalizado(caminho);
    }
    void desfazerIncompleto(const std::string& mensagem) override {
        w_.desfazerIncompleto(mensagem);
    }
    ConsultasProcessamento* consultas() override { return &consultas_; }

    const std::vector<std::string>& relatorioPrevia() const { return relatorioPrevia_; }
    bool paradoAntes() const { return paradoAntes_; }

private:
    TFormPrincipal& w_;
    TFormPrincipal::AcaoLonga& acao_;
    QElapsedTimer relogio_;
    bool paradoAntes_ = false;
    bool material_, avante_;
    ConsultasProcessamento consultas_;
    std::vector<std::string> relatorioPrevia_;
};

} // namespace

std::unique_ptr<db::TravaExecucao> TFormPrincipal::tomaTrava(const std::string& depois) {
    auto trava = std::make_unique<db::TravaExecucao>(ConexaoZeos.settings());
    if (trava->obtida())
        return trava;
    TFormShowMessage::ExibeMensagem(MensagemBancoOcupado(trava->desde(), trava->origem(), depois),
                                    'E', {2});
    return nullptr;
}

namespace {

// No branch to run: the click does what it always did, with no lock, preview or undo script
// around it.
void processaSemRamo(TFormPrincipal& w, std::vector<std::string>& listagem) {
    ConsultasProcessamento consultas{w.ConexaoZeos, w.qyTemp, w.qyBusca, w.qyTroca};
    const ResultadoExecucao r = ExecutaProcessamento(
        w.rgTipo->itemIndex(), w.rgTipoProcessamento->itemIndex(), w.ckAlteraValor->isChecked(),
        w.cdsMedicamento, w.cdsMaterial, consultas, listagem, *w.pbProgresso);
    if (r.passouGuarda) {
        w.lbItensAlterados->setLinhas(listagem);
        const MensagemFinal fim = MensagemFimProcessamento(r.processamento);
        TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(), {2});
    }
    w.btImprimeAlterados->show();
}

// The steps that kept the run from starting, told; false when it ran.
bool mostraSemExecucao(TFormPrincipal& w, const ResultadoPassos& r,
                       const InterlocutorJanela& interlocutor) {
    switch (r.fim) {
    case FimPassos::BancoOcupado:
        // Nothing of this click happened, not even the preview.
        TFormShowMessage::ExibeMensagem(MensagemBancoOcupado(r.ocupadoDesde, r.ocupadoOrigem), 'E',
                                        {2});
        return true;
    case FimPassos::RecusadoNaPrevia:
        if (interlocutor.paradoAntes()) {
            TFormShowMessage::ExibeMensagem(
                Cp1252("Processamento parado antes de começar: nada foi "
                       "enviado ao banco de dados."),
                'I', {2});
            return true;
        }
        // "Não" sends nothing and shows the whole preview instead.
        w.lbItensAlterados->setLinhas(interlocutor.relatorioPrevia());
        w.scriptDaListagem.clear();
        return true;
    case FimPassos::SemSessao:
    case FimPassos::Executado:
        break;
    }
    return false;
}

std::string textoInterrupcao(const ResultadoPassos& r, const VigiaJanela& vigia,
                             const MensagemFinal& fim) {
    std::string texto;
    if (r.travaPerdida)
        texto =
            r.erroTrava.empty()
                ? std::string(Cp1252("Processamento interrompido: a trava do banco de dados foi "
                                     "perdida (a conexão dela caiu ou outro processamento a "
                                     "tomou), e continuar poderia gravar junto com outro "
                                     "processamento. "))
                : Cp1252("Processamento interrompido: não foi possível confirmar a trava do "
                         "banco de dados (") +
                      r.erroTrava + "). ";
    texto += std::string(r.travaPerdida ? "" : "Processamento parado a pedido: ") +
             std::to_string(vigia.feitos_) + " de " + std::to_string(vigia.total_) +
             " itens processados";
    texto +=
        vigia.ultimo_.empty() ? std::string(".") : Cp1252("; o último foi ") + vigia.ultimo_ + ".";
    texto += Cp1252(" A listagem e o script para desfazer têm todos os itens processados.");
    if (r.processamento.itensErroTroca > 0 || r.processamento.itensErroSoRegistro > 0)
        texto += " " + fim.texto;
    return texto;
}

// Like codrex-cli stopped by a signal: how far it got, and what is kept of it. The
// not-altered report would count the items never reached, so it is not offered.
void mostraInterrupcao(TFormPrincipal& w, const ResultadoPassos& r, const VigiaJanela& vigia,
                       const MensagemFinal& fim) {
    w.btMatNaoAlterados->hide();
    w.btMedNaoAlterados->hide();
    w.mostraAndamento(paraQString(AndamentoExecucao::Texto(vigia.feitos_, vigia.total_, {})) +
                      " - parado");
    TFormShowMessage::ExibeMensagem(textoInterrupcao(r, vigia, fim), r.travaPerdida ? 'E' : 'C',
                                    {2});
    w.btImprimeAlterados->show();
}

void mostraFim(TFormPrincipal& w, const MensagemFinal& fim, bool material) {
    if (material)
        w.btMatNaoAlterados->show();
    else
        w.btMedNaoAlterados->show();
    TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(), {2});
    w.btImprimeAlterados->show();
}

} // namespace

void TFormPrincipal::btProcessaMedClick() {
    const DecisaoProcessamento d = DecideProcessamento(
        rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked());
    std::vector<std::string> listagem = lbItensAlterados->linhas();
    if (!d.passaGuarda || d.ramo == RamoProcessamento::Nenhum) {
        processaSemRamo(*this, listagem);
        return;
    }

    const bool material = d.ramo == RamoProcessamento::Material;
    const bool avante = rgTipoProcessamento->itemIndex() == 0;
    // What the footer said of an earlier run belongs to that run.
    mostraAndamento(QString());
    scriptDestaExecucao_.clear();
    std::optional<AcaoLonga> acao;
    acao.emplace(*this, Cp1252("Parar? A prévia em andamento termina e o processamento não "
                               "começa; nada é enviado ao banco."));
    InterlocutorJanela interlocutor(*this, *acao, material, avante);
    PassosExecucao passos(ConexaoZeos.settings(), material ? cdsMaterial : cdsMedicamento, avante,
                          ckAlteraValor->isChecked());
    passos.esperaIndice(EsperaIndiceSegundos);
    // The footer follows the run; repainted at once, since the run holds the event loop.
    AndamentoExecucao andamento([this](const std::string& texto) {
        lbAndamento->setText(paraQString(texto));
        lbAndamento->repaint();
    });
    ColetaFalhas falhas;
    VigiaJanela vigia(*this);
    ResultadoPassos r;
    try {
        r = passos.executa(interlocutor, {&andamento, &falhas, &vigia}, listagem, *pbProgresso);
        acao.reset();
    } catch (const std::exception& e) {
        // An aborted run still shows what it did before the failure; the error itself goes
        // on to the error box, and no button of this run appears.
        lbItensAlterados->setLinhas(listagem);
        throw std::runtime_error(MensagemAborto(e.what(), falhas.falhas));
    } catch (...) {
        lbItensAlterados->setLinhas(listagem);
        throw;
    }
    if (mostraSemExecucao(*this, r, interlocutor))
        return;

    lbItensAlterados->setLinhas(listagem);
    scriptDaListagem = scriptDestaExecucao_;
    const MensagemFinal fim = MensagemFimProcessamento(r.processamento);
    if (r.processamento.interrompido)
        mostraInterrupcao(*this, r, vigia, fim);
    else
        mostraFim(*this, fim, material);
}
