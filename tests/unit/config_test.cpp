/*
 * Checks how ConfiguracaoIni reads values from an INI file and how the globals built from it are
 * loaded. Section and key names match without case. Values are trimmed, and one matching pair of
 * quotes is stripped from them. Long values are cut, and CRLF endings are accepted. Other bytes
 * pass through unchanged. Most cases write a temporary file, build a ConfiguracaoIni on its path
 * and call ReadString with an empty default, so "not found" and "empty value" both read back as
 * "". Further tests cover which paths count as readable (estado), the read limit of
 * TamanhoMaximoArquivo bytes, and carregaConfiguracao refilling ServidorConfigurado,
 * CaminhoCloviaServidor, CaminhoCloviaLocal and SemPipeline on each call.
 */
#include "core/base/config.h"
#include "UnPrincipal/globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns a file on disk for one scope: the constructor writes the contents, and the destructor
// deletes the file. The name depends only on the process id, so two instances alive at once would
// share one path. The loops below create and destroy one instance per iteration, which keeps them
// from overlapping.
struct ArquivoTemporario {
    std::string caminho;
    explicit ArquivoTemporario(const std::string& conteudo) {
        // The process id in the name keeps test processes that run in parallel from writing each
        // other's file.
        caminho = (std::filesystem::temp_directory_path() /
                   ("codrex_config_" + std::to_string(::getpid()) + ".ini"))
                      .string();
        // Binary mode keeps "\r\n" and non-ASCII bytes exactly as written, so the CRLF and byte
        // cases exercise the parser and not stream translation. The temporary stream closes at the
        // end of this statement, so the file is complete before ConfiguracaoIni opens it.
        std::ofstream(caminho, std::ios::binary) << conteudo;
    }
    ~ArquivoTemporario() { std::remove(caminho.c_str()); }
};

// One table row. nome labels failures, arquivo is the raw file contents, secao and chave go to
// ReadString, and esperado is the expected result with an empty default.
struct Caso {
    const char* nome;
    std::string arquivo;
    const char* secao;
    const char* chave;
    std::string esperado;
};

// 2000 'a' followed by 1000 'b'. A cut at 2047 bytes keeps all the 'a's plus 47 'b's, so the
// result shows the limit counts bytes.
const std::string longo3000 = std::string(2000, 'a') + std::string(1000, 'b');

// Trimming happens before quote removal, so " \" srv01 \" " keeps the inner spaces. Only one outer
// pair of matching quotes is removed, and a lone or mismatched quote stays. A repeated
// [configuracoes] header is read again, while keys under other sections and lines starting with
// ';' or '#' are ignored.
const std::vector<Caso> casos = {
    {"simples", "[configuracoes]\nservidor=srv01\n", "configuracoes", "servidor", "srv01"},
    {"caixa_dos_nomes", "[Configuracoes]\nServidor=srv01\n", "configuracoes", "servidor", "srv01"},
    {"caixa_pedida", "[configuracoes]\nservidor=srv01\n", "CONFIGURACOES", "SERVIDOR", "srv01"},
    {"brancos_em_volta", "[configuracoes]\n  servidor  =   srv 01 \t\n", "configuracoes",
     "servidor", "srv 01"},
    {"aspas_duplas", "[configuracoes]\nservidor=\"srv01\"\n", "configuracoes", "servidor", "srv01"},
    {"aspas_simples", "[configuracoes]\nservidor='srv01'\n", "configuracoes", "servidor", "srv01"},
    {"aspas_com_brancos_dentro", "[configuracoes]\nservidor= \" srv01 \" \n", "configuracoes",
     "servidor", " srv01 "},
    {"so_um_par_de_aspas", "[configuracoes]\nservidor=\"\"srv01\"\"\n", "configuracoes", "servidor",
     "\"srv01\""},
    {"aspas_que_nao_casam", "[configuracoes]\nservidor=\"srv01'\n", "configuracoes", "servidor",
     "\"srv01'"},
    {"aspa_sozinha", "[configuracoes]\nservidor=\"\n", "configuracoes", "servidor", "\""},
    {"igual_no_valor", "[configuracoes]\nservidor=a=b\n", "configuracoes", "servidor", "a=b"},
    {"valor_vazio", "[configuracoes]\nservidor=\n", "configuracoes", "servidor", ""},
    {"corte_em_2047", "[configuracoes]\nservidor=" + longo3000 + "\n", "configuracoes", "servidor",
     longo3000.substr(0, 2047)},
    {"fim_de_linha_windows", "[configuracoes]\r\nservidor=srv01\r\n", "configuracoes", "servidor",
     "srv01"},
    {"sem_secao", "[outra]\nservidor=srv01\n", "configuracoes", "servidor", ""},
    {"sem_chave", "[configuracoes]\ncaminho_clovia_local=c:\\x\n", "configuracoes", "servidor", ""},
    {"chave_de_outra_secao", "[outra]\nservidor=errado\n[configuracoes]\ncaminho_clovia_local=x\n",
     "configuracoes", "servidor", ""},
    {"secao_volta_depois",
     "[configuracoes]\na=1\n[outra]\nservidor=errado\n[configuracoes]\nservidor=certo\n",
     "configuracoes", "servidor", "certo"},
    {"comentarios_e_linhas_vazias",
     "; cabecalho\n\n[configuracoes]\n\n;servidor=comentado\n# servidor=tambem\nservidor=srv\n",
     "configuracoes", "servidor", "srv"},
    {"prefixo_de_chave_nao_casa", "[configuracoes]\nservidores=x\n", "configuracoes", "servidor",
     ""},
    {"bytes_cp1252_intactos", "[configuracoes]\nservidor=S\xe3o Paulo\n", "configuracoes",
     "servidor", "S\xe3o Paulo"},
};

TEST(ConfiguracaoIni, RegrasDeLeitura) {
    for (const auto& c : casos) {
        // Labels any failure with the case name, since every case shares one EXPECT.
        SCOPED_TRACE(c.nome);
        ArquivoTemporario arq(c.arquivo);
        ConfiguracaoIni ini(arq.caminho);
        EXPECT_EQ(ini.ReadString(c.secao, c.chave, ""), c.esperado);
    }
}

// With no file, ReadString returns whatever default it is given, so both "" and "p" come back
// unchanged.
TEST(ConfiguracaoIni, ArquivoAusenteDaOPadrao) {
    ConfiguracaoIni ini("/nonexistent/dir/clovia.ini");
    EXPECT_EQ(ini.ReadString("configuracoes", "servidor", ""), "");
    EXPECT_EQ(ini.ReadString("configuracoes", "servidor", "p"), "p");
}

// Only regular files are read, and only their first MiB: a FIFO would wait for a writer
// forever, /dev/zero would fill the memory and a folder made the library throw.
TEST(ConfiguracaoIni, SoArquivosRegularesEAteUmMiB) {
    namespace fs = std::filesystem;
    const fs::path pasta =
        fs::temp_directory_path() / ("codrex_config_especiais_" + std::to_string(::getpid()));
    // Clears anything already at this path, because mkfifo fails if the name exists.
    fs::remove_all(pasta);
    fs::create_directories(pasta / "uma_pasta");
    // ASSERT rather than EXPECT, since the FIFO cases below depend on the FIFO existing.
    ASSERT_EQ(::mkfifo((pasta / "fila.ini").c_str(), 0600), 0);
    const std::string secao = "[configuracoes]\nservidor=srv01\n";
    // Exactly TamanhoMaximoArquivo bytes of ';', which read as comment lines. In grande_antes the
    // section lies inside the limit and is found. In grande_depois it starts after limit+1 bytes,
    // so the file is still Lido but the key is not found.
    const std::string enchimento(ConfiguracaoIni::TamanhoMaximoArquivo, ';');
    std::ofstream(pasta / "grande_antes.ini", std::ios::binary) << secao << enchimento;
    std::ofstream(pasta / "grande_depois.ini", std::ios::binary) << enchimento << "\n" << secao;
    // A symlink to grande_antes is expected to be Lido with srv01, so links are followed to their
    // regular target.
    fs::create_symlink(pasta / "grande_antes.ini", pasta / "ligacao.ini");

    using E = ConfiguracaoIni::Estado;
    struct Especial {
        std::string caminho;
        E estado;
        std::string servidor;
    };
    // "/dev/zero" is a device rather than a regular file, so it must be refused without being
    // read.
    const std::vector<Especial> casos = {
        {(pasta / "nada.ini").string(), E::Ausente, ""},
        {(pasta / "uma_pasta").string(), E::NaoRegular, ""},
        {(pasta / "fila.ini").string(), E::NaoRegular, ""},
        {"/dev/zero", E::NaoRegular, ""},
        {(pasta / "grande_antes.ini").string(), E::Lido, "srv01"},
        {(pasta / "ligacao.ini").string(), E::Lido, "srv01"},
        {(pasta / "grande_depois.ini").string(), E::Lido, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        ConfiguracaoIni ini(c.caminho);
        EXPECT_EQ(ini.estado(), c.estado);
        EXPECT_EQ(ini.ReadString("configuracoes", "servidor", ""), c.servidor);
    }
    // Skipped if the ASSERT above fails; the remove_all before creation copes with what is left
    // behind.
    fs::remove_all(pasta);
}

// The backslashes inside the single quotes reach the expected values unchanged, so they are not
// treated as escapes.
TEST(ConfiguracaoIni, CarregaOsTresValoresGuardados) {
    ArquivoTemporario arq("[CONFIGURACOES]\nServidor = \"db.clinica\"\n"
                          "caminho_clovia_servidor='\\\\srv\\clovia'\n"
                          "caminho_clovia_local=c:\\clovia\n");
    carregaConfiguracao(arq.caminho);
    EXPECT_EQ(ServidorConfigurado, "db.clinica");
    EXPECT_EQ(CaminhoCloviaServidor, "\\\\srv\\clovia");
    EXPECT_EQ(CaminhoCloviaLocal, "c:\\clovia");

    // A later start without the file leaves everything empty, silently.
    carregaConfiguracao("/nonexistent/clovia.ini");
    EXPECT_EQ(ServidorConfigurado, "");
    EXPECT_EQ(CaminhoCloviaServidor, "");
    EXPECT_EQ(CaminhoCloviaLocal, "");
}

// Only an explicit 0 turns the round-trip batching off; anything else keeps the default.
TEST(ConfiguracaoIni, PipelineDesligadoSoComZero) {
    // A quoted "0" with mixed-case names also counts. An empty value, the key in another section
    // or an empty file leave batching on.
    const std::vector<std::pair<std::string, bool>> casos{
        {"[configuracoes]\npipeline=0\n", true},  {"[Configuracoes]\nPipeline = \"0\"\n", true},
        {"[configuracoes]\npipeline=1\n", false}, {"[configuracoes]\npipeline=\n", false},
        {"[outra]\npipeline=0\n", false},         {"", false}};
    for (const auto& [arquivo, desligado] : casos) {
        SCOPED_TRACE(arquivo);
        ArquivoTemporario arq(arquivo);
        // pipelineDesligado and the global SemPipeline set by carregaConfiguracao must agree for
        // each file.
        EXPECT_EQ(pipelineDesligado(ConfiguracaoIni(arq.caminho)), desligado);
        carregaConfiguracao(arq.caminho);
        EXPECT_EQ(SemPipeline, desligado);
    }
}

} // namespace
