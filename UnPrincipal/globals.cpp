#include "UnPrincipal/globals.h"

std::string ServidorConfigurado;
std::string CaminhoCloviaServidor;
std::string CaminhoCloviaLocal;
bool SemPipeline = false;
unsigned char ResultadoLogin = 0;
