// bench_validacao [linhas] [repeticoes]: validates a generated medicine file through the
// same calls as "Validar Arquivo" (without the window) and sets the time next to Python's
// csv module reading the same file, in the same run, on the same machine.
#include "core/arquivo/import.h"
#include "bench/gerador.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Relogio = std::chrono::steady_clock;

double segundosDesde(Relogio::time_point inicio) {
    return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reader a script would use: csv.reader with ";" over the file read as latin-1. The
// time inside leaves the interpreter's start-up out.
const char* const kPython = R"(
import csv, sys, time
t = time.perf_counter()
n = 0
with open(sys.argv[1], newline='', encoding='latin-1') as f:
    for linha in csv.reader(f, delimiter=';'):
        n += 1
print(n, time.perf_counter() - t)
)";

struct TempoPython {
    bool ok = false;
    double total = 0;   // wall time of the whole python3 process
    double leitura = 0; // time measured inside, reading only
    long linhas = 0;
};

TempoPython rodaPython(const std::string& arquivo) {
    TempoPython t;
    const std::string comando = "python3 -c \"$CODREX_BENCH_PY\" '" + arquivo + "' 2>/dev/null";
    const auto inicio = Relogio::now();
    FILE* p = ::popen(comando.c_str(), "r");
    if (!p)
        return t;
    char saida[256] = {};
    const bool leu = std::fgets(saida, sizeof saida, p) != nullptr;
    const int estado = ::pclose(p);
    t.total = segundosDesde(inicio);
    t.ok = leu && estado == 0 && std::sscanf(saida, "%ld %lf", &t.linhas, &t.leitura) == 2;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t linhas = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const int repeticoes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    const std::filesystem::path arquivo = std::filesystem::temp_directory_path() /
                                          ("codrex_bench_" + std::to_string(::getpid()) + ".csv");
    {
        const std::string bytes = GeraTabela(TipoArquivo::Medicamento, linhas);
        std::ofstream(arquivo, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto tamanho = std::filesystem::file_size(arquivo);

    // One table for every run, as the window keeps cdsMedicamento: each validation
    // empties and refills it. The two readers take turns, so that a busy machine slows
    // both alike.
    ::setenv("CODREX_BENCH_PY", kPython, 1);
    ItemTable tabela(TipoArquivo::Medicamento);
    std::vector<double> nossos, pyTotal, pyLeitura;
    bool semPython = false;
    for (int r = 0; r < repeticoes; ++r) {
        NullProgress progresso;
        const auto inicio = Relogio::now();
        const ResultadoCarga res = ValidaArquivo(tabela, arquivo.string(), progresso);
        nossos.push_back(segundosDesde(inicio));
        if (res.linhasDados != linhas || !res.valido() || tabela.recordCount() != linhas) {
            std::cerr << "bench_validacao: carga errada: " << res.linhasDados << " linhas, "
                      << res.linhasRuins << " ruins, " << tabela.recordCount() << " registros\n";
            std::filesystem::remove(arquivo);
            return 1;
        }
        if (semPython)
            continue;
        const TempoPython t = rodaPython(arquivo.string());
        if (!t.ok || t.linhas != static_cast<long>(linhas) + 1) {
            if (t.ok)
                std::cerr << "bench_validacao: python leu " << t.linhas << " linhas\n";
            semPython = true;
            continue;
        }
        pyTotal.push_back(t.total);
        pyLeitura.push_back(t.leitura);
    }
    std::filesystem::remove(arquivo);

    const double melhor = *std::min_element(nossos.begin(), nossos.end());
    std::printf("arquivo: %zu linhas de medicamento, %.1f MB\n", linhas,
                static_cast<double>(tamanho) / 1e6);
    std::printf("validacao (codrex): melhor %.1f ms, mediana %.1f ms de %d; %.0f linhas/s\n",
                melhor * 1e3, mediana(nossos) * 1e3, repeticoes,
                static_cast<double>(linhas) / melhor);
    if (semPython || pyTotal.empty()) {
        std::printf("python3 csv: indisponivel, sem comparacao\n");
        return 0;
    }
    const double pyT = *std::min_element(pyTotal.begin(), pyTotal.end());
    const double pyL = *std::min_element(pyLeitura.begin(), pyLeitura.end());
    std::printf("python3 csv.reader: melhor %.1f ms com o interpretador, %.1f ms so leitura "
                "(melhor de %zu)\n",
                pyT * 1e3, pyL * 1e3, pyTotal.size());
    std::printf("razao: %.1fx mais rapido que python com o interpretador, %.1fx so leitura "
                "(meta: 5x)\n",
                pyT / melhor, pyL / melhor);
    return 0;
}
