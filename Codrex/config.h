#pragma once
// Reading the Clovia installation's INI file. Our own reader, so the same rules hold on every
// platform: names without regard to case, blanks and one pair of quotes around a value dropped,
// values cut to 2047 characters, anything missing read as the empty text.
#include <string>

class ConfiguracaoIni {
public:
    // Reads the whole file once; a file that cannot be opened is simply empty.
    explicit ConfiguracaoIni(const std::string& caminho);

    // The value of key in section, or padrao when the section or the key is missing.
    std::string ReadString(const std::string& secao, const std::string& chave,
                           const std::string& padrao = "") const;

    static constexpr std::size_t TamanhoMaximoValor = 2047;

private:
    std::string conteudo_;
};

// Where the Clovia installation keeps its configuration on this platform.
std::string caminhoConfiguracao();

// Reads server and the two path keys into the held values of the main window's module.
void carregaConfiguracao(const std::string& caminho);
