// Windows-1252 conversion: any byte string survives a trip to UTF-8 and back; what comes
// out towards UTF-8 is valid UTF-8 with one character per byte; any text converted to
// Windows-1252 is stable from then on; and the one-character functions agree.
#include "core/base/cp1252.h"
#include "confere.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Decodes strict UTF-8; false on anything malformed, overlong, a surrogate or past U+10FFFF.
bool decodifica(const std::string& s, std::u32string& saida) {
    saida.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp, minimo;
        if (b < 0x80)
            extra = 0, cp = b, minimo = 0;
        else if ((b & 0xE0) == 0xC0)
            extra = 1, cp = b & 0x1F, minimo = 0x80;
        else if ((b & 0xF0) == 0xE0)
            extra = 2, cp = b & 0x0F, minimo = 0x800;
        else if ((b & 0xF8) == 0xF0)
            extra = 3, cp = b & 0x07, minimo = 0x10000;
        else
            return false;
        if (i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        saida += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string bytes(reinterpret_cast<const char*>(dados), tamanho);

    // As Windows-1252 bytes.
    const std::string utf8 = cp1252ParaUtf8(bytes);
    std::u32string caracteres;
    CONFERE(decodifica(utf8, caracteres));
    CONFERE(caracteres.size() == bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        CONFERE(caracteres[i] == cp1252ParaUnicode(b));
        CONFERE(unicodeParaCp1252(caracteres[i]) == b);
    }
    CONFERE(utf8ParaCp1252(utf8) == bytes);

    // As UTF-8 text, valid or not.
    const std::string cp = utf8ParaCp1252(bytes);
    CONFERE(cp.size() <= bytes.size());
    CONFERE(utf8ParaCp1252(cp1252ParaUtf8(cp)) == cp);
    std::u32string lidos;
    if (decodifica(bytes, lidos)) {
        // Valid text: one byte per character, '?' exactly where the character has no byte.
        CONFERE(cp.size() == lidos.size());
        bool todosTem = true;
        for (std::size_t i = 0; i < lidos.size(); ++i) {
            const int b = unicodeParaCp1252(lidos[i]);
            todosTem = todosTem && b >= 0;
            CONFERE(static_cast<unsigned char>(cp[i]) == (b >= 0 ? b : '?'));
        }
        if (todosTem)
            CONFERE(cp1252ParaUtf8(cp) == bytes);
    }

    // The one-character functions, on code points taken four bytes at a time.
    for (std::size_t i = 0; i + 4 <= tamanho; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, dados + i, 4);
        const char32_t c = static_cast<char32_t>(v % 0x110000);
        const int b = unicodeParaCp1252(c);
        CONFERE(b >= -1 && b <= 255);
        if (b >= 0)
            CONFERE(cp1252ParaUnicode(static_cast<unsigned char>(b)) == c);
    }
    return 0;
}
