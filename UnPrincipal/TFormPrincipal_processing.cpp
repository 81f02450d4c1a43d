// "Processar Arquivo ": the run itself lives in processing.h; here the window hands it the
// controls' values, the gauge and the listing, and afterwards shows the end message and the
// "3º Passo" buttons.
#include "UnPrincipal/TFormPrincipal.h"
#include "core/base/andamento.h"
#include "core/desfazer/desfazer.h"
#include "core/execucao/indice.h"
#include "core/execucao/processing.h"
#include "core/execucao/vigiatrava.h"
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

// Without an index on the price rows' code column the run may take an hour; offer to
// create it when the estimate passes the limit. Whatever the answer or the outcome, the
// run follows as it always did.
void TFormPrincipal::ofereceIndice(ItemTable& tabela, bool avante) {
    const auto s = AvaliaIndice(ConexaoZeos.settings(), tabela, avante);
    if (!s || s->temIndice || s->itens == 0 || s->segundosSem <= LimiteSegundosIndice)
        return;
    if (!TFormShowMessage::ExibeMensagem(PerguntaIndice(tabela.tipo(), *s), 'Q', {0, 1}))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoCriacaoIndice r =
        CriaIndiceCodigo(ConexaoZeos.settings(), tabela.tipo(), EsperaIndiceSegundos);
    QApplication::restoreOverrideCursor();
    if (!r.criado)
        TFormShowMessage::ExibeMensagem(r.mensagem, 'C', {2});
}

namespace {

// The failures of a run, kept as they happen: an aborted run returns no result, and its
// abort message must still say what went wrong before.
class ColetaFalhas : public ObservadorExecucao {
public:
    void falha(const FalhaItem& f) override { falhas.push_back(f); }
    std::vector<FalhaItem> falhas;
};

std::string descreveItem(const FalhaItem& f) {
    return f.codAtual + " / " + f.codAnterior + " (" + f.nomeComercial + ")";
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

// "YYYY-MM-DD HH:MM:SS" as a Brazilian date and time.
std::string dataBrasileira(const std::string& iso) {
    if (iso.size() != 19)
        return iso;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + iso.substr(10);
}

} // namespace

std::unique_ptr<db::TravaExecucao> TFormPrincipal::tomaTrava(const char* depois) {
    auto trava = std::make_unique<db::TravaExecucao>(ConexaoZeos.settings());
    if (trava->obtida())
        return trava;
    std::string texto = "Outro processamento do Codrex est\xE1 em andamento neste banco "
                        "de dados";
    if (!trava->desde().empty())
        texto += " desde " + dataBrasileira(trava->desde());
    if (!trava->origem().empty())
        texto += " (m\xE1quina " + trava->origem() + ")";
    texto += std::string(". Aguarde o t\xE9rmino e ") + depois;
    TFormShowMessage::ExibeMensagem(texto, 'E', {2});
    return nullptr;
}

void TFormPrincipal::btProcessaMedClick() {
    const DecisaoProcessamento d = DecideProcessamento(
        rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked());

    // One run at a time on a database, whoever started the other one. Nothing of this click
    // happens when it is taken, not even the preview; it is held until the run ends.
    std::unique_ptr<db::TravaExecucao> trava;
    if (d.passaGuarda && d.ramo != RamoProcessamento::Nenhum) {
        trava = tomaTrava("processe o arquivo de novo.");
        if (!trava)
            return;
    }

    // Then the preview: "Não" to its question leaves nothing sent at all. Then the offer of
    // the index, which is the one question about a slow run without it.
    if (!confirmaPrevia())
        return;
    if (d.passaGuarda && d.ramo != RamoProcessamento::Nenhum)
        ofereceIndice(d.ramo == RamoProcessamento::Medicamento ? cdsMedicamento : cdsMaterial,
                      rgTipoProcessamento->itemIndex() == 0);

    ConsultasProcessamento consultas{ConexaoZeos, qyTemp, qyBusca, qyTroca};
    std::vector<std::string> listagem = lbItensAlterados->linhas();
    // The footer follows the run; repainted at once, since the run holds the event loop.
    AndamentoExecucao andamento([this](const std::string& texto) {
        lbAndamento->setText(paraQString(texto));
        lbAndamento->repaint();
    });
    ColetaFalhas falhas;
    ResultadoExecucao r;
    // Every run that sends anything leaves its undo script, unasked.
    std::unique_ptr<EscritorDesfazer> desfazer;
    if (d.passaGuarda && d.ramo != RamoProcessamento::Nenhum)
        desfazer = novoEscritorDesfazer(d.ramo == RamoProcessamento::Material,
                                        rgTipoProcessamento->itemIndex() == 0);
    ObservadoresExecucao observadores;
    observadores.adiciona(&andamento);
    observadores.adiciona(&falhas);
    observadores.adiciona(desfazer.get());
    std::unique_ptr<VigiaTrava> vigia;
    if (trava) {
        vigia = std::make_unique<VigiaTrava>(*trava);
        observadores.adiciona(vigia.get());
    }
    try {
        r = ExecutaProcessamento(rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(),
                                 ckAlteraValor->isChecked(), cdsMedicamento, cdsMaterial, consultas,
                                 listagem, *pbProgresso, &observadores);
    } catch (const std::exception& e) {
        // An aborted run still shows what it did before the failure; the error itself goes
        // on to the error box, and no button of this run appears.
        lbItensAlterados->setLinhas(listagem);
        terminaDesfazer(desfazer.get());
        throw std::runtime_error(MensagemAborto(e.what(), falhas.falhas));
    } catch (...) {
        lbItensAlterados->setLinhas(listagem);
        terminaDesfazer(desfazer.get());
        throw;
    }
    terminaDesfazer(desfazer.get());
    // Read before the lock goes: the watch asks it.
    const bool travaPerdida = vigia && vigia->perdida();
    const std::string erroTrava = travaPerdida ? vigia->erro() : std::string();
    vigia.reset();
    trava.reset();

    if (r.passouGuarda) {
        lbItensAlterados->setLinhas(listagem);
        if (r.botao == BotaoNaoAlterados::Medicamentos)
            btMedNaoAlterados->show();
        else if (r.botao == BotaoNaoAlterados::Materiais)
            btMatNaoAlterados->show();
        MensagemFinal fim = MensagemFimProcessamento(r.processamento);
        if (travaPerdida)
            fim = {"E",
                   (erroTrava.empty()
                        ? std::string("Processamento interrompido: a trava do banco de dados foi "
                                      "perdida (a conex\xE3o dela caiu ou outro processamento a "
                                      "tomou), e continuar poderia gravar junto com outro "
                                      "processamento. ")
                        : "Processamento interrompido: n\xE3o foi poss\xEDvel confirmar a trava "
                          "do banco de dados (" +
                              erroTrava + "). ") +
                       std::to_string(r.processamento.itens) +
                       " item(ns) processado(s) antes da interrup\xE7\xE3o.\n\n" + fim.texto};
        TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(), {2});
    }
    btImprimeAlterados->show();
}
