// Line and field splitting: LinhasArquivo and DivideCampos against the plain rules, and the
// data-line rule (quoted fields kept whole, then quotes out) that CamposDaLinha applies.
#include "core/arquivo/import.h"
#include "confere.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Lines end at CR LF, at a lone LF or at a lone CR; a line end after the last line adds none.
std::vector<std::string> linhasSimples(const std::string& s) {
    std::vector<std::string> r;
    std::string atual;
    bool aberta = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n') {
            r.push_back(atual);
            atual.clear();
            aberta = false;
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            atual += c;
            aberta = true;
        }
    }
    if (aberta)
        r.push_back(atual);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string conteudo(reinterpret_cast<const char*>(dados), tamanho);
    const LinhasArquivo linhas(conteudo);
    const std::vector<std::string> esperadas = linhasSimples(conteudo);
    CONFERE(linhas.size() == esperadas.size());
    CONFERE(linhas.bytes() == conteudo.size());

    std::vector<std::string_view> campos;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const std::string linha(linhas[i]);
        CONFERE(linha == esperadas[i]);

        DivideCampos(linha, campos);
        const std::vector<std::string> simples = camposSimples(linha);
        CONFERE(campos.size() == simples.size());
        for (std::size_t k = 0; k < campos.size(); ++k)
            CONFERE(campos[k] == simples[k]);

        bool aberta = false;
        const std::vector<std::string> lidos = CamposDaLinha(linha, &aberta);
        const LeituraLinha leitura = leLinha(linha);
        CONFERE(aberta == leitura.aberta);
        CONFERE(lidos == leitura.campos);
    }
    return 0;
}
