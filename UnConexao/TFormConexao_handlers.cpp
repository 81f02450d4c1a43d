#include "UnConexao/TFormConexao.h"

void TFormConexao::FormShow() {}

void TFormConexao::edNomeExit() {}

void TFormConexao::edSenhaExit() {}

void TFormConexao::FormKeyPress(char&) {}

void TFormConexao::edNomeKeyPress(char&) {}

void TFormConexao::edSenhaKeyPress(char&) {}
