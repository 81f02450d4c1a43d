// Header recognition: the first line as LeCabecalho reads it from a file, and the kind and
// month ReconheceCabecalho takes from it, against a plain reading of the rule.
#include "core/arquivo/import.h"
#include "confere.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string arquivoDeTrabalho() {
    char modelo[] = "/tmp/codrex_fuzz_cabecalho_XXXXXX";
    const int fd = ::mkstemp(modelo);
    CONFERE(fd >= 0);
    ::close(fd);
    return modelo;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    static const std::string caminho = arquivoDeTrabalho();
    const std::string conteudo(reinterpret_cast<const char*>(dados), tamanho);
    {
        std::FILE* f = std::fopen(caminho.c_str(), "wb");
        CONFERE(f != nullptr);
        CONFERE(std::fwrite(conteudo.data(), 1, conteudo.size(), f) == conteudo.size());
        std::fclose(f);
    }

    // The first line ends at the first LF, a CR right before it dropped; a lone CR is part of
    // the line; only the first MiB counts.
    std::string esperada = conteudo.substr(0, conteudo.find('\n'));
    if (esperada.size() < conteudo.size() && !esperada.empty() && esperada.back() == '\r')
        esperada.pop_back();
    if (esperada.size() > (1u << 20))
        esperada.resize(1u << 20);
    const std::string linha = LeCabecalho(caminho);
    CONFERE(linha == esperada);

    // Month: characters 30 to 38 (fewer on a shorter line). Kind: "Med" or "Mat" exactly at
    // 39 to 41, nothing else.
    const Cabecalho c = ReconheceCabecalho(linha);
    CONFERE(c.mesReferencia == (linha.size() >= 30 ? linha.substr(29, 9) : std::string()));
    const std::string tipo = linha.size() >= 41 ? linha.substr(38, 3) : std::string();
    if (tipo == "Med")
        CONFERE(c.tipo == TipoArquivo::Medicamento);
    else if (tipo == "Mat")
        CONFERE(c.tipo == TipoArquivo::Material);
    else
        CONFERE(!c.tipo.has_value());
    return 0;
}
