/*
 * Converts text between Windows-1252 bytes and Unicode. Bytes below 0x80 and from 0xA0 up are
 * their own code points, and 0x80..0x9F go through kAltos, in both directions. cp1252ParaUtf8
 * encodes each byte as one to three UTF-8 bytes. utf8ParaCp1252 decodes UTF-8 and writes '?' for
 * each malformed sequence, overlong form, surrogate, value above 0x10FFFF or character with no
 * byte.
 */
#include "core/base/cp1252.h"

#include <cstdint>

namespace {

// 0x80..0x9F. The five bytes Windows leaves undefined map to the C1 control of the same
// value, so that any byte sequence survives a trip to UTF-8 and back.
constexpr char32_t kAltos[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t paraUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0)
        return kAltos[c - 0x80];
    return c;
}

void escreveUtf8(char32_t cp, std::string& saida) {
    // Three bytes at most are enough, because every value paraUnicode returns, kAltos entries
    // included, is below 0x10000.
    if (cp < 0x80) {
        saida += static_cast<char>(cp);
    } else if (cp < 0x800) {
        saida += static_cast<char>(0xC0 | (cp >> 6));
        // Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        saida += static_cast<char>(0xE0 | (cp >> 12));
        saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int paraCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    // A linear search of the 32 entries reverses kAltos, so the undefined bytes also map back from
    // their C1 controls.
    for (int i = 0; i < 32; ++i)
        if (kAltos[i] == cp)
            return 0x80 + i;
    return -1;
}

} // namespace

char32_t cp1252ParaUnicode(unsigned char byte) {
    return paraUnicode(byte);
}

int unicodeParaCp1252(char32_t caractere) {
    return paraCp1252(caractere);
}

std::string cp1252ParaUtf8(const std::string& bytes) {
    std::string saida;
    // The reserve is a guess for a few two- or three-byte characters; the string grows further if
    // needed.
    saida.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes)
        escreveUtf8(paraUnicode(static_cast<unsigned char>(c)), saida);
    return saida;
}

std::string utf8ParaCp1252(const std::string& utf8) {
    std::string saida;
    saida.reserve(utf8.size());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            saida += static_cast<char>(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t minimo = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimo = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimo = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            // Four-byte sequences decode to values of 0x10000 and above, which paraCp1252 never
            // maps, so each gives one '?'.
            extra = 3, cp = b & 0x07, minimo = 0x10000;
        } else {
            // A stray continuation byte or an invalid lead byte: one replacement each.
            saida += '?';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valido = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // The sequence fails when it is cut off by the end of the text or when a byte is not a
            // continuation byte.
            if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                valido = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        if (!valido) {
            // Resume at the byte that broke the sequence, so it is decoded on its own.
            saida += '?';
            // j is the byte that broke the sequence: E2 41 gives '?' and then 'A'.
            i = j;
            continue;
        }
        i = j;
        // minimo rejects overlong forms: C0 80 decodes to 0, below 0x80, and becomes '?'.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            saida += '?';
            continue;
        }
        const int byte = paraCp1252(cp);
        saida += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return saida;
}

std::string Cp1252(std::string_view utf8) {
    // The view is copied into a std::string for the converter.
    return utf8ParaCp1252(std::string(utf8));
}
