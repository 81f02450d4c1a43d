/*
 * Checks the text helpers against tables of inputs and expected outputs. The helpers pad and cut
 * text to a byte width on either side, turn a Brazilian-style price into SQL decimal text, and
 * round and group numbers written with a decimal comma. Others replace substrings and capitalise
 * words. Each test walks its case vector and streams the failing input into the message, so one
 * wrong case does not hide the rest. The cases pin the edges: zero and negative widths, multi-byte
 * fills, empty text, signs, exponents, unreadable numbers and accented letters.
 */
#include "core/base/formatatexto.h"
#include "core/base/formatting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Texts are Windows-1252 bytes: "\xE7" is ç, so every width below counts bytes.
namespace {

// One padding case: the text, the fill string, the target width in bytes and the exact result
// expected. The fill may be longer than one byte.
struct CasoCompleta {
    std::string texto, preenche;
    int largura;
    std::string esperado;
};

// Text longer than the width is cut to its first bytes, as the 50-byte name cut to 38 shows.
// Shorter text gets the fill on the right and is not cut afterwards. So "ab" with fill "xy" at
// width 5 ends 8 bytes long. A width of zero or below gives empty text.
TEST(CompletaDireita, PadsThenCuts) {
    const std::string nome50(50, 'N');
    const std::vector<CasoCompleta> casos{
        {"12345", " ", 9, "12345    "},
        {nome50, " ", 38, std::string(38, 'N')},
        {"A\xE7\xE3o", " ", 6, "A\xE7\xE3o  "},
        {"", " ", 3, "   "},
        {"abc", " ", 3, "abc"},
        {"abc", " ", 0, ""},
        {"abc", " ", -2, ""},
        // A longer fill is appended whole, once per missing character.
        {"ab", "xy", 5, "abxyxyxy"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CompletaDireita(c.texto, c.preenche, c.largura), c.esperado)
            << "'" << c.texto << "' width " << c.largura;
}

// The fill goes on the left and the result is then cut to its first bytes. "ab" at width 5 with
// fill "xy" misses 3 characters, so it becomes "xyxyxyab", and keeping 5 bytes leaves "xyxyx". A
// too-long number such as "12.345,6700" therefore loses its end, not its start.
TEST(CompletaEsquerda, PadsThenKeepsTheStart) {
    const std::vector<CasoCompleta> casos{
        {"5,0000", " ", 8, "  5,0000"},
        {"12.345,6700", " ", 8, "12.345,6"},
        {"1.234,5678", " ", 8, "1.234,56"},
        {"\xE9", " ", 3, "  \xE9"},
        {"abc", " ", 0, ""},
        {"abc", " ", -1, ""},
        {"ab", "xy", 5, "xyxyx"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CompletaEsquerda(c.texto, c.preenche, c.largura), c.esperado)
            << "'" << c.texto << "' width " << c.largura;
}

// Every dot is dropped and every comma becomes a dot, with no check of the result. "1.234.567,89"
// gives "1234567.89", and "1,2,3" comes out as "1.2.3".
TEST(FormataValorSQL, BrazilianPriceToSqlDecimal) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"1.234.567,89", "1234567.89"},
        {"1.234,56", "1234.56"},
        {"12,5", "12.5"},
        {"", ""},
        {"12.50", "1250"}, // a dot as decimal point is taken for grouping
        {"1,2,3", "1.2.3"},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(FormataValorSQL(texto), esperado) << texto;
}

struct CasoNumero {
    std::string texto;
    int decimais;
    std::string esperado;
};

// Rounding is half away from zero on the decimal digits as written. Thousands are grouped with
// dots, the decimal comma is kept, and missing decimals are padded with zeros. A carry can run
// through every digit: "999,995" at 2 decimals becomes "1.000,00". The 23-digit integer keeps all
// its digits. Surrounding blanks, a leading "+", a bare ",5" or "5," and an exponent in either
// case are accepted.
TEST(FormataNumero, RoundsTheWrittenDecimalValue) {
    const std::vector<CasoNumero> casos{
        {"1.234,5678", 4, "1.234,5678"},
        {"1.234,5678", 2, "1.234,57"},
        {"0,125", 2, "0,13"}, // 0.125 is not exact in binary; the text is
        {"2,675", 2, "2,68"},
        {"1,005", 2, "1,01"},
        {"1234,5", 0, "1.235"},
        {"1234,5", 2, "1.234,50"},
        {"1234,5", 3, "1.234,500"},
        {"1234,5", 4, "1.234,5000"},
        {"0", 2, "0,00"},
        {"0", 0, "0"},
        {"0,5", 2, "0,50"},
        {"0,4", 0, "0"},
        {"0,00005", 4, "0,0001"},
        {"0,00004999", 4, "0,0000"},
        {"999,995", 2, "1.000,00"},
        {"999999,5", 0, "1.000.000"},
        {"1234567", 0, "1.234.567"},
        {"123", 0, "123"},
        {"007,5", 0, "8"},
        {"-0,125", 2, "-0,13"}, // half away from zero on both sides
        {"-1.234,5", 0, "-1.235"},
        {"-0,001", 2, "0,00"}, // rounds to zero: no sign
        {"-0", 2, "0,00"},
        {"  12,5  ", 2, "12,50"},
        {"+7", 2, "7,00"},
        {",5", 2, "0,50"},
        {"5,", 2, "5,00"},
        {"1,5E3", 2, "1.500,00"},
        {"25e-3", 2, "0,03"},
        {"1E-5", 4, "0,0000"},
        {"12345678901234567890123", 0, "12.345.678.901.234.567.890.123"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormataNumero(c.texto, c.decimais), c.esperado)
            << "'" << c.texto << "' with " << c.decimais;
}

// Rejected text throws FormatoNumeroInvalido, whose message quotes the input with every dot
// removed. "1.2,3,4" is named as "12,3,4" and "." as empty quotes. Blanks inside the number, a
// lone sign and an exponent with no mantissa or no digits are refused, and so is an exponent too
// large.
TEST(FormataNumero, UnreadableTextNamesItWithoutDots) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"", ""},           {"abc", "abc"},
        {"1,2,3", "1,2,3"}, {"1.2,3,4", "12,3,4"},
        {"12a", "12a"},     {"-", "-"},
        {"E5", "E5"},       {"1E", "1E"},
        {"1 2", "1 2"},     {"R$ 10,00", "R$ 10,00"},
        {".", ""},          {"1E99999", "1E99999"},
    };
    for (const auto& [texto, semPontos] : casos) {
        // A call that returns is reported as a failure. An exception of any other type escapes the
        // loop and fails the test.
        try {
            FormataNumero(texto, 2);
            ADD_FAILURE() << "'" << texto << "' was accepted";
        } catch (const FormatoNumeroInvalido& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + semPontos + "' is not a valid floating point value");
        }
    }
}

// Matching is case-sensitive. After a replacement the search resumes where the match began: "abb"
// with "ab" to "a" becomes "ab", which matches again at the same place and leaves "a". Restarting
// from the whole text would turn "aabb" into empty text rather than "ab".
TEST(SubstituiTexto, ReplacesEveryOccurrence) {
    struct Caso {
        std::string texto, procurado, substituto, esperado;
    };
    const std::vector<Caso> casos{
        {"a\"\"\"b", "\"", "", "ab"},
        {"\"123\";\"Nome; com\"", "\"", "", "123;Nome; com"},
        {"sem aspas", "\"", "", "sem aspas"},
        {"", "\"", "", ""},
        {"Abc", "a", "", "Abc"}, // case-sensitive
        {"um-dois-tres", "-", "+", "um+dois+tres"},
        // After a replacement the same place is looked at again, not the whole text.
        {"aabb", "ab", "", "ab"},
        {"abb", "ab", "a", "a"},
        // Calls that would never end if the rule were followed literally.
        {"abc", "", "x", "abc"},
        {"aXa", "a", "ba", "baXba"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(SubstituiTexto(c.texto, c.procurado, c.substituto), c.esperado)
            << "'" << c.texto << "' '" << c.procurado << "' -> '" << c.substituto << "'";
}

// Each word's first letter is raised and the rest lowered, accented letters included only where
// the accent tables list them. Outer whitespace, including CR and LF, is trimmed, while inner runs
// of blanks stay as they are. A hyphen or apostrophe does not start a word, so "bem-vindo" keeps a
// small "v".
TEST(FormataTexto, CapitalisesEachWordWithTheAccentTables) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"  caixa  tr\xEAs ", "Caixa  Tr\xEAs"},
        {"bem-vindo", "Bem-vindo"},
        {"\xC9POCA", "\xC9poca"},
        {"\xE0vida", "\xC0vida"},
        {"\xE8ra", "\xE8ra"},   // è is outside the tables
        {"CAF\xC8", "Caf\xC8"}, // and so is È
        {"", ""},
        {"USU\xC1RIO DE TESTE", "Usu\xE1rio De Teste"},
        {"\xE7\xE3O \xF1\xD5", "\xC7\xE3o \xD1\xF5"},
        {"d'\xC1VILA", "D'\xE1vila"},
        {"ana\tmaria", "Ana\tmaria"}, // only a blank starts a word
        {"\tjo\xE3o\r\n", "jo\xE3o"}, // so a leading tab leaves the first letter small
        {"   ", ""},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(FormataTexto(texto), esperado) << texto;
}

} // namespace
