// Before "Processar Arquivo " sends anything: the preview of the run, and one question when
// it finds something the user should know first.
#include "UnPrincipal/TFormPrincipal.h"
#include "core/execucao/previa.h"
#include "core/execucao/processing.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "widgets/FlatWidgets.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

#include <limits>

double TFormPrincipal::limitePreviaSegundos = 5 * 60;

bool TFormPrincipal::confirmaPrevia() {
    const DecisaoProcessamento d = DecideProcessamento(
        rgTipo->itemIndex(), rgTipoProcessamento->itemIndex(), ckAlteraValor->isChecked());
    if (!d.passaGuarda || d.ramo == RamoProcessamento::Nenhum || !ConexaoZeos.connected())
        return true; // the click does what it always did
    const ItemTable& tabela =
        d.ramo == RamoProcessamento::Medicamento ? cdsMedicamento : cdsMaterial;

    // A connection of its own, so that the run's session sends exactly what it always sent;
    // the preview's sends SELECTs only.
    db::ConexaoZeos conexao(ConexaoZeos.settings());
    conexao.connect();
    const Previa previa = PreveProcessamento(tabela, rgTipoProcessamento->itemIndex(),
                                             ckAlteraValor->isChecked(), conexao);
    conexao.disconnect();
    // Without the index a slow run is what the offer to create it is about; that question
    // follows this one, and the same slowness is not asked about twice.
    const double limite =
        previa.indice ? limitePreviaSegundos : std::numeric_limits<double>::infinity();
    if (!PreviaPedeConfirmacao(previa, limite))
        return true;
    if (TFormShowMessage::ExibeMensagem(PerguntaPrevia(previa, limite), 'Q', {0, 1}))
        return true;
    lbItensAlterados->setLinhas(RelatorioPrevia(previa));
    return false;
}
