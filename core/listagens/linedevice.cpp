#include "core/listagens/linedevice.h"

void DispositivoLinhas::abre() {
    x_ = 0;
    y_ = 0;
    alturaLinha_ = 0;
    superficie_.iniciaDocumento();
}

void DispositivoLinhas::fecha() {
    superficie_.terminaDocumento();
}

void DispositivoLinhas::escreve(std::string_view texto) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c != '\n' && c != '\r' && c != '\f' && c != '\t')
            continue;
        escreveTrecho(texto.substr(inicio, i - inicio));
        inicio = i + 1;
        switch (c) {
        case '\n':
            fimDeLinha();
            break;
        case '\f':
            novaPagina();
            break;
        case '\t':
            tabulacao();
            break;
        default: // a carriage return: the line feed that follows it ends the line
            break;
        }
    }
    escreveTrecho(texto.substr(inicio));
}

void DispositivoLinhas::escreveTrecho(std::string_view texto) {
    while (!texto.empty()) {
        Medida medida;
        std::size_t cabem = quantosCabem(texto, superficie_.larguraPagina() - x_, medida);
        // A character wider than the whole page never fits; breaking before it would
        // start the same text again on the next line, forever. At the start of a line
        // it is drawn anyway and the printer clips it.
        if (cabem == 0 && x_ == 0) {
            cabem = 1;
            medida = superficie_.mede(texto.substr(0, 1));
        }
        if (cabem > 0) {
            if (medida.altura > alturaLinha_)
                alturaLinha_ = medida.altura + 2;
            superficie_.desenha(x_, y_, texto.substr(0, cabem));
        }
        texto.remove_prefix(cabem);
        if (!texto.empty())
            fimDeLinha();
        else
            x_ += medida.largura;
    }
}

std::size_t DispositivoLinhas::quantosCabem(std::string_view texto, int espaco, Medida& medida) {
    // Most lines fit whole: one measure settles them.
    medida = superficie_.mede(texto);
    if (medida.largura <= espaco)
        return texto.size();
    // Otherwise the longest prefix that fits, which is where dropping one character at a
    // time from the end would stop, found in a logarithmic number of measures.
    std::size_t cabe = 0;               // a prefix known to fit (the empty one always does)
    std::size_t naoCabe = texto.size(); // a prefix known not to fit
    Medida medidaCabe;
    while (naoCabe - cabe > 1) {
        const std::size_t meio = cabe + (naoCabe - cabe) / 2;
        const Medida m = superficie_.mede(texto.substr(0, meio));
        if (m.largura <= espaco) {
            cabe = meio;
            medidaCabe = m;
        } else {
            naoCabe = meio;
        }
    }
    medida = medidaCabe;
    return cabe;
}

void DispositivoLinhas::fimDeLinha() {
    x_ = 0;
    y_ += alturaLinha_ > 0 ? alturaLinha_ : superficie_.alturaCaractere();
    if (y_ > superficie_.alturaPagina() - 2 * alturaLinha_)
        novaPagina();
    alturaLinha_ = 0;
}

void DispositivoLinhas::novaPagina() {
    x_ = 0;
    y_ = 0;
    superficie_.novaPagina();
}

void DispositivoLinhas::tabulacao() {
    // A font without a usable average width would otherwise divide by zero.
    int parada = 8 * superficie_.larguraMediaCaractere();
    if (parada < 1)
        parada = 1;
    x_ = (x_ / parada + 1) * parada;
    if (x_ > superficie_.larguraPagina())
        fimDeLinha();
}

void imprimeLinhas(SuperficieImpressao& superficie, const std::vector<std::string>& linhas) {
    DispositivoLinhas dispositivo(superficie);
    dispositivo.abre();
    for (const std::string& linha : linhas) {
        dispositivo.escreve(linha);
        dispositivo.fimDeLinha();
    }
    dispositivo.fecha();
}
