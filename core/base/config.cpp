/*
 * Loads an INI file into memory once, when the object is built, and records in estado_ why the
 * text may be empty. ReadString then scans the stored text line by line on every call, tracking
 * whether it is inside the requested section. pipelineDesligado reads a single key through
 * ReadString.
 */
#include "core/base/config.h"

#include "core/base/plataforma.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool ehBranco(char c) {
    // Vertical tab is not treated as a blank.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string apara(const std::string& s) {
    std::size_t ini = 0, fim = s.size();
    while (ini < fim && ehBranco(s[ini]))
        ++ini;
    while (fim > ini && ehBranco(s[fim - 1]))
        --fim;
    return s.substr(ini, fim - ini);
}

// ASCII folding only: the file's section and key names are plain ASCII, and folding bytes
// above 127 would depend on the locale.
bool iguaisSemCaixa(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

ConfiguracaoIni::ConfiguracaoIni(const std::string& caminho) {
    std::error_code erro;
    const auto tipo = std::filesystem::status(plataforma::caminho(caminho), erro).type();
    // A missing path is reported as Ausente before the error code is looked at.
    if (tipo == std::filesystem::file_type::not_found) {
        estado_ = Estado::Ausente;
        return;
    }
    if (erro) {
        estado_ = Estado::Ilegivel;
        return;
    }
    if (tipo != std::filesystem::file_type::regular) {
        estado_ = Estado::NaoRegular;
        return;
    }
    std::ifstream in(plataforma::caminho(caminho), std::ios::binary);
    if (!in) {
        estado_ = Estado::Ilegivel;
        return;
    }
    char bloco[16384];
    // The loop reads fixed blocks until the cap is reached or the stream stops.
    while (conteudo_.size() < TamanhoMaximoArquivo) {
        const std::size_t pedir = std::min(sizeof bloco, TamanhoMaximoArquivo - conteudo_.size());
        in.read(bloco, static_cast<std::streamsize>(pedir));
        // gcount is appended before the state check, so the last partial block is kept.
        conteudo_.append(bloco, static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    // Reaching end of file only sets eof and fail. bad means a real read error, and then any
    // partial text is thrown away.
    if (in.bad()) {
        conteudo_.clear();
        estado_ = Estado::Ilegivel;
        return;
    }
    estado_ = Estado::Lido;
}

std::string ConfiguracaoIni::ReadString(const std::string& secao, const std::string& chave,
                                        const std::string& padrao) const {
    std::istringstream linhas(conteudo_);
    std::string linha;
    bool naSecao = false;
    // The first matching key wins, and later duplicates are never seen. A section named twice is
    // matched again at its second header.
    while (std::getline(linhas, linha)) {
        std::string l = apara(linha);
        if (l.empty() || l[0] == ';' || l[0] == '#')
            continue;
        if (l[0] == '[') {
            std::size_t fecha = l.find(']');
            // A header with no ']' is skipped and leaves naSecao as it was. Text after ']' is
            // ignored.
            if (fecha == std::string::npos)
                continue;
            naSecao = iguaisSemCaixa(apara(l.substr(1, fecha - 1)), secao);
            continue;
        }
        if (!naSecao)
            continue;
        std::size_t igual = l.find('=');
        if (igual == std::string::npos || !iguaisSemCaixa(apara(l.substr(0, igual)), chave))
            continue;
        std::string valor = apara(l.substr(igual + 1));
        // Quotes are dropped only when both ends hold the same quote: 'a' gives a, while "a' and a
        // lone quote stay as written.
        if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
            valor.back() == valor.front())
            valor = valor.substr(1, valor.size() - 2);
        // The value is cut after the quotes are removed.
        if (valor.size() > TamanhoMaximoValor)
            valor.resize(TamanhoMaximoValor);
        return valor;
    }
    return padrao;
}

std::string caminhoConfiguracao() {
    return plataforma::caminhoConfiguracao();
}

bool pipelineDesligado(const ConfiguracaoIni& ini) {
    // Only a value that is exactly 0 after trimming counts. A missing key gives "" and so false.
    return ini.ReadString("configuracoes", "pipeline", "") == "0";
}
