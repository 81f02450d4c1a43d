// "Processar Arquivo ": the run itself lives in processing.h; here the window hands it the
// controls' values, the gauge and the listing, and afterwards shows the end message and the
// "3º Passo" buttons.
#include "UnPrincipal/TFormPrincipal.h"
#include "core/base/andamento.h"
#include "core/desfazer/desfazer.h"
#include "core/execucao/execucao.h"
#include "core/execucao/indice.h"
#include "core/execucao/processing.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "db/TravaExecucao.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QLabel>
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
                     " em estado desconhecido: a conex\xE3o caiu depois do COMMIT e antes da "
                     "resposta do servidor. Confira o item ou processe o arquivo de novo.";
    std::size_t antes = 0;
    for (const FalhaItem& f : falhas)
        antes += f.estadoDesconhecido ? 0 : 1;
    if (antes == 0)
        return texto;
    texto += "\nFalhas antes da interrup\xE7\xE3o (" + std::to_string(antes) + "):";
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

} // namespace

namespace {

// The window's answers to the steps of a run: its questions in the message dialog, the
// wait cursor while the index is made, the footer for the undo script.
class InterlocutorJanela : public InterlocutorExecucao {
public:
    InterlocutorJanela(TFormPrincipal& w, bool material, bool avante)
        : w_(w), material_(material), avante_(avante),
          consultas_{w.ConexaoZeos, w.qyTemp, w.qyBusca, w.qyTroca} {}

    bool querPrevia() override { return w_.ConexaoZeos.connected(); }
    bool seguePrevia(const Previa& previa) override {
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
    void criandoIndice() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void indiceCriado(const ResultadoCriacaoIndice& r) override {
        QApplication::restoreOverrideCursor();
        if (!r.criado)
            TFormShowMessage::ExibeMensagem(r.mensagem, 'C', {2});
    }
    // Every run that sends anything leaves its undo script, unasked.
    std::unique_ptr<EscritorDesfazer> abreDesfazer() override {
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

private:
    TFormPrincipal& w_;
    bool material_, avante_;
    ConsultasProcessamento consultas_;
    std::vector<std::string> relatorioPrevia_;
};

} // namespace

void TFormPrincipal::btProcessaMedClick() {
    const DecisaoProcessamento d = DecideProcessamento(
        rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked());
    std::vector<std::string> listagem = lbItensAlterados->linhas();
    if (!d.passaGuarda || d.ramo == RamoProcessamento::Nenhum) {
        // No branch to run: the click does what it always did, with no lock, preview or
        // undo script around it.
        ConsultasProcessamento consultas{ConexaoZeos, qyTemp, qyBusca, qyTroca};
        const ResultadoExecucao r = ExecutaProcessamento(
            rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked(),
            cdsMedicamento, cdsMaterial, consultas, listagem, *pbProgresso);
        if (r.passouGuarda) {
            lbItensAlterados->setLinhas(listagem);
            const MensagemFinal fim = MensagemFimProcessamento(r.processamento);
            TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(),
                                            {2});
        }
        btImprimeAlterados->show();
        return;
    }

    const bool material = d.ramo == RamoProcessamento::Material;
    const bool avante = rgTipoProcessamento->itemIndex() == 0;
    InterlocutorJanela interlocutor(*this, material, avante);
    PassosExecucao passos(ConexaoZeos.settings(), material ? cdsMaterial : cdsMedicamento, avante,
                          ckAlteraValor->isChecked());
    passos.esperaIndice(EsperaIndiceSegundos);
    // The footer follows the run; repainted at once, since the run holds the event loop.
    AndamentoExecucao andamento([this](const std::string& texto) {
        lbAndamento->setText(paraQString(texto));
        lbAndamento->repaint();
    });
    ColetaFalhas falhas;
    ResultadoPassos r;
    try {
        r = passos.executa(interlocutor, {&andamento, &falhas}, listagem, *pbProgresso);
    } catch (const std::exception& e) {
        // An aborted run still shows what it did before the failure; the error itself goes
        // on to the error box, and no button of this run appears.
        lbItensAlterados->setLinhas(listagem);
        throw std::runtime_error(MensagemAborto(e.what(), falhas.falhas));
    } catch (...) {
        lbItensAlterados->setLinhas(listagem);
        throw;
    }
    switch (r.fim) {
    case FimPassos::BancoOcupado:
        // Nothing of this click happened, not even the preview.
        TFormShowMessage::ExibeMensagem(MensagemBancoOcupado(r.ocupadoDesde, r.ocupadoOrigem), 'E', {2});
        return;
    case FimPassos::RecusadoNaPrevia:
        // "Não" sends nothing and shows the whole preview instead.
        lbItensAlterados->setLinhas(interlocutor.relatorioPrevia());
        return;
    case FimPassos::SemSessao:
    case FimPassos::Executado:
        break;
    }

    lbItensAlterados->setLinhas(listagem);
    if (material)
        btMatNaoAlterados->show();
    else
        btMedNaoAlterados->show();
    const MensagemFinal fim = MensagemFimProcessamento(r.processamento);
    TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(), {2});
    btImprimeAlterados->show();
}
