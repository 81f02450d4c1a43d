// The preview, the run and its undo script against each other on small random databases and
// files: codes that differ in case, accents or trailing blanks, rows of one code with
// different names and prices, NULLs, rows without a catalogue row, insurers that are not
// Unimed, chains and cycles, several collations of the code column, with and without its
// index. For every case:
//   - the preview's listing is the listing the run prints, byte for byte;
//   - the run sent in round trips of several statements leaves the same tables as the run
//     sent one statement per round trip, and prints the same listing;
//   - the run's undo script, applied, leaves every table as it was before the run;
//   - the run sent in groups leaves the same tables, prints the same listing and reports the
//     same failures as the run item by item, and its undo script puts every table back too.
//
//   previa_diferencial_test --casos N --semente S [gtest options]
//
// The same seed gives the same cases; a failure names its case's seed, which reruns it alone
// with --casos 1 --semente <that seed>. bench/previa_diferencial.sh runs thousands.
#include "core/desfazer/aplicadesfazer.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/lotes.h"
#include "core/execucao/previa.h"
#include "core/execucao/processing.h"

#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

int gCasos = 20;
unsigned long gSemente = 1;

using Linhas = std::vector<std::string>;

struct Caso {
    TipoArquivo tipo = TipoArquivo::Medicamento;
    std::string sql; // after the schema
    std::vector<testitens::Item> itens;
    int direcao = 0;
    bool preco = false;
    std::string descricao; // for a failure's message
};

template <class T> const T& um(std::mt19937& g, const std::vector<T>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(g)];
}

bool chance(std::mt19937& g, double p) {
    return std::uniform_real_distribution<double>(0, 1)(g) < p;
}

int entre(std::mt19937& g, int a, int b) {
    return std::uniform_int_distribution<int>(a, b)(g);
}

std::string literal(const std::string& s) {
    return s == "NULL" ? s : "'" + s + "'";
}

// Codes that are one code under some collations and several under others.
const std::vector<std::string> kCodigos = {"100",
                                           "100 ",
                                           "ABC",
                                           "abc",
                                           "\xC9"
                                           "1",
                                           "e1",
                                           "E1",
                                           "\xE9"
                                           "1",
                                           "200",
                                           "300",
                                           "NULL",
                                           ""};

Caso geraCaso(unsigned long semente) {
    std::mt19937 g(static_cast<std::mt19937::result_type>(semente));
    Caso c;
    c.tipo = chance(g, 0.7) ? TipoArquivo::Medicamento : TipoArquivo::Material;
    const bool med = c.tipo == TipoArquivo::Medicamento;
    const std::string collation = um(
        g, std::vector<std::string>{"latin1_swedish_ci", "latin1_swedish_ci", "latin1_bin",
                                    "latin1_nopad_bin", "latin1_general_cs", "utf8mb4_general_ci"});
    const std::string valores = med ? "valoresmedicamentos" : "valoresmateriais";
    const std::string codigo = med ? "VALMEDcodigoitemconvenio" : "VALMATcodigoitemconvenio";
    const std::string catalogo = med ? "bras_medicamentos" : "materiais";
    std::string& s = c.sql;
    s += "ALTER TABLE " + valores + " MODIFY " + codigo + " VARCHAR(20) CHARACTER SET " +
         collation.substr(0, collation.find('_')) + " COLLATE " + collation + " NULL DEFAULT ''";
    if (chance(g, 0.2))
        s += ";ALTER TABLE " + valores + " DROP INDEX " +
             (med ? "idx_valmed_codigoitem" : "idx_valmat_codigoitem");

    const int convenios = entre(g, 1, 4);
    s += ";INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES ";
    for (int k = 1; k <= convenios; ++k)
        s += std::string(k > 1 ? "," : "") + "(" + std::to_string(k) + ", 'C" + std::to_string(k) +
             "', 'S" + std::to_string(k) + "', '" + (k == 1 || chance(g, 0.75) ? "S" : "N") + "')";

    const std::vector<std::string> nomes = {"DIPIRONA",
                                            "dipirona",
                                            "\xC1"
                                            "CIDO",
                                            "AMOXICILINA",
                                            "ZINCO",
                                            "NULL"};
    const int itensCatalogo = entre(g, 1, 4);
    s += ";INSERT INTO " + catalogo + " (" +
         (med ? "medi_codi, medi_desc" : "MATERIcodigo, MATERInome") + ") VALUES ";
    for (int k = 1; k <= itensCatalogo; ++k)
        s += std::string(k > 1 ? "," : "") + "(" + std::to_string(k) + ", " +
             literal(um(g, nomes)) + ")";

    // A few codes carry most rows, so that one code's rows often differ in name and price.
    std::vector<std::string> doCaso;
    for (int k = entre(g, 1, 3); k > 0; --k)
        doCaso.push_back(um(g, kCodigos));
    const int linhas = entre(g, 0, 12);
    if (linhas > 0) {
        s += ";INSERT INTO " + valores + " (" +
             (med ? "VALMEDcodigo, MEDICAcodigo" : "VALMATcodigo, MATERIcodigo") +
             ", CONVENcodigo, " + codigo + (med ? ", VALMEDvalor" : "") + ") VALUES ";
        for (int k = 1; k <= linhas; ++k) {
            // Keys out of insertion order, so that key order and insurer order disagree.
            const int chave = entre(g, 1, 9) * 100 + k;
            const int referencia = chance(g, 0.15) ? 99 : entre(g, 1, itensCatalogo);
            s += std::string(k > 1 ? "," : "") + "(" + std::to_string(chave) + ", " +
                 std::to_string(referencia) + ", " + std::to_string(entre(g, 1, convenios)) + ", " +
                 literal(chance(g, 0.7) ? um(g, doCaso) : um(g, kCodigos));
            if (med)
                s +=
                    ", " + um(g, std::vector<std::string>{"1.00", "2.50", "NULL", "7.00", "12.34"});
            s += ")";
        }
    }

    const std::vector<std::string> codigosArquivo = {"100",
                                                     "ABC",
                                                     "abc",
                                                     "\xC9"
                                                     "1",
                                                     "e1",
                                                     "E1",
                                                     "200",
                                                     "300",
                                                     "400",
                                                     ""};
    const std::vector<std::string> nomesItens = {"ALFA",  "BETA",    "GAMA",
                                                 "DELTA", "EPSILON", "ZETA"};
    const int itens = entre(g, 1, 6);
    // Now and then a registration longer than the catalogue's column: the server refuses it,
    // and the run goes on. Drawn apart, so the rest of each case stays what its seed gave.
    std::mt19937 gRegistro(static_cast<std::mt19937::result_type>(semente ^ 0x5eedU));
    auto registro = [&](int k) {
        return chance(gRegistro, 0.15) ? "R" + std::to_string(k) + std::string(40, 'L')
                                       : "R" + std::to_string(k);
    };
    for (int k = 0; k < itens; ++k) {
        auto codigo = [&] {
            const std::string& c = chance(g, 0.4) ? um(g, doCaso) : um(g, codigosArquivo);
            return c == "NULL" ? std::string() : c;
        };
        const std::string atual = codigo(), anterior = codigo();
        const std::string nome = nomesItens[static_cast<std::size_t>(k)];
        if (med)
            c.itens.push_back(testitens::medicamento(
                atual, anterior, nome,
                um(g, std::vector<std::string>{"1,00", "12,5", "3,333", "x"}), registro(k)));
        else
            c.itens.push_back(testitens::material(atual, anterior, nome, registro(k)));
    }
    c.direcao = chance(g, 0.5) ? 0 : 1;
    c.preco = chance(g, 0.5);

    c.descricao = "seed " + std::to_string(semente) + (med ? " med" : " mat") +
                  (c.direcao == 0 ? " forward" : " backward") + (c.preco ? " price" : "") +
                  "\nSQL: " + s + "\nitems:";
    for (const auto& item : c.itens)
        c.descricao += " [" + item.at("CodAnterior") + "|" + item.at("CodAtual") + "|" +
                       item.at("NomeComercial") + "]";
    return c;
}

// Every table's checksum, without the database's name: equal texts, equal contents.
std::string somas(const db::ConnectionSettings& banco) {
    std::string s = testdb::checksums(banco);
    const std::string nome = banco.database + ".";
    for (std::size_t i; (i = s.find(nome)) != std::string::npos;)
        s.erase(i, nome.size());
    return s;
}

struct Execucao {
    Linhas listagem;
    int alterados = 0;
    Linhas falhas; // stage, codes and message of each, in order
};

Execucao executa(const db::ConnectionSettings& banco, ItemTable& t, const Caso& c, bool pipeline,
                 EscritorDesfazer* desfazer, bool emLotes = false) {
    db::ConexaoZeos conexao(banco);
    conexao.connect();
    conexao.setPipeline(pipeline);
    if (desfazer)
        desfazer->usaConexao(conexao);
    db::Query qyTemp(conexao, "qyTemp"), qyBusca(conexao, "qyBusca"), qyTroca(conexao, "qyTroca");
    ConsultasProcessamento consultas{conexao, qyTemp, qyBusca, qyTroca};
    Execucao e;
    NullProgress progresso;
    ModoLotes lotes;
    if (emLotes) {
        db::ConexaoZeos leitura(banco);
        leitura.connect();
        lotes.alcance = AlcancePorItem(t, testitens::direcao(c.direcao), c.preco, leitura);
        // Groups of two, so that a case of a few items still shares transactions.
        lotes.itensPorLote = 2;
    }
    const ResultadoProcessamento r = ProcessaItens(t, testitens::direcao(c.direcao), c.preco, consultas, e.listagem,
                                                   progresso, desfazer, emLotes ? &lotes : nullptr);
    e.alterados = r.alterados;
    for (const FalhaItem& f : r.falhas)
        e.falhas.push_back(std::to_string(static_cast<int>(f.etapa)) + " " + f.codAnterior + ">" +
                           f.codAtual + " " + f.mensagem);
    if (desfazer)
        desfazer->finaliza();
    return e;
}

TEST(PreviaDiferencial, PreviewRunPipelineAndUndoAgree) {
    const std::filesystem::path pasta = std::filesystem::temp_directory_path() /
                                        ("codrex_previa_diferencial_" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    int erros = 0, difPrevia = 0, difPipeline = 0, difDesfazer = 0, difLotes = 0,
        alteradosTotal = 0, comAlteracao = 0;
    for (int n = 0; n < gCasos; ++n) {
        const unsigned long semente = gSemente + static_cast<unsigned long>(n);
        const Caso c = geraCaso(semente);
        SCOPED_TRACE(c.descricao);
        try {
            const db::ConnectionSettings a = testdb::criarBanco("codrex_dif_a");
            const db::ConnectionSettings b = testdb::criarBanco("codrex_dif_b");
            const db::ConnectionSettings l = testdb::criarBanco("codrex_dif_l");
            testdb::executar(a, c.sql);
            testdb::executar(b, c.sql);
            testdb::executar(l, c.sql);
            auto t = testitens::tabela(c.tipo, c.itens);

            db::ConexaoZeos conexaoPrevia(a);
            conexaoPrevia.connect();
            const Previa p = PreveProcessamento(*t, testitens::direcao(c.direcao), c.preco, conexaoPrevia);
            conexaoPrevia.disconnect();

            const std::string antes = somas(a);
            const std::string script =
                (pasta / ("desfazer_" + std::to_string(semente) + ".sql")).string();
            std::filesystem::remove(script);
            EscritorDesfazer desfazer(script);
            ASSERT_TRUE(desfazer.abre()) << desfazer.erro();
            const Execucao juntos = executa(a, *t, c, true, &desfazer);
            const Execucao umAUm = executa(b, *t, c, false, nullptr);
            const std::string scriptLotes =
                (pasta / ("desfazer_lotes_" + std::to_string(semente) + ".sql")).string();
            std::filesystem::remove(scriptLotes);
            EscritorDesfazer desfazerLotes(scriptLotes);
            ASSERT_TRUE(desfazerLotes.abre()) << desfazerLotes.erro();
            const Execucao emLotes = executa(l, *t, c, true, &desfazerLotes, true);
            const bool lotesIgual = emLotes.listagem == juntos.listagem &&
                                    emLotes.falhas == juntos.falhas && somas(l) == somas(a);
            EXPECT_EQ(emLotes.listagem, juntos.listagem);
            EXPECT_EQ(emLotes.falhas, juntos.falhas);
            EXPECT_EQ(somas(l), somas(a));
            alteradosTotal += juntos.alterados;
            comAlteracao += juntos.alterados > 0;

            const bool previaIgual =
                p.listagem == juntos.listagem && p.alterados == juntos.alterados;
            EXPECT_EQ(p.listagem, juntos.listagem);
            EXPECT_EQ(p.alterados, juntos.alterados);
            const bool pipelineIgual = juntos.listagem == umAUm.listagem && somas(a) == somas(b);
            EXPECT_EQ(juntos.listagem, umAUm.listagem);
            EXPECT_EQ(somas(a), somas(b));

            db::ConexaoZeos conexaoDesfazer(a);
            conexaoDesfazer.connect();
            AplicaDesfazer(conexaoDesfazer, LeScriptDesfazer(script));
            const bool desfazerIgual = somas(a) == antes;
            EXPECT_EQ(somas(a), antes);
            std::filesystem::remove(script);
            db::ConexaoZeos conexaoDesfazerLotes(l);
            conexaoDesfazerLotes.connect();
            AplicaDesfazer(conexaoDesfazerLotes, LeScriptDesfazer(scriptLotes));
            const bool desfazerLotesIgual = somas(l) == antes;
            EXPECT_EQ(somas(l), antes);
            std::filesystem::remove(scriptLotes);

            difPrevia += !previaIgual;
            difLotes += !lotesIgual || !desfazerLotesIgual;
            difPipeline += !pipelineIgual;
            difDesfazer += !desfazerIgual;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            ++erros;
        }
    }
    std::filesystem::remove_all(pasta);
    std::printf("cases %d (seeds %lu..%lu): %d with items altered, %d items altered; "
                "preview differs %d, pipelined run differs %d, undo differs %d, grouped run "
                "differs %d, errors %d\n",
                gCasos, gSemente, gSemente + static_cast<unsigned long>(gCasos) - 1, comAlteracao,
                alteradosTotal, difPrevia, difPipeline, difDesfazer, difLotes, erros);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--casos") == 0)
            gCasos = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--semente") == 0)
            gSemente = std::strtoul(argv[i + 1], nullptr, 10);
    }
    return RUN_ALL_TESTS();
}
