#pragma once
// Reading a code table file: its header line (kind and reference month) and loading its
// data lines into an item table. No windows here: the folder button and "Validar Arquivo"
// call these steps in order and do their own screen work in between, and so do the command
// line tool and the benchmark.
//
// Paths are file-system paths in the system's own encoding for file names (UTF-8 here);
// everything read from a file stays Windows-1252 bytes.
#include "core/arquivo/itemtable.h"
#include "core/base/progress.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The validation's messages, as the window's message dialog and codrex-cli show them
// (UTF-8).
namespace mensagens {
inline constexpr const char* ArquivoNaoEncontrado = "Arquivo não encontrado. Verifique!";
inline constexpr const char* ArquivoInvalido = "Este não é um arquivo válido!";
// A medicine file with bad lines says it in other words than a material file.
inline constexpr const char* MedicamentoInvalido = "O arquivo selecionado não é um arquivo válido!";
inline constexpr const char* ArquivoValido = "Arquivo válido, vá para o 2º Passo!";
inline const char* LinhasRuins(TipoArquivo tipo) {
    return tipo == TipoArquivo::Medicamento ? MedicamentoInvalido : ArquivoInvalido;
}
} // namespace mensagens

struct Cabecalho {
    std::string mesReferencia;       // characters 30 to 38, fewer when the line is shorter
    std::optional<TipoArquivo> tipo; // "Med" or "Mat" exactly at 39 to 41, else none
};

// The first line of the file, ended by CR LF or LF (a lone CR is part of it), bytes as they
// are: a byte-order mark counts as characters. An empty file gives an empty line. Only the
// first 1 MiB is looked at; a longer first line is cut there.
// Throws std::runtime_error, naming the path and the reason, when the file cannot be
// opened or read.
std::string LeCabecalho(const std::string& caminho);
Cabecalho ReconheceCabecalho(const std::string& linha);

// Throws std::runtime_error like LeCabecalho unless the path names a regular file (or a
// link to one). Opening a FIFO would wait for a writer that may never come, and a device
// such as /dev/zero never ends, so only regular files are ever opened for reading.
void ExigeArquivoRegular(const std::string& caminho);

// Whether a file (not a folder) exists at the path; an empty path never names one.
bool ArquivoExiste(const std::string& caminho);

// A whole file read in one go, split at CR LF, lone LF and lone CR. A line end after the
// last line adds no line; an empty file has no lines at all.
class LinhasArquivo {
public:
    LinhasArquivo() = default;
    explicit LinhasArquivo(std::string conteudo);

    std::size_t size() const { return limites_.size(); }
    std::size_t bytes() const { return conteudo_.size(); } // the whole file, line ends included
    std::string_view operator[](std::size_t i) const {
        return std::string_view(conteudo_).substr(limites_[i].first, limites_[i].second);
    }

private:
    std::string conteudo_;
    std::vector<std::pair<std::size_t, std::size_t>> limites_; // start and length
};

// Throws std::runtime_error like LeCabecalho.
LinhasArquivo LeArquivo(const std::string& caminho);

// Splits a line that holds no double quote at every ";". An empty last field is not
// counted, so an empty line has no fields and "a;" has one. The views point into linha.
void DivideCampos(std::string_view linha, std::vector<std::string_view>& campos);
// The whole data-line rule. A field that starts with a double quote runs to its closing
// quote (a doubled quote inside stands for one), so a ";" inside belongs to the value, as
// exporters quote exactly the fields that hold one; then every double quote is removed from
// the values, so no value holds one. An empty last field is not counted. A quoted field
// that is never closed makes the line bad: *aspaAberta is set, and the fields are those
// before it.
std::vector<std::string> CamposDaLinha(const std::string& linha, bool* aspaAberta = nullptr);

// Creates the table on its first use, empties it on every later one.
void PreparaTabela(ItemTable& tabela);

struct ResultadoCarga {
    std::size_t linhasDados = 0; // lines after the header
    std::size_t linhasRuins = 0; // lines that had too few fields
    bool valido() const { return linhasRuins == 0; }
};

// Loads every line after the header into the prepared table, split as CamposDaLinha says,
// then puts it in commercial name order. A line with too few fields is counted and keeps the
// record it began, holding the fields assigned before the missing one; so is a line with a
// quoted field never closed, which ends for the loader where that field begins. Progress goes to 0,
// its maximum to the number of lines (header included), and one step per data line. The current
// record is not moved; after a valid load the caller makes the first one current.
ResultadoCarga CarregaLinhas(ItemTable& tabela, const LinhasArquivo& linhas,
                             ProgressSink& progresso);

// PreparaTabela, LeArquivo and CarregaLinhas in the order validation runs them, for callers
// without a grid to lay out in between: a file that cannot be read leaves the table empty.
ResultadoCarga ValidaArquivo(ItemTable& tabela, const std::string& caminho,
                             ProgressSink& progresso);
