/*
 * POSIX side of the platform layer: paths and arguments pass through as the bytes they are, line
 * ends are "\n", and a stop request is a signal number stored by a handler. instalaParada must run
 * before paradaRecebida can return anything but zero; callers poll it between pieces of work.
 * escreveTudo loops over partial writes and retries writes cut by a signal.
 */
#include "core/base/plataforma.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace plataforma {

namespace {

// Zero until SIGINT or SIGTERM arrives, then that signal's number; volatile sig_atomic_t so the
// handler's store is seen by the polling code.
volatile std::sig_atomic_t parada_ = 0;

// Only stores the number; the work of stopping is left to whoever polls paradaRecebida.
extern "C" void aoSinal(int s) {
    parada_ = s;
}

} // namespace

std::string caminhoConfiguracao() {
    return "/etc/clovia/clovia.ini";
}

std::string pastaDocumentos() {
    const char* casa = std::getenv("HOME");
    // An unset HOME gives an empty string rather than a null pointer.
    return casa ? casa : "";
}

std::filesystem::path caminho(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string textoDoCaminho(const std::filesystem::path& caminho) {
    return caminho.string();
}

void preparaProcesso() {
    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::FILE* abre(const std::string& utf8, const char* modo) {
    return std::fopen(utf8.c_str(), modo);
}

bool substitui(const std::string& origem, const std::string& destino) {
    return std::rename(origem.c_str(), destino.c_str()) == 0;
}

std::tm horaLocal(std::time_t t) {
    std::tm tm{};
    // localtime_r fills this local tm rather than a shared static buffer.
    localtime_r(&t, &tm);
    return tm;
}

const char* fimDeLinha() {
    return "\n";
}

std::vector<std::string> argumentos(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

int criaSaida(const std::string& utf8) {
    // O_CLOEXEC keeps the descriptor out of child processes; 0644 is still reduced by the umask.
    return ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool escreveTudo(int descritor, const char* p, std::size_t falta) {
    while (falta > 0) {
        // write may take fewer bytes than asked; the loop advances past what was written.
        const ssize_t n = ::write(descritor, p, falta);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        falta -= static_cast<std::size_t>(n);
    }
    return true;
}

void fechaSaida(int descritor) {
    ::close(descritor);
}

int saidaPadrao() {
    return STDOUT_FILENO;
}

bool erroEhTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool entradaEhTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::string leSemEco(const std::string& pergunta) {
    std::cerr << pergunta << std::flush;
    termios antes{};
    // Fails when stdin is a pipe or file; the line is then read with echo untouched.
    const bool terminal = tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem = antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
    }
    std::string linha;
    std::getline(std::cin, linha);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    // The user's Enter was not echoed, so the line break is written here.
    std::cerr << '\n';
    return linha;
}

bool outrosPodemLer(const std::string& utf8) {
    struct stat st {};
    // True when the group or others read bit is set; a failed stat counts as not readable.
    return ::stat(utf8.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string idiomaDoUsuario() {
    // LC_ALL beats LC_MESSAGES beats LANG; empty values are skipped, and "C" is the fallback.
    for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* valor = std::getenv(nome);
        if (valor && *valor)
            return valor;
    }
    return "C";
}

void instalaParada() {
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART: a statement on its way is not cut short by the signal, its reply is still
    // read. SA_RESETHAND: a second signal is no longer caught and ends the process.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int paradaRecebida() {
    return parada_;
}

} // namespace plataforma
