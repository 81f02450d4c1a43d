/*
 * Holds configuration values shared by the whole process and fills them from an INI file.
 * carregaConfiguracao must run before they are read, since until then the strings are empty and
 * SemPipeline is false.
 */
#include "UnPrincipal/globals.h"

#include "core/base/config.h"

std::string ServidorConfigurado;
std::string CaminhoCloviaServidor;
std::string CaminhoCloviaLocal;
bool SemPipeline = false;
unsigned char ResultadoLogin = 0;

void carregaConfiguracao(const std::string& caminho) {
    ConfiguracaoIni ini(caminho);
    ServidorConfigurado = ini.ReadString("configuracoes", "servidor", "");
    CaminhoCloviaServidor = ini.ReadString("configuracoes", "caminho_clovia_servidor", "");
    CaminhoCloviaLocal = ini.ReadString("configuracoes", "caminho_clovia_local", "");
    SemPipeline = pipelineDesligado(ini);
}
