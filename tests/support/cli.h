#pragma once
// codrex-cli run as a user's script runs it: through the shell, with no input, its exit code
// and both outputs kept in files of the test's own folder.
#include "db/ConexaoZeos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testcli {

struct Execucao {
    int saida = -1;
    std::string out, err;
};

// The bytes of a file; empty when it cannot be read.
inline std::string le(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A text's lines, without their line ends.
inline std::vector<std::string> linhas(const std::string& texto) {
    std::vector<std::string> r;
    std::istringstream in(texto);
    std::string l;
    while (std::getline(in, l))
        r.push_back(l);
    return r;
}

// The options that reach `banco`'s host, port and database.
inline std::string conexao(const db::ConnectionSettings& b) {
    return "--host " + b.host + " --port " + std::to_string(b.port) + " --database " + b.database;
}

// The shell command that runs `prefixo` codrex-cli `argumentos`, its outputs in dir/out and
// dir/err.
inline std::string comando(const std::filesystem::path& dir, const std::string& argumentos,
                           const std::string& prefixo = "") {
    return prefixo + std::string(CODREX_CLI) + " " + argumentos + " >" + (dir / "out").string() +
           " 2>" + (dir / "err").string() + " </dev/null";
}

// Runs comando() and reads back its exit code (-1 when it did not exit) and outputs.
inline Execucao roda(const std::filesystem::path& dir, const std::string& argumentos,
                     const std::string& prefixo = "") {
    Execucao e;
    const int status = std::system(comando(dir, argumentos, prefixo).c_str());
    e.saida = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.out = le(dir / "out");
    e.err = le(dir / "err");
    return e;
}

// An empty folder of each test's own, named after the program and the test because test
// programs run in parallel, and removed afterwards.
class Pasta : public ::testing::Test {
protected:
    explicit Pasta(std::string prefixo) : prefixo_(std::move(prefixo)) {}

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (prefixo_ + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path arquivo(const std::string& nome, const std::string& conteudo) {
        std::ofstream(dir / nome, std::ios::binary) << conteudo;
        return dir / nome;
    }

    std::filesystem::path dir;

private:
    std::string prefixo_;
};

// A test's folder and codrex-cli run with its outputs there.
class Cli : public Pasta {
protected:
    using Pasta::Pasta;

    static std::string conexao(const db::ConnectionSettings& b) { return testcli::conexao(b); }

    std::string comando(const std::string& argumentos, const std::string& prefixo = "") const {
        return testcli::comando(dir, argumentos, prefixo);
    }

    Execucao roda(const std::string& argumentos, const std::string& prefixo = "") const {
        return testcli::roda(dir, argumentos, prefixo);
    }
};

} // namespace testcli
