/*
 * Checks how listing lines are laid out on pages. A recording surface measures text by fixed
 * per-character sizes and logs the document start, each page break, the end, and each drawn piece
 * with its x,y position. Table cases go through imprimeLinhas and compare the whole log. The other
 * tests drive DispositivoLinhas directly through abre, escreve, fimDeLinha and fecha. They check
 * that wrapping takes the longest fitting prefix, that a long line needs few measurements, and
 * that abre resets the position.
 */
#include "core/listagens/linedevice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A page of 100 x 60 pixels and a font whose characters are 10 x 12 unless listed
// otherwise: a text line is 14 high, an empty one 12, tab stops fall every 80.
class SuperficieGravada : public SuperficieImpressao {
public:
    // Sizes that replace the default 10 x 12 for these characters; one test adds more, so each
    // glyph can get its own width.
    std::map<char, Medida> especiais{
        {'#', {150, 12}}, // wider than the whole page
        {'^', {10, 16}},  // taller than the rest of the font
        {'~', {10, 13}},  // taller than the font, lower than a line
    };
    // Events in the order the device calls them, which is what every test compares.
    std::vector<std::string> registro;
    // Counts calls to mede, so a test can bound how much measuring the wrapping does.
    int medicoes = 0;

    void iniciaDocumento() override { registro.push_back("inicia"); }
    void novaPagina() override { registro.push_back("pagina"); }
    void terminaDocumento() override { registro.push_back("fim"); }
    int larguraPagina() override { return 100; }
    int alturaPagina() override { return 60; }
    // The width is the sum of the glyph widths and the height is that of the tallest glyph.
    Medida mede(std::string_view texto) override {
        ++medicoes;
        Medida total;
        for (char c : texto) {
            auto it = especiais.find(c);
            const Medida m = it != especiais.end() ? it->second : Medida{10, 12};
            total.largura += m.largura;
            total.altura = std::max(total.altura, m.altura);
        }
        return total;
    }
    int alturaCaractere() override { return 12; }
    int larguraMediaCaractere() override { return 10; }
    void desenha(int x, int y, std::string_view texto) override {
        registro.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::string(texto));
    }
};

struct Caso {
    const char* nome;
    std::vector<std::string> linhas;
    std::vector<std::string> esperado;
};

const std::vector<Caso> casos = {
    {"listagem vazia dá uma página em branco", {}, {"inicia", "fim"}},
    {"linha que cabe", {"ABC"}, {"inicia", "0,0 ABC", "fim"}},
    {"linha da largura exata da página não quebra",
     {"ABCDEFGHIJ"},
     {"inicia", "0,0 ABCDEFGHIJ", "fim"}},
    {"linha mais larga que a página continua na seguinte, sem recuo",
     {"ABCDEFGHIJKLMNOPQRSTUVWXY", "Z"},
     {"inicia", "0,0 ABCDEFGHIJ", "0,14 KLMNOPQRST", "0,28 UVWXY", "pagina", "0,0 Z", "fim"}},
    {"linha vazia avança a altura do caractere e não desenha nada",
     {"", "A"},
     {"inicia", "0,12 A", "fim"}},
    {"linhas vazias só quebram a página depois do fundo",
     {"", "", "", "", "", "A"},
     {"inicia", "0,60 A", "pagina", "fim"}},
    {"página quebra quando não cabem mais duas linhas",
     {"A", "B", "C", "D"},
     {"inicia", "0,0 A", "0,14 B", "0,28 C", "pagina", "0,0 D", "fim"}},
    {"fim de linha da última linha abre uma página em branco",
     {"A", "B", "C"},
     {"inicia", "0,0 A", "0,14 B", "0,28 C", "pagina", "fim"}},
    {"altura da linha é a do trecho mais alto mais 2",
     {"A\t^", "B"},
     {"inicia", "0,0 A", "80,0 ^", "0,18 B", "fim"}},
    {"trecho mais baixo não reduz a altura da linha",
     {"^\tA", "B"},
     {"inicia", "0,0 ^", "80,0 A", "0,18 B", "fim"}},
    {"trecho só mais alto que a fonte, não que a linha, não a aumenta",
     {"A\t~", "B"},
     {"inicia", "0,0 A", "80,0 ~", "0,14 B", "fim"}},
    {"line feed termina a linha", {"AB\nCD"}, {"inicia", "0,0 AB", "0,14 CD", "fim"}},
    {"carriage return é ignorado",
     {"A\rB", "C\r\nD"},
     {"inicia", "0,0 A", "10,0 B", "0,14 C", "0,28 D", "pagina", "fim"}},
    {"form feed começa outra página no topo",
     {"AB\fCD"},
     {"inicia", "0,0 AB", "pagina", "0,0 CD", "fim"}},
    {"tab vai à próxima parada", {"A\tB", "\tC"}, {"inicia", "0,0 A", "80,0 B", "80,14 C", "fim"}},
    {"texto depois do tab quebra no limite direito",
     {"A\tBCD"},
     {"inicia", "0,0 A", "80,0 BC", "0,14 D", "fim"}},
    {"tab que passa do limite direito termina a linha",
     {"ABCDEFGH\tI"},
     {"inicia", "0,0 ABCDEFGH", "0,14 I", "fim"}},
    {"caractere mais largo que a página sai sozinho na linha",
     {"A#B"},
     {"inicia", "0,0 A", "0,14 #", "0,28 B", "pagina", "fim"}},
    {"linha só com caracteres largos demais termina", {"##"}, {"inicia", "0,0 #", "0,14 #", "fim"}},
};

TEST(DispositivoLinhas, SegueAsRegrasDaImpressao) {
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        SuperficieGravada superficie;
        imprimeLinhas(superficie, caso.linhas);
        EXPECT_EQ(superficie.registro, caso.esperado);
    }
}

// Fonts with glyphs of many widths: each piece drawn must be the longest prefix of what
// was left that fits, which is what trimming one character at a time from the end gives.
TEST(DispositivoLinhas, QuebraNoMaiorTrechoQueCabeComLargurasVariadas) {
    SuperficieGravada superficie;
    const std::string alfabeto = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Widths 1 + (i*7) % 23 give every glyph a width between 1 and 23, so pieces hold differing
    // counts of characters.
    for (std::size_t i = 0; i < alfabeto.size(); ++i)
        superficie.especiais[alfabeto[i]] = {static_cast<int>(1 + (i * 7) % 23), 12};
    std::string linha;
    for (int i = 0; i < 600; ++i)
        linha += alfabeto[(i * 13 + i / 7) % alfabeto.size()];

    DispositivoLinhas dispositivo(superficie);
    dispositivo.abre();
    dispositivo.escreve(linha);
    const std::size_t antes = superficie.registro.size();
    dispositivo.fecha();
    // fecha adds only the end event: escreve has already drawn all of the line, and with no
    // fimDeLinha no page is opened.
    ASSERT_EQ(superficie.registro.size(), antes + 1);

    std::string reconstruida;
    std::size_t usados = 0;
    for (const std::string& evento : superficie.registro) {
        if (evento == "inicia" || evento == "fim" || evento == "pagina")
            continue;
        const std::string trecho = evento.substr(evento.find(' ') + 1);
        // The line has no tabs, so every piece after a wrap starts at x 0.
        ASSERT_EQ(evento.substr(0, 2), "0,") << "cada trecho começa uma linha";
        EXPECT_LE(superficie.mede(trecho).largura, 100) << trecho;
        usados += trecho.size();
        // Adding the next character must overflow the page, which proves the piece was the longest
        // prefix that fits.
        if (usados < linha.size()) {
            EXPECT_GT(superficie.mede(trecho + linha[usados]).largura, 100) << trecho;
        }
        reconstruida += trecho;
    }
    EXPECT_EQ(reconstruida, linha);
}

// Trimming this line one character at a time would take over a million measures; a
// search over prefix widths takes a few per printed piece.
TEST(DispositivoLinhas, LinhaLongaNaoMedeCaractereACaractere) {
    SuperficieGravada superficie;
    imprimeLinhas(superficie, {std::string(5000, 'A')});
    EXPECT_LT(superficie.medicoes, 20000);
    EXPECT_EQ(superficie.registro[1], "0,0 AAAAAAAAAA");
    // 5000 characters at 10 per piece give 500 pieces. A page break comes after every three lines,
    // giving 166. The start and end events add 2.
    EXPECT_EQ(superficie.registro.size(), 2 + 500 + 500 / 3); // pieces + page breaks
}

TEST(DispositivoLinhas, PosicaoVoltaAoInicioAoAbrir) {
    SuperficieGravada superficie;
    DispositivoLinhas dispositivo(superficie);
    dispositivo.abre();
    dispositivo.escreve("AB");
    // "AB" is 2 x 10 wide, and the line is 12 + 2 high.
    EXPECT_EQ(dispositivo.x(), 20);
    EXPECT_EQ(dispositivo.alturaLinha(), 14);
    dispositivo.fimDeLinha();
    dispositivo.fecha();
    dispositivo.abre();
    // After abre, position and line height are back to zero even though the earlier document left
    // them elsewhere.
    EXPECT_EQ(dispositivo.x(), 0);
    EXPECT_EQ(dispositivo.y(), 0);
    EXPECT_EQ(dispositivo.alturaLinha(), 0);
}

} // namespace
