#pragma once
#include <string>

// USUARIsenha of the user row the login last located; empty until one is.
extern std::string SenhaUsuario;
