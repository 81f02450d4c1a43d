#pragma once
// Values the main window's module holds for the whole run and the other windows read.
#include <string>

// Host name of the database server, from the configuration file; set once at start-up.
extern std::string ServidorConfigurado;
// Read from the configuration and kept, though nothing uses them.
extern std::string CaminhoCloviaServidor;
extern std::string CaminhoCloviaLocal;
// The configuration asked for one statement per round trip ("pipeline=0").
extern bool SemPipeline;
// 1 once the login window was left with "Entrar", 0 otherwise.
extern unsigned char ResultadoLogin;

// Reads server, the pipeline switch and the two path keys of the configuration file into
// the values above.
void carregaConfiguracao(const std::string& caminho);
