#pragma once
// The frame of "Processar Arquivo " in the window's own terms (its radio groups' item
// indices and the price check box), without its widgets: which branch a click runs, and the
// click run plainly when no branch is chosen. The logic below it speaks in Direcao and
// TipoArquivo.
// Failures: ExecutaProcessamento throws what ProcessaItens throws (db::SqlError).
#include "core/arquivo/itemtable.h"
#include "core/base/progress.h"
#include "core/execucao/processing.h"

#include <string>
#include <vector>

// The direction the window's rgTipoProcessamento item index stands for: 0 forward, any
// other value backward.
inline Direcao DirecaoDoIndice(int rgTipoProcessamento) {
    return rgTipoProcessamento == 0 ? Direcao::Avante : Direcao::Reverso;
}

enum class RamoProcessamento { Nenhum, Medicamento, Material };

struct DecisaoProcessamento {
    // false: nothing is cleared, sent or shown; only btImprimeAlterados appears.
    bool passaGuarda;
    RamoProcessamento ramo; // Nenhum for an rgTipo without an item selected
};

DecisaoProcessamento DecideProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor);

enum class BotaoNaoAlterados { Nenhum, Medicamentos, Materiais };

struct ResultadoExecucao {
    bool passouGuarda = false;
    // Shown after the run, beside btImprimeAlterados (which always appears).
    BotaoNaoAlterados botao = BotaoNaoAlterados::Nenhum;
    ResultadoProcessamento processamento;
};

// The whole click without its windows: guard, clearing the listing, the branch. When the
// guard passes the window shows MensagemFimProcessamento(resultado.processamento).
ResultadoExecucao ExecutaProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor,
                                       ItemTable& cdsMedicamento, ItemTable& cdsMaterial,
                                       ConsultasProcessamento& consultas,
                                       std::vector<std::string>& listagem, ProgressSink& progresso,
                                       ObservadorExecucao* observador = nullptr);
