#pragma once
// What differs between the systems Codrex runs on, in one place: where files are, how they
// are opened and replaced, how a console asks a run to stop, and how text lines end. One
// implementation per system (plataforma_posix.cpp, plataforma_windows.cpp); the rest of the
// program never asks which system it is on.
//
// Paths are UTF-8 everywhere in the program; only these functions turn them into what the
// system's calls take.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace plataforma {

// Where the Clovia installation keeps its configuration on this system.
std::string caminhoConfiguracao();

// The user's own folder for documents (the home folder where there is no such thing),
// UTF-8; empty when the system cannot say.
std::string pastaDocumentos();

// A UTF-8 path as the standard library's file functions take it.
std::filesystem::path caminho(const std::string& utf8);

// And back: a path the standard library gave, as UTF-8.
std::string textoDoCaminho(const std::filesystem::path& caminho);

// Things a process of ours sets up before anything else: a listing piped to a reader that
// went away must fail its write, not end the process between a COMMIT and the line that
// records it.
void preparaProcesso();

// std::fopen for a UTF-8 path; the mode may hold "x" (fails when the file exists).
std::FILE* abre(const std::string& utf8, const char* modo);

// Replaces `destino` by `origem` in one step: whoever opens `destino` finds either the old
// file or the new one, whole. False with errno set when it could not.
bool substitui(const std::string& origem, const std::string& destino);

// The local time of `t`.
std::tm horaLocal(std::time_t t);

// The end of a line in the text files the program writes for people and other programs.
const char* fimDeLinha();

// The command line as UTF-8, whatever code page the console uses.
std::vector<std::string> argumentos(int argc, char** argv);

// A file written straight through to the system, with no buffer of ours: what a killed
// process wrote is there. -1 with errno set when it cannot be created or emptied.
int criaSaida(const std::string& utf8);
// Writes everything or returns false with errno set (an interrupted call is resumed).
bool escreveTudo(int descritor, const char* bytes, std::size_t n);
void fechaSaida(int descritor);
// The process's standard output and standard error.
int saidaPadrao();
bool erroEhTerminal();
bool entradaEhTerminal();
// Asks on the terminal and reads one line without showing what is typed (a password).
std::string leSemEco(const std::string& pergunta);
// Whether users other than the file's owner may read it (where the system can say).
bool outrosPodemLer(const std::string& utf8);

// The user's language for messages, as the system says it ("pt_BR.UTF-8", "pt-BR", "C"):
// LC_ALL, LC_MESSAGES and LANG in that order where set, then the system's own setting.
std::string idiomaDoUsuario();

// Console stop requests (Ctrl+C; SIGTERM, Ctrl+Break, closing the console window) only
// raise a flag that the run looks at between items. A second request ends the process at
// once.
void instalaParada();
// The request received (a signal number), or 0.
int paradaRecebida();

} // namespace plataforma
