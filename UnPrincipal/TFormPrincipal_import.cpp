// The "1º Passo" handlers: choosing the code table file and validating it into the grid.
// The file rules live in import.h; what is here is the order of the screen work around them.
#include "core/base/cp1252.h"
#include "UnPrincipal/TFormPrincipal.h"
#include "core/arquivo/import.h"
#include "UnShowMessage/TFormShowMessage.h"
#include "widgets/DialogoArquivo.h"
#include "widgets/FlatWidgets.h"
#include "widgets/ItemTableModel.h"
#include "widgets/ProgressoGauge.h"
#include "widgets/TFlatGauge.h"
#include "widgets/TListaLinhas.h"
#include "widgets/TRadioGroup.h"
#include "widgets/Texto.h"

#include <QFile>
#include <initializer_list>

namespace {

void mensagem(const char* utf8, char tipo) {
    TFormShowMessage::ExibeMensagem(Cp1252(utf8), tipo, {2});
}

// The edit box shows the name as the user knows it; the logic takes paths in UTF-8 on every
// system, so accented names open as typed.
std::string caminhoNoSistema(const QString& caminho) {
    return caminho.toUtf8().toStdString();
}

} // namespace

void TFormPrincipal::FlatSpeedButton1Click() {
    // Whatever comes of the dialog, nothing processed before may be processed or printed
    // again until a file is validated.
    for (QWidget* w :
         std::initializer_list<QWidget*>{rgTipoProcessamento, ckAlteraValor, btProcessaMed})
        w->hide();
    rgTipo->setEnabled(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btImprimeAlterados, btMedNaoAlterados, btMatNaoAlterados})
        w->hide();

    if (!OpenDialog1)
        OpenDialog1 = new DialogoArquivo(this);
    const std::optional<QString> escolhido = OpenDialog1->executa();
    if (!escolhido) {
        edLocalArquivoMed->clear();
        return;
    }

    edLocalArquivoMed->setText(*escolhido);
    // A file that cannot be read ends the action here, in the error box.
    const Cabecalho cabecalho = ReconheceCabecalho(LeCabecalho(caminhoNoSistema(*escolhido)));
    edMesRef->setText(paraQString(cabecalho.mesReferencia));
    btValidar->setEnabled(true);
    if (cabecalho.tipo) {
        rgTipo->setItemIndex(static_cast<int>(*cabecalho.tipo));
        return;
    }
    mensagem(mensagens::ArquivoInvalido, 'E');
    btValidar->setEnabled(false);
}

void TFormPrincipal::btValidarClick() {
    const std::string caminho = caminhoNoSistema(edLocalArquivoMed->text());
    if (!ArquivoExiste(caminho)) {
        mensagem(mensagens::ArquivoNaoEncontrado, 'E');
        return;
    }

    lbItensAlterados->limpa();

    ItemTable* tabela = nullptr;
    switch (rgTipo->itemIndex()) {
    case 0:
        tabela = &cdsMedicamento;
        break;
    case 1:
        tabela = &cdsMaterial;
        break;
    default:
        mensagem("Selecione um tipo de arquivo!", 'E');
        return;
    }

    DataSource1->setTabela(tabela);
    // Emptying resets the grid once; the load adds rows without telling it, and the ordering
    // at its end resets it once more, so a long file costs no per-row view work.
    PreparaTabela(*tabela);
    for (int c = 0; c < DataSource1->columnCount(); ++c)
        dgProdutos->setLarguraColuna(c, DataSource1->largura(c));

    // A read failure stops here: the table stays attached and empty, the gauge untouched.
    const LinhasArquivo linhas = LeArquivo(caminho);
    ProgressoGauge progresso(*pbProgresso);
    const ResultadoCarga carga = CarregaLinhas(*tabela, linhas, progresso);
    progresso.termina();

    const bool medicamento = tabela->tipo() == TipoArquivo::Medicamento;
    if (carga.valido()) {
        tabela->first();
        mensagem(mensagens::ArquivoValido, 'I');
        rgTipoProcessamento->show();
        ckAlteraValor->show();
        btProcessaMed->show();
        if (medicamento)
            btValidar->setEnabled(false);
        return;
    }
    mensagem(mensagens::LinhasRuins(tabela->tipo()),
             'E');
    rgTipoProcessamento->hide();
    ckAlteraValor->hide();
    btProcessaMed->hide();
}
