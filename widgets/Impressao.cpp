#include "widgets/Impressao.h"

#include "core/base/cp1252.h"
#include "core/listagens/linedevice.h"
#include "widgets/Texto.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <stdexcept>

namespace {

// The printer as the line device sees it: device pixels at the printer's resolution,
// origin at the top-left corner of the printable area, which is where QPainter puts it
// on a QPrinter that is not in full-page mode.
class SuperficieImpressora : public SuperficieImpressao {
public:
    SuperficieImpressora(QPrinter& impressora, const QFont& fonte)
        : impressora_(impressora), fonte_(fonte, &impressora), metricas_(fonte_, &impressora) {}

    void iniciaDocumento() override {
        if (!pintor_.begin(&impressora_))
            throw std::runtime_error(falha("iniciar"));
        pintor_.setFont(fonte_);
        // The listing's text colour is the window's; paper is white whatever the theme.
        pintor_.setPen(Qt::black);
    }
    void novaPagina() override {
        if (!impressora_.newPage())
            throw std::runtime_error(falha("continuar"));
    }
    void terminaDocumento() override {
        if (!pintor_.end())
            throw std::runtime_error(falha("concluir"));
    }
    int larguraPagina() override { return impressora_.width(); }
    int alturaPagina() override { return impressora_.height(); }
    Medida mede(std::string_view texto) override {
        if (texto.empty())
            return {};
        return {metricas_.horizontalAdvance(paraQString(std::string(texto))), metricas_.height()};
    }
    int alturaCaractere() override { return metricas_.height(); }
    int larguraMediaCaractere() override { return metricas_.averageCharWidth(); }
    void desenha(int x, int y, std::string_view texto) override {
        // The device places text by its top edge; QPainter by its baseline.
        pintor_.drawText(x, y + metricas_.ascent(), paraQString(std::string(texto)));
    }

private:
    std::string falha(const char* acao) const {
        const QString destino = impressora_.outputFileName().isEmpty()
                                    ? impressora_.printerName()
                                    : impressora_.outputFileName();
        // The error box reads what() as Windows-1252, like every other message.
        return Cp1252("Não foi possível ") + std::string(acao) + Cp1252(" a impressão em \"") +
               deQString(destino) + "\".";
    }

    QPrinter& impressora_;
    QFont fonte_;
    QFontMetrics metricas_;
    QPainter pintor_;
};

} // namespace

QFont fonteListagem() {
    QFont fonte(QStringLiteral("Lucida Console"));
    fonte.setPointSize(8);
    fonte.setStyleHint(QFont::TypeWriter);
    fonte.setFixedPitch(true);
    return fonte;
}

std::optional<DialogoImpressao::Resposta> DialogoImpressao::resposta_;

void DialogoImpressao::programarResposta(bool aceitar, const QString& arquivoPdf) {
    resposta_ = Resposta{aceitar, arquivoPdf};
}

void DialogoImpressao::descartarResposta() {
    resposta_.reset();
}

bool DialogoImpressao::executa(QPrinter& impressora, QWidget* parent) {
    if (resposta_) {
        const Resposta resposta = *resposta_;
        resposta_.reset();
        if (resposta.aceitar) {
            impressora.setOutputFormat(QPrinter::PdfFormat);
            impressora.setOutputFileName(resposta.arquivoPdf);
        }
        return resposta.aceitar;
    }
    QPrintDialog dialogo(&impressora, parent);
    dialogo.setObjectName(QStringLiteral("PrintDialog1"));
    // A listing always prints whole: a page range would be accepted and then ignored.
    dialogo.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialogo.exec() == QDialog::Accepted;
}

void imprimeNaImpressora(QPrinter& impressora, const std::vector<std::string>& linhas,
                         const QFont& fonte) {
    SuperficieImpressora superficie(impressora, fonte);
    imprimeLinhas(superficie, linhas);
}

void imprimeListagem(QWidget* parent, const std::vector<std::string>& linhas, const QFont& fonte) {
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setDocName(QString());
    if (!DialogoImpressao::executa(impressora, parent))
        return;
    imprimeNaImpressora(impressora, linhas, fonte);
}
