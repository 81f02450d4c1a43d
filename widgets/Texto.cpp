#include "widgets/Texto.h"

#include "core/base/cp1252.h"

QString paraQString(const std::string& cp1252) {
    QString s;
    s.resize(static_cast<qsizetype>(cp1252.size()));
    QChar* d = s.data();
    // Every Windows-1252 character lies in the basic plane: one QChar per byte.
    for (std::size_t i = 0; i < cp1252.size(); ++i)
        d[i] =
            QChar(static_cast<char16_t>(cp1252ParaUnicode(static_cast<unsigned char>(cp1252[i]))));
    return s;
}

std::string deQString(const QString& texto) {
    std::string r;
    r.reserve(static_cast<std::size_t>(texto.size()));
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t u = texto.at(i).unicode();
        const int b = unicodeParaCp1252(u);
        // A surrogate pair is one character outside the code page: one '?', not two.
        if (QChar::isHighSurrogate(u) && i + 1 < texto.size() &&
            QChar::isLowSurrogate(texto.at(i + 1).unicode()))
            ++i;
        r.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return r;
}
