/*
 * Formats a name: ASCII letters are lowered, and the first byte of each word is raised, with
 * accented letters moved between the paired tables. Bytes up to 32 are then trimmed from both
 * ends. A word starts only at the beginning or after a plain space.
 */
#include "core/base/formatatexto.h"

namespace {

// The fifteen accented letters that change case; the others (è, ä, ý...) keep theirs,
// because the names stored by the billing system were written that way.
constexpr unsigned char kMinusculas[] = {224, 225, 226, 227, 231, 233, 234, 237,
                                         241, 243, 244, 245, 250, 251, 252};
constexpr unsigned char kMaiusculas[] = {192, 193, 194, 195, 199, 201, 202, 205,
                                         209, 211, 212, 213, 218, 219, 220};

// Position i in de maps to position i in para. Bytes not listed come back unchanged.
unsigned char troca(unsigned char c, const unsigned char (&de)[15],
                    const unsigned char (&para)[15]) {
    for (int i = 0; i < 15; ++i)
        if (de[i] == c)
            return para[i];
    return c;
}

} // namespace

std::string FormataTexto(const std::string& texto) {
    std::string r;
    r.reserve(texto.size());
    bool inicio = true;
    for (char ch : texto) {
        auto c = static_cast<unsigned char>(ch);
        // Lowering first lets the start branch raise only the first letter: "jOSE da SILVA" gives
        // "Jose Da Silva".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (inicio) {
            c = troca(c, kMinusculas, kMaiusculas);
            if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
        } else {
            c = troca(c, kMaiusculas, kMinusculas);
        }
        r += static_cast<char>(c);
        // Only ' ' starts a word; a tab or hyphen does not. So "\tANA" becomes "\tana", and then
        // "ana" after trimming.
        inicio = c == ' ';
    }
    std::size_t i = 0;
    std::size_t fim = r.size();
    while (i < fim && static_cast<unsigned char>(r[i]) <= 32)
        ++i;
    while (fim > i && static_cast<unsigned char>(r[fim - 1]) <= 32)
        --fim;
    return r.substr(i, fim - i);
}
