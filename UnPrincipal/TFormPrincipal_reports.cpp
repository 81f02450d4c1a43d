// The "3º Passo" buttons: printing the altered listing, and the not-altered report of either
// kind, which is one procedure with the kind's query and columns.
#include "UnPrincipal/TFormPrincipal.h"
#include "UnPrincipal/clique_processar.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "core/base/cp1252.h"
#include "core/listagens/reports.h"
#include "widgets/Impressao.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"

namespace {

void relatorioNaoAlterados(TFormPrincipal& w, db::Query& consulta, TipoArquivo tipo) {
    // Built aside and put in the list box afterwards, also when the report stops half-way:
    // a query that fails leaves the previous listing as it was, a later failure leaves the
    // lines appended so far.
    std::vector<std::string> naoAlterados = w.lbItensNaoAlterados->linhas();
    try {
        MontaNaoAlterados(consulta, ParametrosRelatorio(tipo), w.lbItensAlterados->linhas(),
                          DirecaoDoIndice(w.rgTipoProcessamento->itemIndex()), naoAlterados,
                          *w.pbProgresso);
    } catch (...) {
        w.lbItensNaoAlterados->setLinhas(naoAlterados);
        throw;
    }
    w.lbItensNaoAlterados->setLinhas(naoAlterados);
    // The list box is never shown, so paper is the only way to see the listing.
    if (TFormShowMessage::ExibeMensagem(Cp1252("Imprime Itens Não Alterados?"), 'Q', {0, 1}))
        imprimeListagem(&w, w.lbItensNaoAlterados->linhas(), fonteListagem());
}

} // namespace

void TFormPrincipal::btImprimeAlteradosClick() {
    imprimeListagem(this, lbItensAlterados->linhas(), fonteListagem());
}

void TFormPrincipal::btMedNaoAlteradosClick() {
    relatorioNaoAlterados(*this, qyMedicamentos, TipoArquivo::Medicamento);
}

void TFormPrincipal::btMatNaoAlteradosClick() {
    relatorioNaoAlterados(*this, qyMateriais, TipoArquivo::Material);
}
