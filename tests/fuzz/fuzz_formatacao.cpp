// The listing and value helpers: padding gives the width and keeps what it should, and
// padding again changes nothing; a formatted number formats to itself; the SQL value and the
// replacement follow their plain rules, and both replacement functions agree.
#include "core/base/formatting.h"
#include "confere.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

// The rule as written: at each position, a match is replaced and the same position looked
// at again; otherwise move on. A replacement holding the searched text would loop forever
// there, so such a match is stepped past instead.
std::string substituiSimples(std::string t, const std::string& p, const std::string& s) {
    if (p.empty())
        return t;
    const bool passa = s.find(p) != std::string::npos;
    for (std::size_t i = 0; i < t.size();) {
        if (t.compare(i, p.size(), p) == 0) {
            t = t.substr(0, i) + s + t.substr(i + p.size());
            if (passa)
                i += s.size();
        } else {
            ++i;
        }
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    FuzzedDataProvider fdp(dados, tamanho);
    const int largura = fdp.ConsumeIntegralInRange<int>(-2, 300);
    const int decimais = fdp.ConsumeIntegralInRange<int>(0, 4);
    const std::string preenche = fdp.ConsumeRandomLengthString(8);
    const std::string procurado = fdp.ConsumeRandomLengthString(4);
    const std::string substituto = fdp.ConsumeRandomLengthString(4);
    const std::string texto = fdp.ConsumeRemainingBytesAsString();

    // Padding, by its rule: n = width - length copies of the fill (none when n <= 0); on
    // the right after the text's first width characters, on the left before the text and
    // then cut to width. With a one-character fill the result is exactly the width wide, and
    // padding it again changes nothing.
    if (largura <= 0) {
        CONFERE(CompletaDireita(texto, preenche, largura).empty());
        CONFERE(CompletaEsquerda(texto, preenche, largura).empty());
    } else {
        const auto w = static_cast<std::size_t>(largura);
        std::string enchimento;
        for (std::size_t i = texto.size(); i < w; ++i)
            enchimento += preenche;
        const std::string direita = CompletaDireita(texto, preenche, largura);
        const std::string esquerda = CompletaEsquerda(texto, preenche, largura);
        CONFERE(direita == texto.substr(0, w) + enchimento);
        CONFERE(esquerda == (enchimento + texto).substr(0, w));
        if (preenche.size() == 1) {
            CONFERE(direita.size() == w && esquerda.size() == w);
            CONFERE(CompletaDireita(direita, preenche, largura) == direita);
            CONFERE(CompletaEsquerda(esquerda, preenche, largura) == esquerda);
        }
    }

    // The SQL value: every "." out, then "," becomes ".".
    std::string sql;
    for (char c : texto)
        if (c != '.')
            sql += c == ',' ? '.' : c;
    CONFERE(FormataValorSQL(texto) == sql);

    // A number formatted once formats to the same text: grouped by ".", the decimals after
    // ",", nothing a second reading could take differently.
    std::string numero;
    bool lido = true;
    try {
        numero = FormataNumero(texto, decimais);
    } catch (const FormatoNumeroInvalido&) {
        lido = false;
    }
    if (lido) {
        CONFERE(FormataNumero(numero, decimais) == numero);
        const std::size_t virgula = numero.find(',');
        if (decimais == 0)
            CONFERE(virgula == std::string::npos);
        else
            CONFERE(virgula != std::string::npos &&
                    numero.size() - virgula - 1 == static_cast<std::size_t>(decimais));
    }

    // Replacement, both ways of calling it.
    const std::string esperado = substituiSimples(texto, procurado, substituto);
    CONFERE(SubstituiTexto(texto, procurado, substituto) == esperado);
    std::string saida = "left over";
    SubstituiTexto(texto, procurado, substituto, saida);
    CONFERE(saida == esperado);
    return 0;
}
