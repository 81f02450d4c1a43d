// "Processar Arquivo ": the run itself lives in processing.h; here the window hands it the
// controls' values, the gauge and the listing, and afterwards shows the end message and the
// "3º Passo" buttons.
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/processing.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

void TFormPrincipal::btProcessaMedClick() {
    ConsultasProcessamento consultas{ConexaoZeos, qyTemp, qyBusca, qyTroca};
    std::vector<std::string> listagem = lbItensAlterados->linhas();
    ResultadoExecucao r;
    try {
        r = ExecutaProcessamento(rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(),
                                 ckAlteraValor->isChecked(), cdsMedicamento, cdsMaterial, consultas,
                                 listagem, *pbProgresso);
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
