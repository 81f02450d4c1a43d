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

bool TFormPrincipal::respondePrevia(const Previa& previa) {
    // Without the index a slow run is what the offer to create it is about; that question
    // follows this one, and the same slowness is not asked about twice.
    const double limite =
        previa.indice ? limitePreviaSegundos : std::numeric_limits<double>::infinity();
    if (!PreviaPedeConfirmacao(previa, limite))
        return true;
    return TFormShowMessage::ExibeMensagem(PerguntaPrevia(previa, limite), 'Q', {0, 1});
}
