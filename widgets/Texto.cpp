#include "widgets/Texto.h"

namespace {

// 0x80-0x9F is where Windows-1252 parts from Latin-1; five of those bytes are unassigned and
// map to the C1 control of the same number, as Windows itself does.
constexpr char16_t faixa80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t paraUnicode(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F)
        return faixa80[c - 0x80];
    return c;
}

} // namespace

QString paraQString(const std::string& cp1252) {
    QString s;
    s.resize(static_cast<qsizetype>(cp1252.size()));
    QChar* d = s.data();
    for (std::size_t i = 0; i < cp1252.size(); ++i)
        d[i] = QChar(paraUnicode(static_cast<unsigned char>(cp1252[i])));
    return s;
}

std::string deQString(const QString& texto) {
    std::string r;
    r.reserve(static_cast<std::size_t>(texto.size()));
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t u = texto.at(i).unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            r.push_back(static_cast<char>(u));
            continue;
        }
        char b = '?';
        for (int k = 0; k < 32; ++k)
            if (faixa80[k] == u) {
                b = static_cast<char>(0x80 + k);
                break;
            }
        // A surrogate pair is one character outside the code page: one '?', not two.
        if (QChar::isHighSurrogate(u) && i + 1 < texto.size() &&
            QChar::isLowSurrogate(texto.at(i + 1).unicode()))
            ++i;
        r.push_back(b);
    }
    return r;
}
