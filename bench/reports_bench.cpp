// The not-altered report's own work, without the query: 200,000 result rows matched against
// an altered listing of 50,000 lines, and the report lines built.
//
// Needs a server: CODREX_TEST_HOST (default 127.0.0.1), CODREX_TEST_PORT.
#include "core/listagens/reports.h"
#include "bench/benchdb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

// Each medicine gets one price row at each of the first two insurers, so 100,000 medicines give
// 200,000 rows, and the third insurer has none.
const int kMedicamentos = 100000; // two codes each: 200,000 grouped rows
const int kAlterados = 50000;

} // namespace

int main() {
    try {
        const std::string banco = "codrex_bench_reports";
        db::ConexaoZeos admin(bench::servidor("mysql"));
        admin.connect();
        bench::criaBanco(admin, banco);
        db::ConexaoZeos c(bench::servidor(banco));
        c.connect();
        bench::executa(c, "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, "
                          "CONVENunimed) VALUES (1, 'UNIMED CAPITAL', 'UNICAP', 'S'), "
                          "(2, 'UNIMED LESTE', 'UNILES', 'S'), (3, 'AMIL', 'AMIL', 'N')");
        bench::executa(c, "INSERT INTO bras_medicamentos (medi_codi, medi_desc) SELECT seq, "
                          "CONCAT('MEDICAMENTO ', LPAD(seq, 6, '0'), ' 500MG COMPRIMIDO') "
                          "FROM seq_1_to_" +
                              std::to_string(kMedicamentos));
        // Insurer 1 lists a medicine under an N code and insurer 2 under an O code, both the
        // medicine number padded to seven digits: medicine 1 gives N0000001 and O0000001.
        bench::executa(c, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                          "VALMEDcodigoitemconvenio) SELECT m.seq, c.seq, "
                          "CONCAT(IF(c.seq = 1, 'N', 'O'), LPAD(m.seq, 7, '0')) "
                          "FROM seq_1_to_" +
                              std::to_string(kMedicamentos) + " m, seq_1_to_2 c");

        bench::analisa(c, banco);

        // A forward run's listing: every other medicine's new code in columns 1-8, so that
        // a quarter of the rows match and the rest are reported.
        std::vector<std::string> alterados{"Itens Encontrados e Alterados", "-", "-", "-"};
        char buf[160];
        // k from 0 to 49,999 gives medicines 1, 3, ..., 99,999, so the 50,000 N rows of those
        // medicines are the matching ones.
        for (int k = 0; k < kAlterados; ++k) {
            const int medi = 1 + 2 * k;
            // Each line is 116 characters: two codes, the name, 50 spaces of padding, then two
            // prices, which fits the 160-byte buffer.
            std::snprintf(buf, sizeof buf,
                          "N%07d O%07d PRODUTO %06d 500MG CX 20 COMP%*s1.234,56    12,50", medi,
                          medi, medi, 50, "");
            alterados.push_back(buf);
        }

        db::Query qyMedicamentos(c, "qyMedicamentos");
        const ParametrosNaoAlterados& p = ParametrosRelatorio(TipoArquivo::Medicamento);
        qyMedicamentos.setSQL(p.sql);
        auto t0 = std::chrono::steady_clock::now();
        // The query is opened once and timed on its own; all five report runs work on this same
        // open result.
        qyMedicamentos.open();
        auto t1 = std::chrono::steady_clock::now();
        std::printf("query: %d rows in %.3f s (not counted below)\n", qyMedicamentos.recordCount(),
                    std::chrono::duration<double>(t1 - t0).count());

        std::vector<double> tempos;
        std::vector<std::string> naoAlterados;
        // Each run gets a fresh NullProgress and its own start and end times.
        for (int i = 0; i < 5; ++i) {
            NullProgress progresso;
            t0 = std::chrono::steady_clock::now();
            PreencheNaoAlterados(qyMedicamentos, p, alterados, Direcao::Avante, naoAlterados, progresso);
            t1 = std::chrono::steady_clock::now();
            tempos.push_back(std::chrono::duration<double>(t1 - t0).count());
        }
        // Sorting the five times puts the minimum at the front and the median at index 2.
        std::sort(tempos.begin(), tempos.end());
        std::printf("report: %d rows against %d altered lines, %zu lines reported; "
                    "min %.3f s, median %.3f s over %zu runs\n",
                    qyMedicamentos.recordCount(), kAlterados, naoAlterados.size() - 4,
                    tempos.front(), tempos[tempos.size() / 2], tempos.size());
        // The query is closed before its database is dropped through the admin session.
        qyMedicamentos.close();
        bench::executa(admin, "DROP DATABASE IF EXISTS " + banco);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reports_bench: %s\n", e.what());
        return 1;
    }
}
