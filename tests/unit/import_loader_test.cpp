// The loader finds only the fields it reads and takes quotes out of those alone; the item
// table packs values together and sorts by integer prefixes of the key. Each is checked
// here against the plain way of doing the same thing: whole-line quote removal and split,
// one assignment at a time, and a comparison sort.
#include "core/arquivo/import.h"
#include "import_apoio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Carga {
    std::vector<Registro> registros;
    std::size_t ruins = 0;
};

// The rule line by line: the line split by CamposDaLinha, assigned in column order until a
// position is missing; a quoted field never closed makes the line bad all the same.
Carga cargaDeReferencia(TipoArquivo tipo, const std::vector<std::string>& dados) {
    ItemTable t(tipo);
    t.criar();
    Carga c;
    for (const std::string& linha : dados) {
        bool aberta = false;
        const std::vector<std::string> campos = CamposDaLinha(linha, &aberta);
        t.novoRegistro();
        bool completo = true;
        for (std::size_t k = 0; k < t.campos().size(); ++k) {
            const auto posicao = static_cast<std::size_t>(t.campos()[k].posicao);
            if (posicao >= campos.size()) {
                completo = false;
                break;
            }
            t.atribuir(static_cast<int>(k), campos[posicao]);
        }
        if (completo)
            t.gravar();
        if (!completo || aberta)
            ++c.ruins;
    }
    t.ordenar();
    c.registros = conteudo(t);
    return c;
}

Carga cargaDoArquivo(TipoArquivo tipo, const std::vector<std::string>& dados) {
    std::string texto = "CABECALHO\r\n";
    for (const std::string& linha : dados)
        texto += linha + "\r\n";
    ItemTable t(tipo);
    PreparaTabela(t);
    NullProgress progresso;
    const ResultadoCarga r = CarregaLinhas(t, LinhasArquivo(texto), progresso);
    EXPECT_EQ(r.linhasDados, dados.size());
    return {conteudo(t), r.linhasRuins};
}

void confere(TipoArquivo tipo, const std::vector<std::string>& dados, const std::string& nome) {
    const Carga esperada = cargaDeReferencia(tipo, dados);
    const Carga obtida = cargaDoArquivo(tipo, dados);
    EXPECT_EQ(obtida.ruins, esperada.ruins) << nome;
    EXPECT_EQ(obtida.registros, esperada.registros) << nome;
}

std::string campos(int quantos, const std::string& valor = "v") {
    std::string s;
    for (int i = 0; i < quantos; ++i)
        s += (i ? ";" : "") + valor + std::to_string(i);
    return s;
}

// Lines built to fall on the scan's edges: separators and quotes at 16- and 64-byte block
// boundaries, blocks with more separators than a group writes, quotes in the field the
// count depends on and past the last field read, values longer than their fields.
TEST(Carregador, TrickyLinesLoadAsTheLineByLineRuleSays) {
    const std::string longo(70, 'x');
    const std::vector<std::pair<TipoArquivo, std::vector<std::string>>> casos{
        {TipoArquivo::Medicamento,
         {
             campos(19),
             campos(18),
             campos(18) + ";",
             campos(18) + ";\"\"",
             campos(18) + ";\"\"\"x",
             campos(18) + ";\"",
             campos(19) + ";\"a;b\"",
             campos(22, "\"q\""),
             std::string(19, ';'),
             std::string(18, ';'),
             std::string(80, ';'),
             "\"\"",
             "",
             "   ",
             std::string(15, 'a') + ";" + std::string(47, 'b') + ";" + campos(17),
             std::string(15, 'a') + "\";" + std::string(46, 'b') + "\";\"" + campos(17),
             std::string(63, 'a') + ";" + campos(18),
             std::string(63, 'a') + "\"" + ";" + campos(18),
             longo + ";" + longo + ";x;" + longo + ";" + campos(15, "\"" + longo),
             "1;2;x;\"" + std::string(60, 'N') + "\";" + campos(15),
             "1;2;x;" + std::string(3, '"') + "NOME" + std::string(3, '"') + ";" + campos(15),
             "\xC1"
             "cido;2;x;\xC9TER;" +
                 campos(15),
             // Quoted fields that hold separators, before, across and past the last field
             // read, on either side of a block boundary; unclosed ones anywhere.
             "1;2;x;\"NOME; COM; PONTOS\";" + campos(15),
             std::string(60, 'a') + ";\"" + std::string(10, ';') + "\";" + campos(17),
             campos(10) + ";\"a;\"\"b\"\";c\";" + campos(8),
             campos(19) + ";\"sem fim;x",
             campos(17) + ";\"sem fim;x;y",
             "1;2;x;\"" + std::string(70, ';') + "\";" + campos(15),
             "1;2;x;\"" + std::string(70, ';') + ";" + campos(15),
             std::string(63, 'a') + ";\"b\"\"\";" + campos(17),
         }},
        {TipoArquivo::Material,
         {
             campos(13),
             campos(12),
             campos(12) + ";",
             campos(12) + ";\"\"",
             campos(12) + ";x\"",
             campos(13) + std::string(100, ';'),
             std::string(12, ';') + std::string(64, '"') + "z",
             "1;2;" + std::string(200, 'E') + ";x;" + std::string(200, 'S') + ";" + campos(8),
             "1;2;\"AGULHA 25X7; BD\";x;ESP;x;x;UN;x;x;x;x;REG;ATIVO",
             campos(12) + ";\"",
             campos(13) + ";\"",
         }},
    };
    for (const auto& [tipo, linhas] : casos)
        for (std::size_t i = 0; i < linhas.size(); ++i)
            confere(tipo, {linhas[i]}, "caso " + std::to_string(i) + ": " + linhas[i]);
}

// Random lines over the bytes that matter, of every length up to a few blocks: whatever
// they hold, both ways agree on every record and on the bad-line count.
TEST(Carregador, RandomLinesLoadAsTheLineByLineRuleSays) {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    auto sorteio = [&](std::uint64_t n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s % n;
    };
    const char alfabeto[] = {';', ';', ';', '"', 'a', 'B', '\xE9', ' ', '1'};
    for (TipoArquivo tipo : {TipoArquivo::Medicamento, TipoArquivo::Material}) {
        std::vector<std::string> linhas;
        for (int i = 0; i < 3000; ++i) {
            std::string linha(sorteio(240), ' ');
            for (char& c : linha)
                c = alfabeto[sorteio(sizeof alfabeto)];
            linhas.push_back(linha);
        }
        confere(tipo, linhas, tipo == TipoArquivo::Medicamento ? "med" : "mat");
    }
}

TEST(ItemTable, AWholeRecordAtOnceActsAsAssignmentsInColumnOrder) {
    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    t.novoRegistro();
    t.atribuir(2, "PENDENTE");
    EXPECT_EQ(t.valor(0, 2), "PENDENTE"); // readable before it is closed
    const std::array<std::string_view, 3> tres{"123456789", "", std::string_view("N\0M", 3)};
    t.acrescentar(tres); // closes the pending record, which keeps its value
    t.novoRegistro();    // nothing assigned: dropped by the next record
    t.acrescentar({});   // nothing at all: adds nothing
    const std::array<std::string_view, 1> um{"SO"};
    t.acrescentar(um);
    EXPECT_THROW(t.atribuir(0, "x"), std::logic_error);
    const std::array<std::string_view, 7> demais{};
    EXPECT_THROW(t.acrescentar(demais), std::out_of_range);
    t.ordenar();

    EXPECT_EQ(conteudo(t),
              (std::vector<Registro>{{"SO", "", "", "", "", ""},
                                     {"12345678", "", std::string("N\0M", 3), "", "", ""},
                                     {"", "", "PENDENTE", "", "", ""}}));
}

// Names that agree on their first 8 or 16 key bytes, differ only past them, in case, or
// by a byte that folds to two letters across those boundaries; many repeats.
TEST(ItemTable, OrdersLikeAComparisonSortOnTheFoldedName) {
    std::vector<std::string> nomes{"AAAAAAAA",
                                   "aaaaaaaa",
                                   "AAAAAAA",
                                   "AAAAAAAAA",
                                   "AAAAAAAAb",
                                   "AAAAAAAAB",
                                   "AAAAAAAAAAAAAAAA",
                                   "AAAAAAAAAAAAAAAAB",
                                   "AAAAAAAAAAAAAAAa",
                                   "AAAAAAAAAAAAAAAAa",
                                   "AAAAAAAAAAAAAAAAAA",
                                   std::string("AAAAAAAA\0", 9),
                                   "",
                                   "Z",
                                   "zz",
                                   "ZZZZZZZZZZZZZZZZZZ"};
    std::uint64_t s = 12345;
    const std::string letras = "aAbB";
    for (int i = 0; i < 2000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        std::string nome(6 + (s >> 60), 'A');
        for (std::size_t k = 0; k < nome.size(); ++k)
            nome[k] = letras[(s >> (2 * k + 3)) & 3];
        nomes.push_back(nome);
    }
    ItemTable t(TipoArquivo::Medicamento);
    t.criar();
    std::vector<std::pair<std::string, std::string>> esperado; // name, file position
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        const std::string posicao = std::to_string(i);
        const std::array<std::string_view, 3> v{posicao, "", nomes[i]};
        t.acrescentar(v);
        esperado.emplace_back(nomes[i], std::to_string(i));
    }
    t.ordenar();
    auto dobrado = [](std::string n) {
        for (char& c : n)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return n;
    };
    std::stable_sort(esperado.begin(), esperado.end(), [&](const auto& a, const auto& b) {
        const std::string da = dobrado(a.first), db = dobrado(b.first);
        return da != db ? da < db : a.first < b.first;
    });
    std::vector<std::pair<std::string, std::string>> obtido;
    for (std::size_t i = 0; i < t.recordCount(); ++i)
        obtido.emplace_back(t.valor(i, 2), t.valor(i, 0));
    EXPECT_EQ(obtido, esperado);

    // Æ folds to "AE" and ß to "SS", here across the 8- and 16-byte boundaries.
    ItemTable l(TipoArquivo::Material);
    l.criar();
    const std::vector<std::string> ligaduras{"AAAAAAAAF",
                                             "AAAAAAA\xC6"
                                             "B",
                                             "AAAAAAAAE",
                                             "AAAAAAAAAAAAAAA\xDF",
                                             "AAAAAAAAAAAAAAASR",
                                             "AAAAAAAAAAAAAAASSA"};
    for (const std::string& n : ligaduras) {
        const std::array<std::string_view, 3> v{"", "", n};
        l.acrescentar(v);
    }
    l.ordenar();
    std::vector<std::string> ordem;
    for (std::size_t i = 0; i < l.recordCount(); ++i)
        ordem.push_back(l.valor(i, 2));
    EXPECT_EQ(ordem, (std::vector<std::string>{"AAAAAAAAAAAAAAASR", "AAAAAAAAAAAAAAA\xDF",
                                               "AAAAAAAAAAAAAAASSA", "AAAAAAAAE",
                                               "AAAAAAA\xC6"
                                               "B",
                                               "AAAAAAAAF"}));
}

} // namespace
