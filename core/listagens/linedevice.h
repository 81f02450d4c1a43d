#pragma once
// Listings go to paper as plain text through a line device: a writing position that
// moves over the pages of one print job, breaking a line wherever it reaches the right
// edge and a page wherever the next line would not fit. The device knows nothing of
// Qt; it draws on a surface that the window backs with a printer and tests back with a
// recorder.
#include <string>
#include <string_view>
#include <vector>

struct Medida {
    int largura = 0;
    int altura = 0;
};

// The few things the line device needs from a printer, in device pixels with the
// origin at the top-left corner of the printable area.
class SuperficieImpressao {
public:
    virtual ~SuperficieImpressao() = default;
    // Starts the job and its first page.
    virtual void iniciaDocumento() = 0;
    // Ends the current page and starts the next one.
    virtual void novaPagina() = 0;
    // Ends the current page and the job.
    virtual void terminaDocumento() = 0;
    virtual int larguraPagina() = 0;
    virtual int alturaPagina() = 0;
    // Width and height of the text as drawn in one piece. Widths must not shrink as the
    // text grows by a character: the device searches over prefix widths.
    virtual Medida mede(std::string_view texto) = 0;
    virtual int alturaCaractere() = 0;
    virtual int larguraMediaCaractere() = 0;
    // (x, y) is the top-left corner of the text, not its baseline.
    virtual void desenha(int x, int y, std::string_view texto) = 0;
};

class DispositivoLinhas {
public:
    explicit DispositivoLinhas(SuperficieImpressao& superficie) : superficie_(superficie) {}

    void abre();
    // Text with LF, CR, FF and TAB handled as a teletype would.
    void escreve(std::string_view texto);
    void fimDeLinha();
    void fecha();

    int x() const { return x_; }
    int y() const { return y_; }
    int alturaLinha() const { return alturaLinha_; }

private:
    void escreveTrecho(std::string_view texto);
    void novaPagina();
    void tabulacao();
    // How many leading characters of texto fit in the given room.
    std::size_t quantosCabem(std::string_view texto, int espaco, Medida& medida);

    SuperficieImpressao& superficie_;
    int x_ = 0;
    int y_ = 0;
    int alturaLinha_ = 0;
};

// One print job: every line written and ended, from first to last. An empty listing
// still gives a job with one blank page.
void imprimeLinhas(SuperficieImpressao& superficie, const std::vector<std::string>& linhas);
