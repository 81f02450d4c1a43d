/*
 * Exercises the file side of the import code: reading and recognising the header line, refusing
 * paths that are not regular files, splitting text into lines and lines into fields, and loading
 * data lines into an ItemTable. Loading reports counts of data lines and bad lines. Test files go
 * into one per-process temporary folder reached through pasta(), which is made on first use and
 * removed at program exit. Loading cases build lines with values at the field positions each kind
 * reads. The records, taken by conteudo() in table order after the sort by folded name, can then
 * be compared whole.
 */
#include "core/arquivo/import.h"
#include "import_apoio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test program writes its small files into a folder of its own, since test programs
// run in parallel.
class PastaTemporaria {
public:
    PastaTemporaria() {
        // The process id keeps the folder apart from that of other test programs running at the
        // same time.
        raiz_ = fs::temp_directory_path() / ("codrex_import_" + std::to_string(::getpid()));
        // Clears anything left behind by an earlier run that had the same process id, so no stale
        // file is read.
        fs::remove_all(raiz_);
        fs::create_directories(raiz_);
    }
    ~PastaTemporaria() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor,
        // which would end the program.
        std::error_code ignorado;
        fs::remove_all(raiz_, ignorado);
    }
    std::string escreve(const std::string& nome, const std::string& bytes) const {
        const fs::path p = raiz_ / nome;
        // The unnamed stream is destroyed at the end of this statement, so the file is written and
        // closed before its path is returned. Binary mode keeps "\r\n" and lone "\r" bytes exactly
        // as given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Only builds the path. Tests use it for files that must not exist and for folders or FIFOs
    // they create themselves.
    std::string caminho(const std::string& nome) const { return (raiz_ / nome).string(); }

private:
    fs::path raiz_;
};

const PastaTemporaria& pasta() {
    // A function-local static is built on the first call and destroyed at exit, so every test
    // shares one folder and it is removed once.
    static const PastaTemporaria p;
    return p;
}

// A header line with its reference month at 30-38 and its kind at 39-41.
std::string cabecalho(const std::string& mes, const std::string& tipo, const std::string& resto) {
    return "TABELA UNIMED DE CODIGOS  SP " + mes + tipo + resto; // 29 + 9 + 3 + ...
}

// The name is also used as the file name. A tipo of nullopt means no kind is recognised.
struct CasoCabecalho {
    const char* nome;
    std::string conteudo;
    std::string mes;
    std::optional<TipoArquivo> tipo;
};

// Recognition is by exact position on the first line only. The month is whatever stands at its
// slot, cut short when the line ends early: the 35-character "AGO/20" header yields "AGO/20". The
// kind must be exactly "Med" or "Mat" in its slot; other case, a shift by one blank, other
// letters, or a line too short give no kind. A full header on the second line is never looked at.
TEST(Cabecalho, RecognisesKindAndMonthByPosition) {
    const std::string prefixo = cabecalho("", "", "");
    // Every case's offsets depend on this prefix length, so the test stops here if cabecalho
    // changes.
    ASSERT_EQ(prefixo.size(), 29u);
    const auto Med = TipoArquivo::Medicamento;
    const auto Mat = TipoArquivo::Material;
    const std::vector<CasoCabecalho> casos{
        {"med_com_resto", cabecalho("JAN/2024 ", "Med", "; x;y\r\n1;2\r\n"), "JAN/2024 ", Med},
        {"mat_41_sem_fim", cabecalho("FEV/2024 ", "Mat", ""), "FEV/2024 ", Mat},
        {"med_lf", cabecalho("MAR/2024 ", "Med", "\n9;9;Mat\n"), "MAR/2024 ", Med},
        {"cr_lf_logo_apos", cabecalho("ABR/2024 ", "Med", "\r\n"), "ABR/2024 ", Med},
        // A lone CR does not end the header line.
        {"cr_sozinho_no_mes", cabecalho("MAI/2024\r", "Mat", "\n"), "MAI/2024\r", Mat},
        {"med_minusculo", cabecalho("JUN/2024 ", "med", ""), "JUN/2024 ", std::nullopt},
        {"med_maiusculo", cabecalho("JUN/2024 ", "MED", ""), "JUN/2024 ", std::nullopt},
        {"mat_minusculo", cabecalho("JUN/2024 ", "mat", ""), "JUN/2024 ", std::nullopt},
        {"med_deslocado", cabecalho("JUN/2024 ", " Med", ""), "JUN/2024 ", std::nullopt},
        {"outro_tipo", cabecalho("JUN/2024 ", "Mex", ""), "JUN/2024 ", std::nullopt},
        {"40_caracteres", cabecalho("JUL/2024 ", "Me", ""), "JUL/2024 ", std::nullopt},
        {"entre_30_e_38", cabecalho("AGO/20", "", "\r\n"), "AGO/20", std::nullopt},
        {"30_caracteres", cabecalho("S", "", ""), "S", std::nullopt},
        {"menos_de_30", "TABELA CURTA\r\n" + cabecalho("SET/2024 ", "Med", ""), "", std::nullopt},
        // The UTF-8 mark is three more characters at the start: all shifts right.
        {"com_bom", "\xEF\xBB\xBF" + cabecalho("OUT/2024 ", "Med", "\r\n"), "SP OUT/20",
         std::nullopt},
        {"vazio", "", "", std::nullopt},
        {"so_fim_de_linha", "\r\n" + cabecalho("NOV/2024 ", "Med", ""), "", std::nullopt},
    };
    for (const auto& c : casos) {
        const std::string caminho = pasta().escreve(std::string(c.nome) + ".csv", c.conteudo);
        // LeCabecalho takes the first line of the file and ReconheceCabecalho reads it by
        // position. A file with no line end, as in "mat_41_sem_fim", still yields its whole text
        // as the line.
        const Cabecalho h = ReconheceCabecalho(LeCabecalho(caminho));
        EXPECT_EQ(h.mesReferencia, c.mes) << c.nome;
        EXPECT_EQ(h.tipo, c.tipo) << c.nome;
    }
}

TEST(Cabecalho, LongFirstLineIsCutAtOneMebibyte) {
    // The first line is 3 MiB of filler after the header, followed by a short second line.
    const std::string longa = cabecalho("DEZ/2024 ", "Mat", std::string(3u << 20, 'x'));
    const std::string linha = LeCabecalho(pasta().escreve("longa.csv", longa + "\n1;2\n"));
    // The line is cut to exactly 1 MiB. Because the cut keeps the start, the kind at its fixed
    // position is still found.
    EXPECT_EQ(linha.size(), 1u << 20);
    EXPECT_EQ(ReconheceCabecalho(linha).tipo, TipoArquivo::Material);
}

// Both readers throw runtime_error with the same fixed prefix, the quoted path and a reason
// specific to the case: missing, a folder, or not a regular file. Only substrings are checked, so
// the wording around them is free.
TEST(Arquivo, UnreadablePathsNameThePathAndTheReason) {
    const std::string faltando = pasta().caminho("nao_existe.csv");
    const std::string umaPasta = pasta().caminho("uma_pasta");
    fs::create_directories(umaPasta);
    // Opening a FIFO waits for a writer and /dev/zero never ends: both must be refused
    // before anything is opened, or the read hangs or eats all memory.
    const std::string fifo = pasta().caminho("fila.csv");
    // mkfifo fails when the path already exists, so a FIFO left by an earlier run is removed
    // first.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Caso {
        std::string caminho, esperado;
    };
    const std::string naoRegular = "\": n\xE3o \xE9 um arquivo regular";
    const std::vector<Caso> casos{
        {faltando,
         "N\xE3o foi poss\xEDvel abrir o arquivo \"" + faltando + "\": arquivo n\xE3o encontrado"},
        {umaPasta, "o arquivo \"" + umaPasta + "\": o caminho \xE9 uma pasta"},
        {fifo, "abrir o arquivo \"" + fifo + naoRegular},
        {"/dev/zero", "abrir o arquivo \"/dev/zero" + naoRegular},
    };
    for (const auto& c : casos) {
        // The unary plus turns each captureless lambda into a plain function pointer, so both have
        // one type and fit in one initializer list.
        for (auto le : {+[](const std::string& p) { (void)LeCabecalho(p); },
                        +[](const std::string& p) { (void)LeArquivo(p); }}) {
            try {
                le(c.caminho);
                ADD_FAILURE() << c.caminho << " was read";
            } catch (const std::runtime_error& e) {
                const std::string texto = e.what();
                // The expected part may stand anywhere in the message.
                EXPECT_NE(texto.find(c.esperado), std::string::npos) << texto;
                // rfind from position 0 returns 0 only when the message starts with the prefix.
                EXPECT_EQ(texto.rfind("N\xE3o foi poss\xEDvel ", 0), 0u) << texto;
            }
        }
    }
}

TEST(Arquivo, ExistsOnlyForFiles) {
    fs::create_directories(pasta().caminho("outra_pasta"));
    // An empty regular file still counts as existing.
    EXPECT_TRUE(ArquivoExiste(pasta().escreve("existe.csv", "")));
    EXPECT_FALSE(ArquivoExiste(""));
    EXPECT_FALSE(ArquivoExiste(pasta().caminho("nao_existe.csv")));
    // A folder is not a file, so it is reported as absent.
    EXPECT_FALSE(ArquivoExiste(pasta().caminho("outra_pasta")));
}

// CRLF, LF and a lone CR each end a line. A line end at the very end adds no empty line, but each
// end after it does. "a\r\r\n" is a CR then a CRLF, giving "a" and an empty line, while "a\n\r" is
// an LF then a CR, giving the same. Empty text has no lines.
TEST(Linhas, SplitAtEveryKindOfLineEnd) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> casos{
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}},
        {"\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
    };
    for (const auto& [texto, esperado] : casos) {
        const LinhasArquivo linhas(texto);
        V obtido;
        for (std::size_t i = 0; i < linhas.size(); ++i)
            obtido.emplace_back(linhas[i]);
        // PrintToString shows CR and LF escaped, so the failing input is readable.
        EXPECT_EQ(obtido, esperado) << testing::PrintToString(texto);
    }
}

// A field that starts with a quote keeps its ";" and runs to its closing quote; quotes
// then go from every value, wherever they stood.
TEST(Campos, QuotedFieldsKeepTheirSemicolonsThenQuotesGo) {
    using V = std::vector<std::string>;
    struct Caso {
        const char* nome;
        std::string linha;
        V campos;
        bool aberta = false;
    };
    // A trailing empty field is dropped: ";" gives one empty field and "a;" only "a". A quote that
    // does not start a field protects no separator but is still removed, as "ab\"c;d\"" becomes
    // "abc" and "d". When a field is unclosed, only the fields before it are returned.
    const std::vector<Caso> casos{
        {"empty line", "", {}},
        {"blanks", "   ", {"   "}},
        {"one separator", ";", {""}},
        {"two separators", ";;", {"", ""}},
        {"empty last field", "a;", {"a"}},
        {"empty middle field", "a;;b", {"a", "", "b"}},
        {"empty last after two", "a;b;", {"a", "b"}},
        {"quoted values", "\"a\";\"b\"", {"a", "b"}},
        {"quoted semicolon", "\"a;b\";c", {"a;b", "c"}},
        {"material name", "1;2;\"AGULHA 25X7; BD\";x", {"1", "2", "AGULHA 25X7; BD", "x"}},
        {"quote not at start", "x\"\"\"y;z", {"xy", "z"}},
        {"quote inside, not at start", "ab\"c;d\";e", {"abc", "d", "e"}},
        {"blank before the quote", " \"a;b\"", {" a", "b"}},
        {"only quotes", "\"\"", {}},
        {"quoted separator alone", "\";\"", {";"}},
        {"doubled quote inside", "\"A\"\"B;C\";D", {"AB;C", "D"}},
        {"doubled quote at the end", "\"A;\"\"\";B", {"A;", "B"}},
        {"text after the closing quote", "\"A;B\"C\"D;E", {"A;BCD", "E"}},
        {"quoted empty then more", "\"\";x", {"", "x"}},
        {"unclosed", "a;\"b;c", {"a"}, true},
        {"unclosed after a doubled quote", "a;\"b\"\";c", {"a"}, true},
        {"unclosed, three quotes", "\"\"\"", {}, true},
        {"unclosed at the end", "a;b;\"", {"a", "b"}, true},
    };
    for (const Caso& c : casos) {
        // The flag starts opposite to the expected value, so the check proves CamposDaLinha sets
        // it both ways rather than leaving it unchanged.
        bool aberta = !c.aberta;
        EXPECT_EQ(CamposDaLinha(c.linha, &aberta), c.campos) << c.nome;
        EXPECT_EQ(aberta, c.aberta) << c.nome;
    }
}

// Data lines with the values at the positions each kind reads and fillers elsewhere, each
// filler named by its position.
std::string linhaComValores(const std::vector<std::string>& v, const int (&posicoes)[6], int campos,
                            const std::string& enchimento) {
    std::vector<std::string> f;
    // Each filler names its own position, so a value landing in the wrong field shows which
    // position it came from.
    for (int i = 0; i < campos; ++i)
        f.push_back(enchimento + std::to_string(i));
    // Positions at or past the field count are skipped, which builds short lines that lack the
    // later values.
    for (int k = 0; k < 6; ++k)
        if (posicoes[k] < campos)
            f[static_cast<std::size_t>(posicoes[k])] = v[static_cast<std::size_t>(k)];
    std::string linha;
    for (std::size_t i = 0; i < f.size(); ++i)
        linha += (i ? ";" : "") + f[i];
    return linha;
}

// v: CodAtual, CodAnterior, NomeComercial, Unidade, PF17+TaxaCustos, RegistroANVISA
std::string linhaMed(const std::vector<std::string>& v, int campos = 19) {
    // The highest position read is 18, so 19 fields is the shortest complete medicine line. The
    // order of v is the table's column order, not the file's.
    return linhaComValores(v, {0, 1, 3, 8, 18, 11}, campos, "f");
}

// v: CodAtual, CodAnterior, NomeComercial, Especialidade, Unidade, RegistroANVISA
std::string linhaMat(const std::vector<std::string>& v, int campos = 13) {
    // The highest position read is 12, so a material line needs 13 fields.
    return linhaComValores(v, {0, 1, 2, 4, 7, 12}, campos, "m");
}

struct CasoCarga {
    const char* nome;
    TipoArquivo tipo;
    std::string conteudo;
    std::vector<Registro> esperado; // in table order
    // Counts every line after the header, blank ones included.
    std::size_t dados;
    // Lines counted as bad. Loading is valid only when this count is zero.
    std::size_t ruins;
};

std::vector<CasoCarga> casosCarga() {
    const auto Med = TipoArquivo::Medicamento;
    const auto Mat = TipoArquivo::Material;
    const std::string hMed = cabecalho("JAN/2024 ", "Med", "") + "\r\n";
    const std::string hMat = cabecalho("JAN/2024 ", "Mat", "") + "\r\n";
    const Registro dipirona{"100", "200", "DIPIRONA", "CX", "1.234,56", "REG1"};
    const Registro bromoprida{"101", "201", "BROMOPRIDA", "AMP", "5,00", "REG2"};
    const Registro sonda{"300", "400", "SONDA", "UROLOGIA", "UN", "ANV3"};
    const Registro luva{"301", "401", "LUVA", "GERAL", "PAR", "ANV4"};

    // Each ";" becomes a closing quote, the separator and an opening quote, and the outer quotes
    // close the ends, so "a;b" turns into "\"a\";\"b\"".
    std::string citado = "\"";
    for (char ch : linhaMed(dipirona))
        citado += ch == ';' ? std::string("\";\"") : std::string(1, ch);
    citado += "\"";

    // A quoted ";" in the name belongs to the name: no field after it moves.
    std::vector<std::string> campos;
    for (int i = 0; i < 19; ++i)
        campos.push_back("f" + std::to_string(i));
    // The quoted name sits at the position read for the name. If its ";" split the field, every
    // later field would shift by one and the unit, price and registration would all change.
    campos[0] = "7", campos[1] = "8", campos[3] = "\"AAS;100MG\"";
    std::string deslocada;
    for (std::size_t i = 0; i < campos.size(); ++i)
        deslocada += (i ? ";" : "") + campos[i];

    const std::string nome50(50, 'N');
    // Every value is longer than its column. The expected results show the widths: codes keep 8
    // bytes, the medicine name 46, the unit 5, the price and registration 20, and the material
    // specialty 50.
    const Registro longo{"123456789", "987654321",          nome50,
                         "UNIDADES",  std::string(25, '9'), std::string(22, 'R')};

    // A line missing the last field read keeps the values it did get on a record and counts as
    // bad. An empty or blank line counts both as a data line and as a bad line. Lines over the
    // field count, or with a trailing separator after a complete line, are fine. Records end
    // sorted by folded name, with equal names kept in file order.
    return {
        {"aspas_em_todo_campo", Med, hMed + citado + "\r\n", {dipirona}, 1, 0},
        {"tres_aspas_seguidas",
         Med,
         hMed + linhaMed({"100", "200", "\"\"\"DIPIRONA\"\"\"", "CX", "1.234,56", "REG1"}),
         {dipirona},
         1,
         0},
        {"ponto_e_virgula_entre_aspas",
         Med,
         hMed + deslocada + "\n",
         {{"7", "8", "AAS;100MG", "f8", "f18", "f11"}},
         1,
         0},
        {"material_com_ponto_e_virgula_no_nome",
         Mat,
         hMat + "300;400;\"AGULHA 25X7; BD\";x;ESP;x;x;UN;x;x;x;x;ANV9;ATIVO\r\n",
         {{"300", "400", "AGULHA 25X7; BD", "ESP", "UN", "ANV9"}},
         1,
         0},
        {"aspas_dobradas_no_nome",
         Mat,
         hMat + "300;400;\"SONDA \"\"N\"\"; 12\";x;ESP;x;x;UN;x;x;x;x;ANV9\r\n",
         {{"300", "400", "SONDA N; 12", "ESP", "UN", "ANV9"}},
         1,
         0},
        // The line ends, for the loader, where the unclosed field begins: the name is
        // missing, the codes before it stay, and the line is bad.
        {"aspas_sem_fechar",
         Mat,
         hMat + "300;400;\"AGULHA 25X7; BD;x;ESP;x;x;UN;x;x;x;x;ANV9\r\n" + linhaMat(luva) + "\r\n",
         {{"300", "400", "", "", "", ""}, luva},
         2,
         1},
        {"aspas_sem_fechar_depois_do_ultimo_campo_lido",
         Med,
         hMed + linhaMed(dipirona) + ";\"x;y\r\n",
         {dipirona},
         1,
         1},
        {"dois_medicamentos_ordenados",
         Med,
         hMed + linhaMed(dipirona) + "\r\n" + linhaMed(bromoprida) + "\r\n",
         {bromoprida, dipirona},
         2,
         0},
        {"med_18_campos",
         Med,
         hMed + linhaMed(dipirona, 18) + "\r\n" + linhaMed(bromoprida),
         {bromoprida, {"100", "200", "DIPIRONA", "CX", "", ""}},
         2,
         1},
        {"med_18_campos_e_ponto_e_virgula",
         Med,
         hMed + linhaMed(dipirona, 18) + ";\r\n",
         {{"100", "200", "DIPIRONA", "CX", "", ""}},
         1,
         1},
        {"med_19_campos_e_ponto_e_virgula",
         Med,
         hMed + linhaMed(dipirona) + ";\r\n",
         {dipirona},
         1,
         0},
        {"med_20_campos", Med, hMed + linhaMed(dipirona, 20), {dipirona}, 1, 0},
        {"med_4_campos", Med, hMed + "1;2;3;NOME", {{"1", "2", "NOME", "", "", ""}}, 1, 1},
        {"med_3_campos", Med, hMed + "1;2;3", {{"1", "2", "", "", "", ""}}, 1, 1},
        {"mat_13_campos",
         Mat,
         hMat + linhaMat(sonda) + "\r\n" + linhaMat(luva),
         {luva, sonda},
         2,
         0},
        {"mat_12_campos",
         Mat,
         hMat + linhaMat(sonda, 12),
         {{"300", "400", "SONDA", "UROLOGIA", "UN", ""}},
         1,
         1},
        {"mat_12_campos_e_ponto_e_virgula",
         Mat,
         hMat + linhaMat(sonda, 12) + ";",
         {{"300", "400", "SONDA", "UROLOGIA", "UN", ""}},
         1,
         1},
        {"mat_13_campos_ultimo_vazio",
         Mat,
         hMat + linhaMat({"300", "400", "SONDA", "UROLOGIA", "UN", ""}),
         {{"300", "400", "SONDA", "UROLOGIA", "UN", ""}},
         1,
         1},
        {"linha_vazia_no_meio",
         Med,
         hMed + linhaMed(dipirona) + "\r\n\r\n" + linhaMed(bromoprida) + "\r\n",
         {bromoprida, dipirona},
         3,
         1},
        {"linha_vazia_no_fim", Med, hMed + linhaMed(dipirona) + "\r\n\r\n", {dipirona}, 2, 1},
        {"linha_vazia_logo_apos_cabecalho",
         Med,
         hMed + "\n" + linhaMed(dipirona),
         {dipirona},
         2,
         1},
        // A blank line has one field, so its first value is kept on a partial record.
        {"linha_em_branco",
         Med,
         hMed + "   \r\n" + linhaMed(dipirona),
         {{"   ", "", "", "", "", ""}, dipirona},
         2,
         1},
        {"cr_sozinho",
         Med,
         hMed + linhaMed(dipirona) + "\r" + linhaMed(bromoprida) + "\r",
         {bromoprida, dipirona},
         2,
         0},
        {"lf_sozinho",
         Mat,
         hMat + linhaMat(sonda) + "\n" + linhaMat(luva) + "\n",
         {luva, sonda},
         2,
         0},
        {"valores_longos_cortados",
         Med,
         hMed + linhaMed(longo),
         {{"12345678", "98765432", std::string(46, 'N'), "UNIDA", std::string(20, '9'),
           std::string(20, 'R')}},
         1,
         0},
        {"valores_longos_material",
         Mat,
         hMat + linhaMat({"1", "2", nome50, std::string(60, 'E'), "UNIDADES", "R"}),
         {{"1", "2", std::string(46, 'N'), std::string(50, 'E'), "UNIDA", "R"}},
         1,
         0},
        // The last field read is the line's last: it must hold something, the others need not.
        {"campos_vazios",
         Med,
         hMed + linhaMed({"", "", "", "", "0", ""}),
         {{"", "", "", "", "0", ""}},
         1,
         0},
        {"nomes_iguais_em_ordem_de_arquivo",
         Med,
         hMed + linhaMed({"1", "1", "ZINCO", "", "1", ""}) + "\n" +
             linhaMed({"2", "2", "BROMOPRIDA", "", "1", ""}) + "\n" +
             linhaMed({"3", "3", "BROMOPRIDA", "", "1", ""}) + "\n" +
             linhaMed({"4", "4", "ACIDO", "", "1", ""}) + "\n" +
             linhaMed({"5", "5", "BROMOPRIDA", "", "1", ""}) + "\n",
         {{"4", "4", "ACIDO", "", "1", ""},
          {"2", "2", "BROMOPRIDA", "", "1", ""},
          {"3", "3", "BROMOPRIDA", "", "1", ""},
          {"5", "5", "BROMOPRIDA", "", "1", ""},
          {"1", "1", "ZINCO", "", "1", ""}},
         5,
         0},
        // Case and accents keep a name with its letter; equal folds go by their bytes.
        {"ordem_ignora_acento_e_caixa",
         Mat,
         hMat + linhaMat({"1", "", "bromoprida", "", "", "R"}) + "\n" +
             linhaMat({"2", "",
                       "\xC1"
                       "cido f\xF3lico",
                       "", "", "R"}) +
             "\n" + linhaMat({"3", "", "Zinco", "", "", "R"}) + "\n" +
             linhaMat({"4", "", "\xC9ter", "", "", "R"}) + "\n" +
             linhaMat({"5", "", "acido folico", "", "", "R"}) + "\n" +
             linhaMat({"6", "", "ampola", "", "", "R"}) + "\n" +
             linhaMat({"7", "", "ACIDO FOLICO", "", "", "R"}) + "\n" +
             linhaMat({"8", "",
                       "\xC7"
                       "anfora",
                       "", "", "R"}) +
             "\n" + linhaMat({"9", "", "cal", "", "", "R"}) + "\n",
         {{"7", "", "ACIDO FOLICO", "", "", "R"},
          {"5", "", "acido folico", "", "", "R"},
          {"2", "",
           "\xC1"
           "cido f\xF3lico",
           "", "", "R"},
          {"6", "", "ampola", "", "", "R"},
          {"1", "", "bromoprida", "", "", "R"},
          {"9", "", "cal", "", "", "R"},
          {"8", "",
           "\xC7"
           "anfora",
           "", "", "R"},
          {"4", "", "\xC9ter", "", "", "R"},
          {"3", "", "Zinco", "", "", "R"}},
         9,
         0},
        {"so_cabecalho", Med, hMed, {}, 0, 0},
        {"so_cabecalho_sem_fim_de_linha", Mat, cabecalho("JAN/2024 ", "Mat", ""), {}, 0, 0},
        {"arquivo_vazio", Med, "", {}, 0, 0},
        // The header line is skipped unread, whatever kind it names.
        {"cabecalho_de_outro_tipo", Med, hMat + linhaMed(dipirona), {dipirona}, 1, 0},
    };
}

TEST(Carga, LoadsEveryDataLineByTheRules) {
    for (const auto& c : casosCarga()) {
        ItemTable tabela(c.tipo);
        // A table that held an earlier file is emptied first.
        tabela.criar();
        // The stale record goes through the full record sequence and sort, so it is a real earlier
        // load that ValidaArquivo must clear.
        tabela.novoRegistro();
        tabela.atribuir(0, "VELHO");
        tabela.gravar();
        tabela.ordenar();

        NullProgress progresso;
        const std::string caminho = pasta().escreve(std::string(c.nome) + ".csv", c.conteudo);
        // Reads the file at the path, skips the header and loads every following line into the
        // table.
        const ResultadoCarga r = ValidaArquivo(tabela, caminho, progresso);
        EXPECT_EQ(conteudo(tabela), c.esperado) << c.nome;
        EXPECT_EQ(r.linhasDados, c.dados) << c.nome;
        EXPECT_EQ(r.linhasRuins, c.ruins) << c.nome;
        // Validity follows the bad-line count alone, whatever the number of records.
        EXPECT_EQ(r.valido(), c.ruins == 0) << c.nome;
    }
}

// Records each call as "p" or "m" followed by its value, in call order. progress() returns the
// last value set, or -1 before any.
class ProgressoGravado : public ProgressSink {
public:
    std::vector<std::string> chamadas;
    void setProgress(int v) override {
        valor_ = v;
        chamadas.push_back("p" + std::to_string(v));
    }
    void setMaximum(int v) override { chamadas.push_back("m" + std::to_string(v)); }
    int progress() const override { return valor_; }

private:
    int valor_ = -1;
};

TEST(Carga, ProgressCountsTheHeaderInTheMaximumButStepsOnlyDataLines) {
    ItemTable tabela(TipoArquivo::Material);
    PreparaTabela(tabela);
    ProgressoGravado progresso;
    // Four lines: the header, the short "1;2", an empty line and one complete material line. The
    // two first data lines are bad.
    const LinhasArquivo linhas(cabecalho("JAN/2024 ", "Mat", "\n") + "1;2\n\n" +
                               linhaMat({"1", "2", "N", "E", "U", "R"}) + "\n");
    const ResultadoCarga r = CarregaLinhas(tabela, linhas, progresso);
    // Progress is set to 0 before the maximum, and the maximum of 4 includes the header. Each data
    // line then steps it once, to 1, 2 and 3.
    EXPECT_EQ(progresso.chamadas, (std::vector<std::string>{"p0", "m4", "p1", "p2", "p3"}));
    EXPECT_EQ(r.linhasDados, 3u);
    EXPECT_EQ(r.linhasRuins, 2u);
}

TEST(Carga, AFileThatCannotBeReadLeavesTheTableEmptied) {
    ItemTable tabela(TipoArquivo::Medicamento);
    NullProgress progresso;
    const std::string bom = pasta().escreve(
        "bom.csv", cabecalho("JAN/2024 ", "Med", "\n") + linhaMed({"1", "2", "N", "U", "P", "R"}));
    // A successful load first, so the table holds one record before the failing call.
    ValidaArquivo(tabela, bom, progresso);
    ASSERT_EQ(tabela.recordCount(), 1u);

    // Reading a missing file throws. The checks after it show the table ends created and empty,
    // not holding the earlier file's record.
    EXPECT_THROW(ValidaArquivo(tabela, pasta().caminho("sumiu.csv"), progresso),
                 std::runtime_error);
    EXPECT_TRUE(tabela.criada());
    EXPECT_EQ(tabela.recordCount(), 0u);
}

} // namespace
