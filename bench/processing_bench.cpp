// How much the processing run adds over the bare statements: the run as the button starts it,
// against the very statements it sent replayed by the mariadb command-line client in batch
// mode, each on a fresh copy of the same generated database, alternating the two.
//
// Needs a server: CODREX_TEST_HOST (default 127.0.0.1), CODREX_TEST_PORT. Sizes can be
// lowered with CODREX_BENCH_ITENS (default 20000) and CODREX_BENCH_ITENS_SEM_INDICE
// (default 1000: without the index every statement scans all price rows).
#include "UnPrincipal/processing.h"
#include "bench/benchdb.h"
#include "db/ConexaoZeos.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::ambiente;
using bench::executa;
using bench::servidor;

const int kMedicamentos = 30000;

// Five insurers, three of them Unimed; every medicine under its old code at the three
// Unimed insurers, a third of them at one of the others too: 100,000 price rows.
void geraBase(db::ConexaoZeos& admin, const std::string& banco, bool comIndice) {
    bench::criaBanco(admin, banco);
    db::ConexaoZeos c(servidor(banco));
    c.connect();
    executa(c, "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) "
               "VALUES (1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED LESTE', 'UNILES', 'S'), "
               "(3, 'UNIMED SUL', 'UNISUL', 'S'), (4, 'BRADESCO SAUDE', 'BRAD', 'N'), "
               "(5, 'AMIL', 'AMIL', 'N')");
    executa(c, "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) "
               "SELECT seq, CONCAT('MEDICAMENTO ', LPAD(seq, 5, '0'), ' 500MG COMPRIMIDO'), "
               "'' FROM seq_1_to_" +
                   std::to_string(kMedicamentos));
    executa(c, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
               "VALMEDcodigoitemconvenio, VALMEDvalor) "
               "SELECT m.seq, c.seq, CONCAT('O', LPAD(m.seq, 7, '0')), 10 + m.seq % 100 "
               "FROM seq_1_to_" +
                   std::to_string(kMedicamentos) + " m, seq_1_to_3 c");
    executa(c, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
               "VALMEDcodigoitemconvenio, VALMEDvalor) "
               "SELECT seq, 4 + seq % 2, CONCAT('O', LPAD(seq, 7, '0')), 12.34 "
               "FROM seq_1_to_" +
                   std::to_string(kMedicamentos) + " WHERE seq % 3 = 0");
    if (!comIndice)
        executa(c, "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem");
    bench::analisa(c, banco);
}

// A code table of n items, in file order; nine in ten name a medicine's old code, the rest
// a code nobody has.
std::unique_ptr<ItemTable> tabelaDeCodigos(int n) {
    auto t = std::make_unique<ItemTable>(TipoArquivo::Medicamento);
    t->criar();
    char buf[64];
    for (int k = 1; k <= n; ++k) {
        const int medi = 1 + static_cast<int>((static_cast<long long>(k) * 7919) % kMedicamentos);
        t->novoRegistro();
        std::snprintf(buf, sizeof buf, "N%07d", medi);
        t->atribuir(t->indiceCampo("CodAtual"), buf);
        std::snprintf(buf, sizeof buf, "%c%07d", k % 10 == 0 ? 'X' : 'O', medi);
        t->atribuir(t->indiceCampo("CodAnterior"), buf);
        std::snprintf(buf, sizeof buf, "PRODUTO %05d 500MG CX 20 COMP", k);
        t->atribuir(t->indiceCampo("NomeComercial"), buf);
        t->atribuir(t->indiceCampo("Unidade"), "CX");
        std::snprintf(buf, sizeof buf, "%d.%03d,%02d", 1 + k % 9, k % 1000, k % 100);
        t->atribuir(t->indiceCampo("PF17+TaxaCustos"), buf);
        std::snprintf(buf, sizeof buf, "1%012d", k);
        t->atribuir(t->indiceCampo("RegistroANVISA"), buf);
        t->gravar();
    }
    t->ordenar();
    return t;
}

class Captura : public db::StatementObserver {
public:
    void statementSent(const std::string& sql, bool, const std::string&) override {
        textos.push_back(sql);
    }
    std::vector<std::string> textos;
};

using Relogio = std::chrono::steady_clock;

double segundos(Relogio::time_point a, Relogio::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double nossaExecucao(const std::string& banco, ItemTable& tabela, Captura* captura,
                     int& alterados) {
    db::ConexaoZeos c(servidor(banco));
    c.connect();
    if (captura)
        c.setObserver(captura);
    db::Query qyTemp(c, "qyTemp"), qyBusca(c, "qyBusca"), qyTroca(c, "qyTroca");
    ConsultasProcessamento consultas{c, qyTemp, qyBusca, qyTroca};
    ItemTable material(TipoArquivo::Material);
    std::vector<std::string> listagem;
    NullProgress progresso;
    const auto inicio = Relogio::now();
    const ResultadoExecucao r =
        ExecutaProcessamento(0, 0, true, tabela, material, consultas, listagem, progresso);
    const auto fim = Relogio::now();
    alterados = r.processamento.alterados;
    return segundos(inicio, fim);
}

double replay(const std::string& banco, const std::string& arquivo) {
    const db::ConnectionSettings s = servidor(banco);
    const std::string comando = "MYSQL_PWD='" + s.password +
                                "' mariadb --no-defaults --batch --force "
                                "--default-character-set=latin1 -h " +
                                s.host + " -P " + std::to_string(s.port) + " -u " + s.user + " " +
                                banco + " < " + arquivo + " > /dev/null";
    const auto inicio = Relogio::now();
    const int rc = std::system(comando.c_str());
    const auto fim = Relogio::now();
    if (rc != 0)
        throw std::runtime_error("mariadb client failed: " + std::to_string(rc));
    return segundos(inicio, fim);
}

void variante(db::ConexaoZeos& admin, const char* nome, bool comIndice, int itens) {
    const std::string base = std::string("codrex_bench_base_") + nome;
    const std::string copiaNome = std::string("codrex_bench_run_") + nome;
    std::printf("== %s: generating %d medicines, price rows and a %d-item code table\n", nome,
                kMedicamentos, itens);
    std::fflush(stdout);
    geraBase(admin, base, comIndice);
    auto tabela = tabelaDeCodigos(itens);
    const std::string arquivo = "/tmp/codrex_bench_replay_" + std::string(nome) + ".sql";

    Captura captura;
    std::vector<double> nossos, cliente;
    int alterados = 0;
    for (int rodada = 0; rodada < 2; ++rodada) {
        bench::copia(admin, base, copiaNome);
        nossos.push_back(
            nossaExecucao(copiaNome, *tabela, rodada == 0 ? &captura : nullptr, alterados));
        if (rodada == 0) {
            // The session's own set-up after connecting is part of the replay too, so that
            // both sides read the double-quoted literals alike.
            std::ofstream f(arquivo, std::ios::binary);
            f << "SET SESSION sql_mode = 'STRICT_TRANS_TABLES';\n";
            for (const std::string& s : captura.textos)
                f << s << ";\n";
        }
        bench::copia(admin, base, copiaNome);
        cliente.push_back(replay(copiaNome, arquivo));
        std::printf("   round %d: ours %.2f s, client %.2f s\n", rodada + 1, nossos.back(),
                    cliente.back());
        std::fflush(stdout);
    }
    const double a = nossos[0] + nossos[1], b = cliente[0] + cliente[1];
    std::printf("%s: %d items, %zu statements, %d altered; ours %.2f s, client replay %.2f s, "
                "ratio %.3f\n",
                nome, itens, captura.textos.size(), alterados, a / 2, b / 2, a / b);
    executa(admin, "DROP DATABASE IF EXISTS " + copiaNome);
    executa(admin, "DROP DATABASE IF EXISTS " + base);
    std::remove(arquivo.c_str());
}

} // namespace

int main() {
    try {
        db::ConexaoZeos admin(servidor("mysql"));
        admin.connect();
        variante(admin, "indexed", true, std::stoi(ambiente("CODREX_BENCH_ITENS", "20000")));
        variante(admin, "no_index", false,
                 std::stoi(ambiente("CODREX_BENCH_ITENS_SEM_INDICE", "1000")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "processing_bench: %s\n", e.what());
        return 1;
    }
}
