/*
 * Opens and writes the command's output files as plain descriptors, and turns every failure into
 * an ErroArquivo carrying a Windows-1252 message. Saidas owns each file opened through it, so the
 * raw pointers it hands out stay valid while it lives. AcompanhaExecucao reacts to the runner's
 * calls item by item: registroEfetivado marks an item as half done, trocaEfetivada, falha or
 * itemConcluido clears that mark, and itemConcluido also counts the item. A listing write that
 * fails is stored rather than thrown, which turns pararSolicitado true.
 */
#include "cli/saidas.h"

#include "cli/mensagens.h"
#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "core/base/plataforma.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace cli {

namespace {

// Windows-1252 like every other message of the shared logic: whoever prints it converts once.
[[noreturn]] void falhaGravar(const std::string& caminho, int erro) {
    // errno arrives as an argument, captured by the caller right after the failing call, before
    // building this message could change it.
    throw ErroArquivo(Cp1252("Não foi possível gravar \"") + utf8ParaCp1252(caminho) +
                      "\": " + std::strerror(erro));
}

} // namespace

ArquivoSaida::ArquivoSaida(const std::string& caminho) : caminho_(caminho) {
    fd_ = plataforma::criaSaida(caminho);
    // A negative descriptor means creation failed, and errno is read at once.
    if (fd_ < 0)
        falhaGravar(caminho, errno);
}

ArquivoSaida::~ArquivoSaida() {
    // proprio_ is false for standard output, so it is never closed here.
    if (proprio_ && fd_ >= 0)
        plataforma::fechaSaida(fd_);
}

std::unique_ptr<ArquivoSaida> ArquivoSaida::saidaPadrao() {
    // Text still pending in std::cout is flushed first, because the descriptor is written directly
    // from now on and would otherwise get ahead of it.
    std::cout.flush();
    // "-" stands for standard output in the path shown by error messages.
    std::unique_ptr<ArquivoSaida> a(new ArquivoSaida(plataforma::saidaPadrao(), "-"));
    a->proprio_ = false;
    return a;
}

void ArquivoSaida::escreve(const std::string& bytes) {
    // On false, errno at that moment supplies the reason in the message.
    if (!plataforma::escreveTudo(fd_, bytes.data(), bytes.size()))
        falhaGravar(caminho_, errno);
}

const char* ArquivoSaida::fimDeLinha() const {
    return proprio_ ? plataforma::fimDeLinha() : "\n";
}

void ArquivoSaida::escreveLinha(const std::string& linhaCp1252) {
    // Converts one line from Windows-1252 to UTF-8 and adds the end mark, so callers pass the line
    // without one.
    escreve(cp1252ParaUtf8(linhaCp1252) + fimDeLinha());
}

ArquivoSaida* Saidas::abre(const std::optional<std::string>& caminho) {
    if (!caminho)
        return nullptr;
    // Kept in arquivos_ so that the pointer returned stays valid until the Saidas is destroyed,
    // which closes all of its files.
    arquivos_.push_back(std::make_unique<ArquivoSaida>(*caminho));
    return arquivos_.back().get();
}

void instalaParadaPorSinal() {
    plataforma::instalaParada();
}

bool paradaSolicitada() {
    // Nonzero once a stop was received; sinalRecebido returns that same value.
    return plataforma::paradaRecebida() != 0;
}

int sinalRecebido() {
    return plataforma::paradaRecebida();
}

std::string descreveItem(const std::string& codAtual, const std::string& codAnterior,
                         const std::string& nome) {
    return DescricaoItem(codAtual, codAnterior, nome);
}

// Example: a failure at the code step of item "123 / 45 (NAME)" reads "item 123 / 45 (NAME),
// código: " followed by the message.
std::string linhaFalha(const FalhaItem& f) {
    std::string etapa;
    switch (f.etapa) {
    case EtapaFalha::Registro:
        etapa = "registro ANVISA";
        break;
    case EtapaFalha::Troca:
    case EtapaFalha::SemLinhas:
        etapa = Cp1252("código");
        break;
    case EtapaFalha::CodigoVazio:
        etapa = Cp1252(tr("skipped"));
        break;
    }
    std::string linha =
        "item " + descreveItem(f.codAtual, f.codAnterior, f.nomeComercial) + ", " + etapa + ": ";
    // The unknown-state note comes before the server's message, so the reader knows the COMMIT may
    // have taken effect.
    if (f.estadoDesconhecido)
        linha += Cp1252(tr("state unknown: the COMMIT was sent and its reply never came, so the "
                           "update may or may not be in the database (run again to settle it): "));
    return linha + f.mensagem;
}

void AcompanhaExecucao::inicio(TipoArquivo tipo, bool, bool, std::size_t total) {
    total_ = total;
    // A header that cannot be written is stored, not thrown, so pararSolicitado turns true and no
    // listing line is tried after it.
    try {
        for (const std::string& l : CabecalhoAlterados(tipo))
            listagem_.escreveLinha(l);
    } catch (const std::exception& e) {
        erroListagem_ = e.what();
    }
}

void AcompanhaExecucao::registroEfetivado(const ItemExecucao& item) {
    // Set between an item's two transactions. It is cleared by trocaEfetivada, by a failure past
    // the registration step, or by itemConcluido.
    registroSemCodigo_ =
        descreveItem(item.campos.codAtual, item.campos.codAnterior, item.campos.nomeComercial);
}

// The code update is committed whatever becomes of its line: a line that cannot be written
// names the item instead, and the run stops before the next one.
void AcompanhaExecucao::trocaEfetivada(const ItemExecucao& item, unsigned long long,
                                       const std::string& linha) {
    registroSemCodigo_.clear();
    // Once the listing has failed, no further line is tried; the item is named in naoListados_
    // instead.
    if (!erroListagem_.empty()) {
        naoListados_.push_back(
            descreveItem(item.campos.codAtual, item.campos.codAnterior, item.campos.nomeComercial));
        return;
    }
    try {
        listagem_.escreveLinha(linha);
    } catch (const std::exception& e) {
        erroListagem_ = e.what();
        naoListados_.push_back(
            descreveItem(item.campos.codAtual, item.campos.codAnterior, item.campos.nomeComercial));
    }
}

void AcompanhaExecucao::falha(const FalhaItem& f) {
    if (f.estadoDesconhecido)
        ++desconhecidos_;
    // The code update's own outcome is told here; the item is no longer half done unasked.
    if (f.etapa != EtapaFalha::Registro)
        registroSemCodigo_.clear();
    std::cerr << cp1252ParaUtf8(linhaFalha(f)) << std::endl;
}

void AcompanhaExecucao::itemConcluido(const ItemExecucao& item) {
    // Counts every item the runner reports as finished, and keeps its description as the last one
    // done.
    ++concluidos_;
    registroSemCodigo_.clear();
    ultimo_ =
        descreveItem(item.campos.codAtual, item.campos.codAnterior, item.campos.nomeComercial);
}

} // namespace cli
