#include "core/base/cp1252.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string todos;
    for (int c = 0; c < 256; ++c)
        todos += static_cast<char>(c);
    const std::string utf8 = cp1252ParaUtf8(todos);
    EXPECT_EQ(utf8ParaCp1252(utf8), todos);
}

TEST(Cp1252, MapsToTheWindowsCharacters) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"\x80", "\xE2\x82\xAC"},                 // €
        {"\x8A", "\xC5\xA0"},                     // Š
        {"\x93\x94", "\xE2\x80\x9C\xE2\x80\x9D"}, // curly quotes
        {"\x9F", "\xC5\xB8"},                     // Ÿ
        {"\x81", "\xC2\x81"},                     // undefined in Windows: kept as the C1 control
        {"A\xE7\xE3o", "A\xC3\xA7\xC3\xA3o"},
        {"\xFF", "\xC3\xBF"},
    };
    for (const auto& [bytes, utf8] : casos) {
        EXPECT_EQ(cp1252ParaUtf8(bytes), utf8);
        EXPECT_EQ(utf8ParaCp1252(utf8), bytes);
    }
}

TEST(Cp1252, WhatWindows1252CannotHoldBecomesAQuestionMark) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"\xE4\xB8\xAD", "?"},     // a CJK character
        {"\xF0\x9F\x98\x80", "?"}, // an emoji, four bytes, one mark
        {"\xC2\x85", "?"},         // a C1 control that 1252 gives a character to
        {"a\xC3", "a?"},           // cut sequence at the end
        {"\xC3(", "?("},           // broken sequence: the next byte stands alone
        {"\x80x", "?x"},           // stray continuation byte
        {"\xC0\xAF", "?"},         // overlong encoding of '/'
        {"\xED\xA0\x80", "?"},     // a surrogate
    };
    for (const auto& [utf8, bytes] : casos)
        EXPECT_EQ(utf8ParaCp1252(utf8), bytes);
}

// Our messages are typed in UTF-8 and must reach the logic as the bytes it has always kept:
// a compiler reading or storing literals in another character set would break every one.
TEST(Cp1252, SourceTextBecomesTheBytesTheLogicKeeps) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {Cp1252("Não foi possível"), "N\xE3o foi poss\xEDvel"},
        {Cp1252("3º passo, preço, à execução"), "3\xBA passo, pre\xE7o, \xE0 execu\xE7\xE3o"},
        {Cp1252("Itens NÂO Encontrados"), "Itens N\xC2O Encontrados"},
        {Cp1252("ASCII fica igual"), "ASCII fica igual"},
    };
    for (const auto& [texto, bytes] : casos)
        EXPECT_EQ(texto, bytes);
}

} // namespace
