#include "UnPrincipal/globals.h"

std::string ServidorConfigurado;
std::string CaminhoCloviaServidor;
std::string CaminhoCloviaLocal;
unsigned char ResultadoLogin = 0;
