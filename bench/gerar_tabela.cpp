// gerar_tabela <med|mat> <linhas> <arquivo> [semente]: writes a code table file for trying
// the program, or the command line tool, on a realistic amount of data.
#include "bench/gerador.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

// argc is checked first, so argv[1] is read only when present; a first word other than med or mat
// prints usage and exits with 2.
int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "med") != 0 && std::strcmp(argv[1], "mat") != 0)) {
        std::cerr << "uso: gerar_tabela <med|mat> <linhas> <arquivo> [semente]\n";
        return 2;
    }
    const TipoArquivo tipo =
        std::strcmp(argv[1], "med") == 0 ? TipoArquivo::Medicamento : TipoArquivo::Material;
    char* fim = nullptr;
    const unsigned long long linhas = std::strtoull(argv[2], &fim, 10);
    // The line count must be all digits as strtoull reads them: an empty argument or trailing
    // characters exit with 2.
    if (*argv[2] == '\0' || *fim != '\0') {
        std::cerr << "gerar_tabela: n\xC3\xBAmero de linhas inv\xC3\xA1lido: " << argv[2] << "\n";
        return 2;
    }
    // The seed is parsed unchecked, so text with no leading digits becomes 0.
    const unsigned long long semente = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    const std::string bytes = GeraTabela(tipo, linhas, semente);
    // Binary mode keeps the CR LF endings byte for byte; write failure is only checked after
    // close, giving exit 1.
    std::ofstream saida(argv[3], std::ios::binary);
    saida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    saida.close();
    if (!saida) {
        std::cerr << "gerar_tabela: n\xC3\xA3o foi poss\xC3\xADvel gravar " << argv[3] << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
