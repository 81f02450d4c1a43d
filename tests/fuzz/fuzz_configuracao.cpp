// The configuration reader: a value written by the file's rules reads back as written,
// whatever follows it in the file, with section and key in any letter case; an arbitrary
// file never gives a value longer than 2047 characters.
#include "core/base/config.h"
#include "confere.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string arquivoDeTrabalho() {
    char modelo[] = "/tmp/codrex_fuzz_configuracao_XXXXXX";
    const int fd = ::mkstemp(modelo);
    CONFERE(fd >= 0);
    ::close(fd);
    return modelo;
}

void grava(const std::string& caminho, const std::string& conteudo) {
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    CONFERE(f != nullptr);
    CONFERE(std::fwrite(conteudo.data(), 1, conteudo.size(), f) == conteudo.size());
    std::fclose(f);
}

bool branco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A name or value as a file can hold it: no line ends, none of `proibidos`, no blanks at
// either end, and not empty.
std::string limpo(std::string s, const std::string& proibidos, const char* seVazio) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || proibidos.find(c) != std::string::npos)
            c = '_';
    while (!s.empty() && branco(s.front()))
        s.erase(s.begin());
    while (!s.empty() && branco(s.back()))
        s.pop_back();
    return s.empty() ? seVazio : s;
}

std::string trocaCaixa(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    static const std::string caminho = arquivoDeTrabalho();
    FuzzedDataProvider fdp(dados, tamanho);
    const std::string secao = limpo(fdp.ConsumeRandomLengthString(24), "]", "s");
    std::string chave = limpo(fdp.ConsumeRandomLengthString(24), "=", "k");
    if (chave[0] == ';' || chave[0] == '#' || chave[0] == '[')
        chave.insert(chave.begin(), 'k');
    std::string valor = limpo(fdp.ConsumeRandomLengthString(3000), "", "v");
    const int aspas = fdp.ConsumeIntegralInRange(0, 2);
    const std::string antes(fdp.ConsumeIntegralInRange(0, 3), ' ');
    const std::string depois(fdp.ConsumeIntegralInRange(0, 3), '\t');
    const std::string resto = fdp.ConsumeRemainingBytesAsString();
    // Unquoted, a value that starts and ends with the same quote would lose them.
    if (aspas == 0 && (valor[0] == '"' || valor[0] == '\''))
        valor.insert(valor.begin(), 'v');
    const std::string escrito = aspas == 1   ? "\"" + valor + "\""
                                : aspas == 2 ? "'" + valor + "'"
                                             : valor;

    grava(caminho, "[" + secao + "]\n" + antes + chave + antes + "=" + depois + escrito + depois +
                       "\n" + resto);
    const ConfiguracaoIni ini(caminho);
    CONFERE(ini.estado() == ConfiguracaoIni::Estado::Lido);
    const std::string esperado = valor.substr(0, ConfiguracaoIni::TamanhoMaximoValor);
    CONFERE(ini.ReadString(secao, chave, "<none>") == esperado);
    CONFERE(ini.ReadString(trocaCaixa(secao), trocaCaixa(chave), "<none>") == esperado);

    // The rest alone, read with the same names: whatever it holds, never past the cut.
    grava(caminho, resto);
    const ConfiguracaoIni soResto(caminho);
    const std::string lido = soResto.ReadString(secao, chave, "");
    CONFERE(lido.size() <= ConfiguracaoIni::TamanhoMaximoValor);
    CONFERE(soResto.ReadString(trocaCaixa(secao), trocaCaixa(chave), "") == lido);
    return 0;
}
