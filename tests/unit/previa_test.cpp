// The preview against the real server: for each fixture, the listing it predicts must be the
// listing the real run prints right afterwards, byte for byte, its counts the rows the run
// rewrote, and its findings exactly those the fixture shows. The preview itself must leave
// every table as it was and send nothing but SELECTs.
#include "core/execucao/previa.h"
#include "core/execucao/processing.h"

#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using Linhas = std::vector<std::string>;
using testitens::Item;
using testitens::tabela;

const char* const kBanco = "codrex_previa_test";

Item med(std::string atual, std::string anterior, std::string nome, std::string preco = "1,00",
         std::string registro = "R1") {
    return testitens::medicamento(atual, anterior, nome, preco, registro);
}

Item mat(std::string atual, std::string anterior, std::string nome) {
    return testitens::material(atual, anterior, nome, "R1");
}

// Rows each committed code update rewrote, by the item's position.
class Contagens : public ObservadorExecucao {
public:
    void trocaEfetivada(const ItemExecucao& i, unsigned long long n, const std::string&) override {
        linhas[i.indice] = n;
    }
    std::map<std::size_t, unsigned long long> linhas;
};

// Insurers 1 and 2 are Unimed, 3 is not. Catalogue: 10 and 11 named, 12 without a name;
// price rows may point at 99, which has no catalogue row.
const std::string kBase = "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENunimed) VALUES "
                          "(1, 'UNIMED A', 'S'), (2, 'UNIMED B', 'S'), (3, 'OUTRO', 'N');"
                          "INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES "
                          "(10, 'DIPIRONA'), (11, 'AMOXICILINA'), (12, NULL);"
                          "INSERT INTO materiais (MATERIcodigo, MATERInome) VALUES "
                          "(20, 'SERINGA'), (21, 'LUVA'), (22, NULL)";

// "key,medicine,insurer,code,price" rows of valoresmedicamentos.
std::string precos(const std::vector<std::string>& linhas) {
    std::string s = "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
                    "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES ";
    for (std::size_t i = 0; i < linhas.size(); ++i)
        s += (i ? ", (" : "(") + linhas[i] + ")";
    return s;
}

struct Caso {
    const char* nome;
    std::string fixture; // statements after kBase
    TipoArquivo tipo;
    std::vector<Item> itens;
    int direcao;
    bool preco;
    Linhas achados; // LinhaAchado of every finding, any order
    bool mudaSentido = false;
    std::optional<OrdemBusca> ordem = std::nullopt;
    bool demo = false; // on the demo database instead of kBase
};

const TipoArquivo MED = TipoArquivo::Medicamento, MAT = TipoArquivo::Material;

// Rows of one code at two Unimed insurers whose key order and insurer order disagree: the
// listing shows whichever the server returns first.
const std::string kDoisNoCem = precos({"1,10,2,'100',5.00", "2,11,1,'100',7.00"});

std::vector<Caso> casos() {
    std::vector<Caso> c;
    c.push_back({"clean",
                 precos({"1,10,1,'100',5.00", "2,11,2,'300',6.00"}),
                 MED,
                 {med("200", "100", "ALFA"), med("400", "300", "BETA")},
                 0,
                 true,
                 {}});
    c.push_back({"shared_old_code",
                 kDoisNoCem,
                 MED,
                 {med("200", "100", "ALFA", "3,00"), med("300", "100", "BETA")},
                 0,
                 true,
                 {"shared-old-code 100>200 100>300"}});
    // ALFA moves its row onto 200 with a new price; BETA's look-up then reads that row first
    // (insurer 1) with the price ALFA wrote.
    c.push_back({"chain_earlier_item_first",
                 precos({"1,10,1,'100',1.00", "2,11,2,'200',2.00"}),
                 MED,
                 {med("200", "100", "ALFA", "9,99"), med("300", "200", "BETA", "8,88")},
                 0,
                 true,
                 {"chain 100>200 200>300", "new-code-in-use 100>200"},
                 true});
    c.push_back({"chain_later_item_first",
                 precos({"1,10,1,'100',1.00", "2,11,2,'200',2.00"}),
                 MED,
                 {med("200", "100", "BETA", "9,99"), med("300", "200", "ALFA", "8,88")},
                 0,
                 true,
                 {"chain 100>200 200>300", "new-code-in-use 100>200"},
                 true});
    c.push_back({"cycle",
                 precos({"1,10,2,'100',1.00", "2,11,1,'200',2.00"}),
                 MED,
                 {med("200", "100", "ALFA", "3,00"), med("100", "200", "BETA", "4,00")},
                 0,
                 true,
                 {"cycle 100>200 200>100", "new-code-in-use 100>200", "new-code-in-use 200>100"},
                 true});
    c.push_back({"backward_without_price",
                 kDoisNoCem + ";" + precos({"3,10,1,'300',4.00"}),
                 MED,
                 {med("100", "900", "ALFA"), med("300", "800", "BETA")},
                 1,
                 false,
                 {}});
    c.push_back({"materials",
                 "INSERT INTO valoresmateriais (VALMATcodigo, MATERIcodigo, CONVENcodigo, "
                 "VALMATcodigoitemconvenio) VALUES (1, 20, 2, '100'), (2, 22, 1, '100'), "
                 "(3, 21, 1, '500'), (4, 21, 3, '600')",
                 MAT,
                 {mat("200", "100", "ALFA"), mat("300", "100", "BETA"), mat("700", "600", "GAMA"),
                  mat("800", "500", "DELTA")},
                 0,
                 true,
                 {"shared-old-code 100>200 100>300"}});
    c.push_back({"null_names_and_prices",
                 precos({"1,12,1,'100',NULL", "2,10,2,'300',NULL"}),
                 MED,
                 {med("200", "100", "ALFA"), med("400", "300", "BETA")},
                 0,
                 false,
                 {}});
    // Insurer 3 is not Unimed: its rows under 100 and 200 are neither read nor moved, and 200
    // is not "in use".
    c.push_back({"non_unimed_rows",
                 precos({"1,11,3,'100',9.00", "2,10,1,'100',5.00", "3,10,3,'200',9.00",
                         "4,11,3,'500',1.00"}),
                 MED,
                 {med("200", "100", "ALFA"), med("600", "500", "BETA")},
                 0,
                 true,
                 {}});
    // Under 100 the row without a catalogue row comes first and is skipped by the look-up
    // but moved by the update (two rows); under 500 there is no other row: a miss.
    c.push_back({"rows_without_catalogue",
                 precos({"1,99,1,'100',1.00", "2,10,2,'100',2.00", "3,99,1,'500',3.00"}) + ";" +
                     precos({"4,11,1,'200',4.00"}),
                 MED,
                 {med("200", "100", "ALFA"), med("300", "200", "BETA"), med("600", "500", "GAMA")},
                 0,
                 false,
                 {"chain 100>200 200>300", "new-code-in-use 100>200"},
                 true});
    // The server takes a blank code for an empty one: both would reach the row without a
    // code, and neither is sent.
    c.push_back({"look_up_miss_and_empty_code",
                 precos({"1,10,1,'',1.00", "2,10,1,'100',2.00"}),
                 MED,
                 {med("200", "777", "ALFA"), med("300", "", "BETA"), med("400", "100", "GAMA"),
                  med("500", "  ", "DELTA")},
                 0,
                 true,
                 {"empty-code >300", "empty-code   >500"}});
    // 1,235 is kept as 1.24 and read back so by the chained item.
    c.push_back({"price_rounded_by_its_column",
                 precos({"1,10,1,'100',1.00", "2,11,2,'200',2.00"}),
                 MED,
                 {med("200", "100", "ALFA", "1,235"), med("300", "200", "BETA", "12,5")},
                 0,
                 true,
                 {"chain 100>200 200>300", "new-code-in-use 100>200"},
                 true});
    // Columns narrower than the file's values: the registration update fails (the code update
    // still goes), the price and the code updates fail and are not listed.
    c.push_back({"too_long",
                 "ALTER TABLE bras_medicamentos MODIFY medi_registroanvisa VARCHAR(5);"
                 "ALTER TABLE valoresmedicamentos MODIFY VALMEDvalor DECIMAL(5,2), MODIFY "
                 "VALMEDcodigoitemconvenio VARCHAR(5);" +
                     precos({"1,10,1,'100',1.00", "2,11,1,'300',2.00", "3,10,2,'500',3.00"}),
                 MED,
                 {med("200", "100", "ALFA", "1,00", "1234567"),
                  med("400", "300", "BETA", "1.234,00"), med("123456", "500", "GAMA", "1,00")},
                 0,
                 true,
                 {"too-long 100>200 bras_medicamentos.medi_registroanvisa 5",
                  "too-long 300>400 valoresmedicamentos.VALMEDvalor 5,2",
                  "too-long 500>123456 valoresmedicamentos.VALMEDcodigoitemconvenio 5"},
                 true});
    c.push_back({"bad_price",
                 precos({"1,10,1,'100',1.00", "2,11,1,'300',2.00"}),
                 MED,
                 {med("200", "100", "ALFA", "1,2,3"), med("400", "300", "BETA", "2,00"),
                  med("600", "555", "GAMA", "x")},
                 0,
                 true,
                 {"bad-price 100>200 '1,2,3'", "bad-price 555>600 'x'"},
                 true});
    // Forty Unimed insurers make the server drive the look-up from the code column's index:
    // rows then come in key order, not insurer order.
    c.push_back({"many_insurers_key_order",
                 "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENunimed) SELECT seq, "
                 "CONCAT('U', seq), 'S' FROM seq_4_to_40;" +
                     precos({"1,10,5,'100',5.00", "2,11,4,'100',7.00"}) +
                     ";INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                     "VALMEDcodigoitemconvenio, VALMEDvalor) SELECT 10, 4 + seq % 37, "
                     "CONCAT('9', seq), 1 FROM seq_1_to_300;"
                     "ANALYZE TABLE valoresmedicamentos, convenios",
                 MED,
                 {med("200", "100", "ALFA", "3,00"), med("300", "200", "BETA")},
                 0,
                 true,
                 {"chain 100>200 200>300"},
                 true,
                 OrdemBusca::Chave});
    c.push_back({"no_index",
                 "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem;" + kDoisNoCem,
                 MED,
                 {med("200", "100", "ALFA"), med("300", "100", "BETA")},
                 0,
                 false,
                 {"shared-old-code 100>200 100>300",
                  "no-index valoresmedicamentos.VALMEDcodigoitemconvenio"}});
    // The demo's insurers and rows make the server drive the look-up from the Unimed flag's
    // index: rows come insurer by insurer, so the row added last (insurer 1) is read first.
    c.push_back({"demo_insurer_order",
                 "INSERT INTO valoresmedicamentos (VALMEDcodigo, MEDICAcodigo, CONVENcodigo, "
                 "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1000, 6, 2, '555', 1.23), "
                 "(1001, 7, 1, '555', 4.56)",
                 MED,
                 {med("666", "555", "ALFA", "3,00"), med("777", "666", "BETA")},
                 0,
                 true,
                 {"chain 555>666 666>777"},
                 true,
                 OrdemBusca::Convenio,
                 true});
    return c;
}

Linhas ordenadas(Linhas l) {
    std::sort(l.begin(), l.end());
    return l;
}

TEST(Previa, PredictsTheRunsListingCountsAndFindings) {
    for (const Caso& caso : casos()) {
        SCOPED_TRACE(caso.nome);
        const db::ConnectionSettings banco = testdb::criarBanco(kBanco, caso.demo);
        if (!caso.demo)
            testdb::executar(banco, kBase);
        testdb::executar(banco, caso.fixture);
        auto t = tabela(caso.tipo, caso.itens);

        db::ConexaoZeos previaConexao(banco);
        previaConexao.connect();
        const Previa p = PreveProcessamento(*t, testitens::direcao(caso.direcao), caso.preco, previaConexao);
        previaConexao.disconnect();

        Linhas achados;
        for (const Achado& a : p.achados)
            achados.push_back(LinhaAchado(p, a));
        EXPECT_EQ(ordenadas(achados), ordenadas(caso.achados));
        EXPECT_EQ(p.mudaSentido(), caso.mudaSentido);
        if (caso.ordem) {
            EXPECT_EQ(p.ordem, *caso.ordem);
            EXPECT_TRUE(p.ordemObservada);
        }

        db::ConexaoZeos conexao(banco);
        conexao.connect();
        db::Query qyTemp(conexao, "qyTemp"), qyBusca(conexao, "qyBusca"),
            qyTroca(conexao, "qyTroca");
        ConsultasProcessamento consultas{conexao, qyTemp, qyBusca, qyTroca};
        Linhas listagem;
        NullProgress progresso;
        Contagens contagens;
        const ResultadoProcessamento r =
            ProcessaItens(*t, testitens::direcao(caso.direcao), caso.preco, consultas, listagem, progresso, &contagens);

        EXPECT_EQ(p.listagem, listagem);
        EXPECT_EQ(p.alterados, r.alterados);
        std::map<std::size_t, unsigned long long> previstas;
        unsigned long long total = 0;
        for (std::size_t i = 0; i < p.itens.size(); ++i)
            if (p.itens[i].alterado) {
                previstas[i] = p.itens[i].linhas;
                total += p.itens[i].linhas;
            }
        EXPECT_EQ(previstas, contagens.linhas);
        EXPECT_EQ(p.linhas, total);
    }
}

// The code column under a collation of its own.
std::string colunaCodigo(const std::string& collation) {
    return "ALTER TABLE valoresmedicamentos MODIFY VALMEDcodigoitemconvenio VARCHAR(20) "
           "CHARACTER SET " +
           collation.substr(0, collation.find('_')) + " COLLATE " + collation + " NULL DEFAULT ''";
}

struct CasoCollation {
    const char* nome;
    std::string collation;
    std::string precos; // rows of valoresmedicamentos
    std::vector<Item> itens;
    int alterados; // what the server's matching makes of them
    Linhas achados;
};

// Codes are equal when the code column's collation says so, whatever it is: the preview must
// find the rows the run's statements find, and only those.
TEST(Previa, MatchesCodesAsTheColumnsCollationDoes) {
    // ALFA moves row 1 onto an accented code that BETA names without the accent, in lower
    // case; GAMA names row 2's accented code the same way.
    const std::string acentos = precos({"1,10,1,'100',1.00", "2,11,2,'\xC9"
                                                             "10',2.00"});
    const std::vector<Item> itensAcentos = {med("\xC9"
                                                "20",
                                                "100", "ALFA"),
                                            med("300", "e20", "BETA"), med("400", "e10", "GAMA")};
    const std::vector<Item> itensCaixa = {med("X9", "ABC1", "ALFA"), med("300", "x9", "BETA")};
    const std::vector<CasoCollation> casos = {
        {"trailing_blank_ci",
         "latin1_swedish_ci",
         precos({"1,10,1,'100 ',1.00"}),
         {med("200", "100", "ALFA")},
         1,
         {}},
        // latin1_bin still pads with blanks; only a NO PAD collation keeps "100 " apart.
        {"trailing_blank_bin",
         "latin1_bin",
         precos({"1,10,1,'100 ',1.00"}),
         {med("200", "100", "ALFA")},
         1,
         {}},
        {"trailing_blank_nopad_bin",
         "latin1_nopad_bin",
         precos({"1,10,1,'100 ',1.00"}),
         {med("200", "100", "ALFA")},
         0,
         {}},
        {"ascii_case_ci",
         "latin1_swedish_ci",
         precos({"1,10,1,'abc1',1.00"}),
         itensCaixa,
         2,
         {"chain ABC1>X9 x9>300"}},
        {"ascii_case_bin", "latin1_bin", precos({"1,10,1,'abc1',1.00"}), itensCaixa, 0, {}},
        {"accent_swedish_ci",
         "latin1_swedish_ci",
         acentos,
         itensAcentos,
         3,
         {"chain 100>\xC9"
          "20 e20>300"}},
        {"accent_bin", "latin1_bin", acentos, itensAcentos, 1, {}},
        {"accent_utf8mb4_general_ci",
         "utf8mb4_general_ci",
         acentos,
         itensAcentos,
         3,
         {"chain 100>\xC9"
          "20 e20>300"}},
    };
    for (const CasoCollation& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const db::ConnectionSettings banco = testdb::criarBanco(kBanco);
        testdb::executar(banco, kBase + ";" + colunaCodigo(caso.collation) + ";" + caso.precos);
        auto t = tabela(MED, caso.itens);

        db::ConexaoZeos previaConexao(banco);
        previaConexao.connect();
        const Previa p = PreveProcessamento(*t, Direcao::Avante, true, previaConexao);
        previaConexao.disconnect();
        Linhas achados;
        for (const Achado& a : p.achados)
            achados.push_back(LinhaAchado(p, a));
        EXPECT_EQ(ordenadas(achados), ordenadas(caso.achados));

        db::ConexaoZeos conexao(banco);
        conexao.connect();
        db::Query qyTemp(conexao, "qyTemp"), qyBusca(conexao, "qyBusca"),
            qyTroca(conexao, "qyTroca");
        ConsultasProcessamento consultas{conexao, qyTemp, qyBusca, qyTroca};
        Linhas listagem;
        NullProgress progresso;
        const ResultadoProcessamento r = ProcessaItens(*t, Direcao::Avante, true, consultas, listagem, progresso);
        EXPECT_EQ(r.alterados, caso.alterados);
        EXPECT_EQ(p.alterados, caso.alterados);
        EXPECT_EQ(p.listagem, listagem);
    }
}

// Every table's checksum, in one text.
std::string somas(const db::ConnectionSettings& banco) {
    std::string s;
    for (auto& l : testdb::consultar(banco, "CHECKSUM TABLE parametros, usuarios, convenios, "
                                            "bras_medicamentos, valoresmedicamentos, materiais, "
                                            "valoresmateriais"))
        s += *l[0] + "=" + l[1].value_or("NULL") + " ";
    return s;
}

TEST(Previa, WritesNothingAndSendsOnlySelects) {
    const db::ConnectionSettings banco = testdb::criarBanco(kBanco, /*comDemo=*/true);
    testdb::LogGeral log(banco);
    // Every finding at once: a chain, a cycle, a shared code, a code in use, a bad price.
    auto t = tabela(MED, {med("90100274", "90100137", "ALFA", "1,00"),
                          med("90100411", "90100274", "BETA", "2,00"),
                          med("90100137", "90100411", "GAMA", "x"), med("555", "90100548", "DELTA"),
                          med("556", "90100548", "EPSILON")});
    const std::string antes = somas(banco);
    db::ConexaoZeos conexao(banco);
    conexao.connect();
    const Previa p = PreveProcessamento(*t, Direcao::Avante, true, conexao);
    ASSERT_TRUE(p.mudaSentido());
    ASSERT_GT(p.alterados, 0);
    EXPECT_EQ(somas(banco), antes);
    const auto enviados = log.statementsDe(conexao.idConexao());
    ASSERT_FALSE(enviados.empty());
    for (const std::string& s : enviados)
        EXPECT_TRUE(s.rfind("SELECT ", 0) == 0 || s.rfind("EXPLAIN SELECT ", 0) == 0) << s;
}

TEST(Previa, MissingColumnIsNamed) {
    const db::ConnectionSettings banco = testdb::criarBanco(kBanco);
    testdb::executar(banco, "ALTER TABLE valoresmateriais DROP COLUMN VALMATcodigoitemconvenio");
    auto t = tabela(MAT, {mat("200", "100", "ALFA")});
    db::ConexaoZeos conexao(banco);
    conexao.connect();
    try {
        PreveProcessamento(*t, Direcao::Avante, true, conexao);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Coluna valoresmateriais.VALMATcodigoitemconvenio n\xE3o "
                                         "encontrada no banco de dados");
    }
}

TEST(Previa, QuestionOnlyForMeaningOrSlowness) {
    Previa p;
    p.alterados = 3;
    p.linhas = 7;
    p.estimativaSegundos = 10;
    EXPECT_FALSE(PreviaPedeConfirmacao(p, 300));
    EXPECT_TRUE(PreviaPedeConfirmacao(p, 5));
    p.achados.push_back({TipoAchado::AntigoCompartilhado, {}, {}});
    p.achados.push_back({TipoAchado::NovoEmUso, {}, {}});
    p.achados.push_back({TipoAchado::SemIndice, {}, {}});
    p.achados.push_back({TipoAchado::CodigoVazio, {}, {}});
    EXPECT_FALSE(PreviaPedeConfirmacao(p, 300));
    p.achados.push_back({TipoAchado::Ciclo, {}, {}});
    EXPECT_TRUE(PreviaPedeConfirmacao(p, 300));
    const std::string q = PerguntaPrevia(p, 300);
    EXPECT_NE(q.find("1 ciclo(s)"), std::string::npos) << q;
    EXPECT_NE(q.find("3 itens (7 linhas"), std::string::npos) << q;
}

} // namespace
