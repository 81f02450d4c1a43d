/*
 * Holds the stored password of the user that the login located.
 */
#include "UnConexao/conexao_globals.h"

std::string SenhaUsuario;
