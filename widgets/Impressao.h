#pragma once
// Printing a listing on paper: the print dialog, then every line through the line
// device on the chosen printer, in the listing's own fixed-pitch font.
#include <QFont>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

// The font both listings are shown and printed in. Where "Lucida Console" is missing
// the application substitutes a monospaced family; the style hint keeps the columns
// even if nobody registered one.
QFont fonteListagem();

// The print dialog PrintDialog1, with a way for flow tests to answer it in advance.
class DialogoImpressao {
public:
    // The next print skips the dialog: confirmed, it prints to the PDF file arquivoPdf;
    // cancelled, it prints nothing. Holds for one print only.
    static void programarResposta(bool aceitar, const QString& arquivoPdf = {});
    static void descartarResposta();
    // Lets the user pick the printer and its settings; true when confirmed.
    static bool executa(QPrinter& impressora, QWidget* parent);

private:
    struct Resposta {
        bool aceitar;
        QString arquivoPdf;
    };
    static std::optional<Resposta> resposta_;
};

// One print job on an already chosen printer. Failures of the printing system throw
// std::runtime_error with the text for the error box.
void imprimeNaImpressora(QPrinter& impressora, const std::vector<std::string>& linhas,
                         const QFont& fonte);

// What the window calls: the dialog, then the job. Cancelling prints nothing and says
// nothing. linhas are Windows-1252 bytes, one listing line each.
void imprimeListagem(QWidget* parent, const std::vector<std::string>& linhas, const QFont& fonte);
