/*
 * Translates the command-line tool's English messages into Portuguese when the user's language
 * code begins with "pt", by looking each text up in a fixed table of English–Portuguese pairs. A
 * caller passes the English literal to tr and gets back either that same pointer or the table's
 * Portuguese text. Matching is by exact content, so the literal at the call site must equal a
 * table entry character for character, trailing spaces and newlines included. The language is
 * decided once, on the first call of emPortugues, and kept for the rest of the process.
 */
#include "cli/mensagens.h"

#include "core/base/plataforma.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// One message in both languages; tr compares the English side by content with strcmp, not by
// pointer, so two separate copies of the same literal find the same entry.
struct Traducao {
    const char* ingles;
    const char* portugues;
};

// Sentences cut where the program joins them with values keep their pieces here, each
// in the order the sentence prints them.
const Traducao TABELA[] = {
    // The command line.
    {"invalid port: ", "porta inválida: "},
    {" needs a value", " precisa de um valor"},
    {"unknown option: ", "opção desconhecida: "},
    {"missing command", "falta o comando"},
    {"unknown option for ", "opção desconhecida para "},
    {" takes exactly one FILE", " recebe exatamente um ARQUIVO"},
    {"report takes med or mat", "report recebe med ou mat"},
    {"report needs --altered FILE", "report precisa de --altered ARQUIVO"},
    {"undo takes exactly one SCRIPT", "undo recebe exatamente um SCRIPT"},
    {"unknown command: ", "comando desconhecido: "},
    // The connection and its password.
    {"codrex-cli: warning: --password P can be seen by other users of this machine; "
     "use --password alone, --password-file or CODREX_PASSWORD",
     "codrex-cli: aviso: --password P pode ser visto pelos outros usuários desta máquina; "
     "use --password sozinho, --password-file ou CODREX_PASSWORD"},
    {"codrex-cli: password file cannot be read: ",
     "codrex-cli: o arquivo de senha não pode ser lido: "},
    {"codrex-cli: password file can be read by other users: ",
     "codrex-cli: o arquivo de senha pode ser lido por outros usuários: "},
    {" (chmod 600 it)\n", " (faça chmod 600 nele)\n"},
    {"codrex-cli: --password without a value asks on a terminal, and there is none; "
     "use --password-file or CODREX_PASSWORD",
     "codrex-cli: --password sem valor pede a senha num terminal, e não há nenhum; "
     "use --password-file ou CODREX_PASSWORD"},
    {"Password: ", "Senha: "},
    {"configuration file not found", "arquivo de configuração não encontrado"},
    {"configuration file is not a regular file",
     "o arquivo de configuração não é um arquivo comum"},
    {"configuration file cannot be read", "o arquivo de configuração não pode ser lido"},
    // The run.
    {"another Codrex run is processing this database since ",
     "outra execução do Codrex está processando este banco desde "},
    {"an unknown time", "um momento desconhecido"},
    {" (from ", " (a partir de "},
    {"; nothing was sent", "; nada foi enviado"},
    {"no index on ", "sem índice em "},
    {": this run should take about ", ": esta execução deve levar cerca de "},
    {"; with the index about ", "; com o índice, cerca de "},
    {" (--create-index creates ", " (--create-index cria "},
    {" first)\n", " antes)\n"},
    {"creating index ", "criando o índice "},
    {" on ", " em "},
    {" of ", " de "},
    {" items done", " itens concluídos"},
    {"; last item done: ", "; último item concluído: "},
    {": registration written, code not updated", ": registro gravado, código não atualizado"},
    {"run aborted: ", "execução abortada: "},
    {"items in state unknown are named above: check them or run again",
     "os itens em estado desconhecido estão nomeados acima: confira-os ou execute de novo"},
    {"run aborted: the database lock could not be confirmed: ",
     "execução abortada: a trava do banco não pôde ser confirmada: "},
    {"the database lock was lost (its connection is gone, or another run holds it): "
     "stopped before the next item, so as not to write alongside another run: ",
     "a trava do banco foi perdida (sua conexão caiu, ou outra execução a detém): "
     "parada antes do próximo item, para não gravar junto com outra execução: "},
    {"; the not-altered report was not made", "; o relatório dos não alterados não foi feito"},
    {"the altered listing could not be written: ",
     "a listagem dos alterados não pôde ser gravada: "},
    {": code updated and committed, not in the listing",
     ": código atualizado e confirmado, fora da listagem"},
    {"run stopped: ", "execução parada: "},
    {"stopped by signal ", "parada pelo sinal "},
    {"skipped", "pulado"},
    {"state unknown: the COMMIT was sent and its reply never came, so the update may or may "
     "not be in the database (run again to settle it): ",
     "estado desconhecido: o COMMIT foi enviado e sua resposta nunca chegou, então a "
     "atualização pode ou não estar no banco (execute de novo para resolver): "},
    {"left", "restantes"},
    // The undo.
    {"The run that wrote this script did not finish: applying what it committed, last first.",
     "A execução que gravou este script não terminou: aplicando o que ela confirmou, do último "
     "ao primeiro."},
    {"script cut short at line ", "script cortado na linha "},
    {" (byte ", " (byte "},
    {"): applying its ", "): aplicando seus "},
    {" complete block(s) before the cut; what came after cannot be undone from this file",
     " bloco(s) completo(s) antes do corte; o que veio depois não pode ser desfeito por este "
     "arquivo"},
    {"skipped: ", "pulado: "},
    {"nothing to restore: all ", "nada a restaurar: todas as "},
    {" rows already hold their values from before the run\n",
     " linhas já têm os valores de antes da execução\n"},
};

// A prefix test: rfind with position 0 only looks for "pt" at the very start, so "pt_BR.UTF-8" and
// "pt" choose Portuguese while "en_US.UTF-8" chooses English.
bool decidePortugues() {
    return plataforma::idiomaDoUsuario().rfind("pt", 0) == 0;
}

} // namespace

bool emPortugues() {
    // A function-local static, so the language is read from the platform on the first call only
    // and its initialization runs once even if threads race; later changes to the user's language
    // are not seen.
    static const bool portugues = decidePortugues();
    return portugues;
}

// Returns either the caller's own pointer or a pointer into the static table, so the result lives
// as long as the program and is never freed. For example, with a Portuguese language tr(" of ")
// gives " de ", while tr(" of") without the trailing space matches no entry.
const char* tr(const char* ingles) {
    // A linear scan on every call; the first entry whose English text matches wins, so a
    // duplicated English text would only ever yield its first translation.
    for (const Traducao& t : TABELA)
        if (std::strcmp(t.ingles, ingles) == 0)
            return emPortugues() ? t.portugues : ingles;
    // A text asked for and missing from the table is a typing slip between the two: the
    // tests' runs, in English too, stop on it.
    assert(!"codrex-cli message missing from the Portuguese table");
    // With NDEBUG defined the assert above compiles away, so a text missing from the table reaches
    // this line and is printed in English whatever the user's language.
    return ingles;
}

} // namespace cli
