// "Processar Arquivo ": the run itself lives in processing.h; here the window hands it the
// controls' values, the gauge and the listing, and afterwards shows the end message and the
// "3º Passo" buttons.
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/andamento.h"
#include "UnPrincipal/indice.h"
#include "UnPrincipal/processing.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QApplication>
#include <QLabel>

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

void TFormPrincipal::btProcessaMedClick() {
    // First the preview: "Não" to its question leaves nothing sent at all. Then the offer of
    // the index, which is the one question about a slow run without it.
    if (!confirmaPrevia())
        return;
    const DecisaoProcessamento d = DecideProcessamento(
        rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked());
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
    ResultadoExecucao r;
    try {
        r = ExecutaProcessamento(rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(),
                                 ckAlteraValor->isChecked(), cdsMedicamento, cdsMaterial, consultas,
                                 listagem, *pbProgresso, &andamento);
    } catch (...) {
        // An aborted run still shows what it did before the failure; the error itself goes
        // on to the error box, and no button of this run appears.
        lbItensAlterados->setLinhas(listagem);
        throw;
    }

    if (r.passouGuarda) {
        lbItensAlterados->setLinhas(listagem);
        if (r.botao == BotaoNaoAlterados::Medicamentos)
            btMedNaoAlterados->show();
        else if (r.botao == BotaoNaoAlterados::Materiais)
            btMatNaoAlterados->show();
        const MensagemFinal fim = MensagemFimProcessamento(r.processamento);
        TFormShowMessage::ExibeMensagem(fim.texto, fim.tipo.empty() ? 'I' : fim.tipo.front(), {2});
    }
    btImprimeAlterados->show();
}
