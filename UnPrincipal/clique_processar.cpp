/*
 * Decides from the window's radio-group indices and price check box whether a "Processar Arquivo"
 * click runs and on which table, then runs it. DecideProcessamento is the guard.
 * ExecutaProcessamento calls it, clears the listing only once the guard passes, and hands the
 * chosen table to ProcessaItens with the direction from DirecaoDoIndice. It also records which
 * not-altered button to show.
 */
#include "UnPrincipal/clique_processar.h"

#include "core/execucao/regras.h"

DecisaoProcessamento DecideProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor) {
    DecisaoProcessamento d{true, RamoProcessamento::Nenhum};
    // The guard fails only when no direction is selected (-1) and the price box is unchecked. With
    // the box checked the run goes on without a direction, and DirecaoDoIndice(-1) gives Reverso.
    if (rgTipoProcessamento == -1 && !alteraValor) {
        d.passaGuarda = false;
        return d;
    }
    // Any other rgTipo, such as -1 with nothing selected, keeps Nenhum: the guard passes but no
    // table is processed.
    if (rgTipo == 0)
        d.ramo = RamoProcessamento::Medicamento;
    else if (rgTipo == 1)
        d.ramo = RamoProcessamento::Material;
    return d;
}

ResultadoExecucao ExecutaProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor,
                                       ItemTable& cdsMedicamento, ItemTable& cdsMaterial,
                                       ConsultasProcessamento& consultas,
                                       std::vector<std::string>& listagem, ProgressSink& progresso,
                                       ObservadorExecucao* observador) {
    ResultadoExecucao r;
    const DecisaoProcessamento d = DecideProcessamento(rgTipo, rgTipoProcessamento, alteraValor);
    if (!d.passaGuarda)
        return r;
    r.passouGuarda = true;
    // With ramo Nenhum the listing ends up empty and r.processamento keeps its default value.
    listagem.clear();
    if (d.ramo == RamoProcessamento::Medicamento) {
        r.processamento = ProcessaItens(cdsMedicamento, DirecaoDoIndice(rgTipoProcessamento),
                                        alteraValor, consultas, listagem, progresso, observador);
        r.botao = BotaoNaoAlterados::Medicamentos;
    } else if (d.ramo == RamoProcessamento::Material) {
        r.processamento = ProcessaItens(cdsMaterial, DirecaoDoIndice(rgTipoProcessamento),
                                        alteraValor, consultas, listagem, progresso, observador);
        r.botao = BotaoNaoAlterados::Materiais;
    }
    return r;
}
