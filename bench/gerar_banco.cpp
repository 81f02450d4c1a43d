// gerar_banco: the data the end-to-end processing and report benchmarks run on (bench/run.sh).
//
//   gerar_banco base BANCO [--no-index]   a Clovia database of 30,000 medicines, five insurers
//                                         (three Unimed) and 100,000 price rows
//   gerar_banco copy ORIGEM DESTINO       a fresh copy, rows, indexes and statistics alike
//   gerar_banco drop BANCO
//   gerar_banco table ITENS ARQUIVO [D]   a medicine code table file for that database; D items
//                                         in ten (default 9) name an old code that exists
//
// Needs a server: CODREX_TEST_HOST (default 127.0.0.1), CODREX_TEST_PORT.
#include "bench/benchdb.h"
#include "db/ConexaoZeos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using bench::executa;
using bench::servidor;

const int kMedicamentos = 30000;

const char* const kUso = "uso: gerar_banco base BANCO [--no-index]\n"
                         "     gerar_banco copy ORIGEM DESTINO\n"
                         "     gerar_banco drop BANCO\n"
                         "     gerar_banco table ITENS ARQUIVO [EM_DEZ]\n";

// Names go into SQL text unquoted; the tool only ever makes its own, so a plain check
// keeps a typo from turning into something else.
std::string nomeDeBanco(const char* nome) {
    const std::string n = nome;
    if (n.empty() ||
        n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        throw std::invalid_argument("nome de banco inv\xC3\xA1lido: " + n);
    return n;
}

// Every medicine sits under its old code at the three Unimed insurers, a third of them at
// one of the other two as well: 100,000 price rows, nine in ten of them Unimed.
void geraBase(const std::string& banco, bool comIndice) {
    db::ConexaoZeos admin(servidor("mysql"));
    admin.connect();
    bench::criaBanco(admin, banco);
    db::ConexaoZeos c(servidor(banco));
    c.connect();
    const std::string n = std::to_string(kMedicamentos);
    executa(c, "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) "
               "VALUES (1, 'UNIMED CAPITAL', 'UNICAP', 'S'), (2, 'UNIMED LESTE', 'UNILES', 'S'), "
               "(3, 'UNIMED SUL', 'UNISUL', 'S'), (4, 'BRADESCO SAUDE', 'BRAD', 'N'), "
               "(5, 'AMIL', 'AMIL', 'N')");
    executa(c, "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) "
               "SELECT seq, CONCAT('MEDICAMENTO ', LPAD(seq, 5, '0'), ' 500MG COMPRIMIDO'), "
               "'' FROM seq_1_to_" +
                   n);
    executa(c, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
               "VALMEDcodigoitemconvenio, VALMEDvalor) "
               "SELECT m.seq, c.seq, CONCAT('O', LPAD(m.seq, 7, '0')), 10 + m.seq % 100 "
               "FROM seq_1_to_" +
                   n + " m, seq_1_to_3 c");
    executa(c, "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
               "VALMEDcodigoitemconvenio, VALMEDvalor) "
               "SELECT seq, 4 + seq % 2, CONCAT('O', LPAD(seq, 7, '0')), 12.34 "
               "FROM seq_1_to_" +
                   n + " WHERE seq % 3 = 0");
    if (!comIndice)
        executa(c, "ALTER TABLE valoresmedicamentos DROP INDEX idx_valmed_codigoitem");
    bench::analisa(c, banco);
}

// A medicine code table of n data lines, laid out as the real files are (header with the
// month and "Med" at 39-41, 22 fields, Brazilian prices, CR LF). `emDez` items in ten name a
// medicine's old code, the rest a code nobody has (nine: the tenth, twentieth... item). Names sort in line order and carry
// accented Windows-1252 characters, so the run and its statement log see real text.
void geraTabela(long n, const char* caminho, long emDez) {
    std::ofstream f(caminho, std::ios::binary);
    f << "TABELA UNIMED DE CODIGOS  SP JAN/2025 Med - VERS\xC3O 1.0\r\n";
    char linha[512];
    for (long k = 1; k <= n; ++k) {
        const long medi = 1 + (k * 7919) % kMedicamentos;
        std::snprintf(linha, sizeof linha,
                      "N%07ld;%c%07ld;DIPIRONA S\xD3"
                      "DICA;PRODUTO %06ld 500MG CX 20 COMP;500 MG COM CT BL X 20;EMS S/A;"
                      "61.190.096/0001-92;GEN\xC9RICO;CX;SIM;20;1%012ld;1,00;2,00;3,00;4,00;5,00;"
                      "6,00;%ld.%03ld,%02ld;9,99;01/01/2025;\r\n",
                      medi, (k + 9) % 10 < emDez ? 'O' : 'X', medi, k, k, 1 + k % 9, k % 1000, k % 100);
        f << linha;
    }
    f.close();
    if (!f)
        throw std::runtime_error(std::string("n\xC3\xA3o foi poss\xC3\xADvel gravar ") + caminho);
}

} // namespace

int main(int argc, char** argv) {
    const std::string acao = argc > 1 ? argv[1] : "";
    try {
        if (acao == "base" &&
            (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--no-index") == 0))) {
            geraBase(nomeDeBanco(argv[2]), argc == 3);
        } else if (acao == "copy" && argc == 4) {
            db::ConexaoZeos admin(servidor("mysql"));
            admin.connect();
            bench::copia(admin, nomeDeBanco(argv[2]), nomeDeBanco(argv[3]));
        } else if (acao == "drop" && argc == 3) {
            db::ConexaoZeos admin(servidor("mysql"));
            admin.connect();
            executa(admin, "DROP DATABASE IF EXISTS " + nomeDeBanco(argv[2]));
        } else if (acao == "table" && (argc == 4 || argc == 5)) {
            char* fim = nullptr;
            const long n = std::strtol(argv[2], &fim, 10);
            if (*argv[2] == '\0' || *fim != '\0' || n < 0)
                throw std::invalid_argument(
                    std::string("n\xC3\xBAmero de itens inv\xC3\xA1lido: ") + argv[2]);
            long emDez = 9;
            if (argc == 5) {
                emDez = std::strtol(argv[4], &fim, 10);
                if (*argv[4] == '\0' || *fim != '\0' || emDez < 0 || emDez > 10)
                    throw std::invalid_argument(std::string("EM_DEZ inv\xC3\xA1lido: ") + argv[4]);
            }
            geraTabela(n, argv[3], emDez);
        } else {
            std::fputs(kUso, stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gerar_banco: %s\n", e.what());
        return 1;
    }
    return 0;
}
