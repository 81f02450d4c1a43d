#include "core/base/plataforma.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <sys/stat.h>

namespace plataforma {

namespace {

std::wstring largo(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string estreito(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

volatile LONG parada_ = 0;
// Set once the program has reached a point where closing the console costs nothing.
volatile LONG parado_ = 0;

BOOL WINAPI aoControle(DWORD evento) {
    int sinal = SIGINT;
    if (evento == CTRL_BREAK_EVENT)
        sinal = SIGBREAK;
    else if (evento != CTRL_C_EVENT)
        sinal = SIGTERM;
    // A second request is left to the system, which ends the process.
    if (InterlockedCompareExchange(&parada_, sinal, 0) != 0)
        return FALSE;
    if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT ||
        evento == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns: give the current item a few
        // seconds to be committed and written down first.
        for (int i = 0; i < 45 && parado_ == 0; ++i)
            Sleep(100);
    }
    return TRUE;
}

} // namespace

std::string caminhoConfiguracao() {
    return "c:\\clovia\\clovia.ini";
}

std::string pastaDocumentos() {
    wchar_t pasta[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, pasta) != S_OK)
        return {};
    return estreito(pasta);
}

std::filesystem::path caminho(const std::string& utf8) {
    return std::filesystem::path(largo(utf8));
}

std::string textoDoCaminho(const std::filesystem::path& caminho) {
    return estreito(caminho.wstring().c_str());
}

// Windows has no signal for a closed pipe: a failed write already says so.
void preparaProcesso() {}

std::FILE* abre(const std::string& utf8, const char* modo) {
    const std::string m(modo);
    const std::wstring w = largo(utf8);
    if (m.find('x') == std::string::npos)
        return _wfopen(w.c_str(), largo(m).c_str());
    // The runtime's fopen may not know "x": create the file exclusively first.
    std::string semX;
    for (char c : m)
        if (c != 'x')
            semX += c;
    const int fd = _wopen(w.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* f = _wfdopen(fd, largo(semX).c_str());
    if (!f)
        _close(fd);
    return f;
}

bool substitui(const std::string& origem, const std::string& destino) {
    if (MoveFileExW(largo(origem).c_str(), largo(destino).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
}

std::tm horaLocal(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

const char* fimDeLinha() {
    return "\r\n";
}

std::vector<std::string> argumentos(int argc, char** argv) {
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i)
        r.push_back(estreito(w[i]));
    LocalFree(w);
    return r;
}

int criaSaida(const std::string& utf8) {
    return _wopen(largo(utf8).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool escreveTudo(int descritor, const char* p, std::size_t falta) {
    while (falta > 0) {
        const unsigned parte = falta > (1u << 30) ? (1u << 30) : static_cast<unsigned>(falta);
        const int n = _write(descritor, p, parte);
        if (n < 0)
            return false;
        p += n;
        falta -= static_cast<std::size_t>(n);
    }
    return true;
}

void fechaSaida(int descritor) {
    _close(descritor);
}

int saidaPadrao() {
    return 1;
}

bool erroEhTerminal() {
    return _isatty(2) != 0;
}

bool entradaEhTerminal() {
    return _isatty(0) != 0;
}

std::string leSemEco(const std::string& pergunta) {
    std::cerr << pergunta << std::flush;
    HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    const bool console = GetConsoleMode(entrada, &modo) != 0;
    if (console)
        SetConsoleMode(entrada, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string linha;
    std::getline(std::cin, linha);
    if (!linha.empty() && linha.back() == '\r')
        linha.pop_back();
    if (console)
        SetConsoleMode(entrada, modo);
    std::cerr << '\n';
    return linha;
}

// Reading the file's access list is left out: on a desktop the user's own profile folder is
// what keeps others out.
bool outrosPodemLer(const std::string&) {
    return false;
}

std::string idiomaDoUsuario() {
    for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* valor = std::getenv(nome);
        if (valor && *valor)
            return valor;
    }
    wchar_t nome[LOCALE_NAME_MAX_LENGTH];
    if (GetUserDefaultLocaleName(nome, LOCALE_NAME_MAX_LENGTH) > 0)
        return estreito(nome);
    return "C";
}

void instalaParada() {
    SetConsoleCtrlHandler(aoControle, TRUE);
}

int paradaRecebida() {
    const int p = static_cast<int>(parada_);
    // The run asks between items: a close of the console waiting on it may go ahead.
    if (p != 0)
        InterlockedExchange(&parado_, 1);
    return p;
}

} // namespace plataforma
