#pragma once
// Reading the Clovia installation's INI file. Our own reader, so the same rules hold on every
// platform: names without regard to case, blanks and one pair of quotes around a value dropped,
// values cut to 2047 characters, anything missing read as the empty text.
#include <string>

class ConfiguracaoIni {
public:
    // How reading the file went. The window reads every case but Lido as an empty file;
    // codrex-cli refuses a file it was named explicitly and could not read.
    enum class Estado { Lido, Ausente, NaoRegular, Ilegivel };

    // Reads the file once, up to TamanhoMaximoArquivo bytes; a file that cannot be read is
    // simply empty. Only regular files are opened: a FIFO would wait for a writer and a
    // device such as /dev/zero would never end.
    explicit ConfiguracaoIni(const std::string& caminho);

    Estado estado() const { return estado_; }

    // The value of key in section, or padrao when the section or the key is missing.
    std::string ReadString(const std::string& secao, const std::string& chave,
                           const std::string& padrao = "") const;

    static constexpr std::size_t TamanhoMaximoValor = 2047;
    // Far beyond any real installation's file; what lies past it is not read.
    static constexpr std::size_t TamanhoMaximoArquivo = std::size_t{1} << 20;

private:
    std::string conteudo_;
    Estado estado_ = Estado::Ausente;
};

// Where the Clovia installation keeps its configuration on this platform.
std::string caminhoConfiguracao();

// "pipeline=0" in section configuracoes: send every statement in its own round trip.
bool pipelineDesligado(const ConfiguracaoIni& ini);
