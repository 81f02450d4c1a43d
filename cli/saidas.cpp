#include "cli/saidas.h"

#include "core/base/cp1252.h"
#include "core/base/plataforma.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace cli {

namespace {

[[noreturn]] void falhaGravar(const std::string& caminho, int erro) {
    throw std::runtime_error("N\xC3\xA3o foi poss\xC3\xADvel gravar \"" + caminho +
                             "\": " + std::strerror(erro));
}

} // namespace

ArquivoSaida::ArquivoSaida(const std::string& caminho) : caminho_(caminho) {
    fd_ = plataforma::criaSaida(caminho);
    if (fd_ < 0)
        falhaGravar(caminho, errno);
}

ArquivoSaida::~ArquivoSaida() {
    if (proprio_ && fd_ >= 0)
        plataforma::fechaSaida(fd_);
}

std::unique_ptr<ArquivoSaida> ArquivoSaida::saidaPadrao() {
    std::cout.flush();
    std::unique_ptr<ArquivoSaida> a(new ArquivoSaida(plataforma::saidaPadrao(), "-"));
    a->proprio_ = false;
    return a;
}

void ArquivoSaida::escreve(const std::string& bytes) {
    if (!plataforma::escreveTudo(fd_, bytes.data(), bytes.size()))
        falhaGravar(caminho_, errno);
}

const char* ArquivoSaida::fimDeLinha() const {
    return proprio_ ? plataforma::fimDeLinha() : "\n";
}

void ArquivoSaida::escreveLinha(const std::string& linhaCp1252) {
    escreve(cp1252ParaUtf8(linhaCp1252) + fimDeLinha());
}

ArquivoSaida* Saidas::abre(const std::optional<std::string>& caminho) {
    if (!caminho)
        return nullptr;
    arquivos_.push_back(std::make_unique<ArquivoSaida>(*caminho));
    return arquivos_.back().get();
}

void instalaParadaPorSinal() {
    plataforma::instalaParada();
}

bool paradaSolicitada() {
    return plataforma::paradaRecebida() != 0;
}

int sinalRecebido() {
    return plataforma::paradaRecebida();
}

std::string descreveItem(const std::string& codAtual, const std::string& codAnterior,
                         const std::string& nome) {
    return codAtual + " / " + codAnterior + " (" + nome + ")";
}

std::string linhaFalha(const FalhaItem& f) {
    std::string etapa;
    switch (f.etapa) {
    case EtapaFalha::Registro:
        etapa = "registro ANVISA";
        break;
    case EtapaFalha::Troca:
    case EtapaFalha::SemLinhas:
        etapa = "c\xF3"
                "digo";
        break;
    case EtapaFalha::CodigoVazio:
        etapa = "skipped";
        break;
    }
    std::string linha =
        "item " + descreveItem(f.codAtual, f.codAnterior, f.nomeComercial) + ", " + etapa + ": ";
    if (f.estadoDesconhecido)
        linha += "state unknown: the COMMIT was sent and its reply never came, so the update may "
                 "or may not be in the database (run again to settle it): ";
    return linha + f.mensagem;
}

void AcompanhaExecucao::inicio(TipoArquivo tipo, bool, bool, std::size_t total) {
    total_ = total;
    for (const std::string& l : CabecalhoAlterados(tipo))
        listagem_.escreveLinha(l);
}

void AcompanhaExecucao::trocaEfetivada(const ItemExecucao&, unsigned long long,
                                       const std::string& linha) {
    listagem_.escreveLinha(linha);
}

void AcompanhaExecucao::falha(const FalhaItem& f) {
    if (f.estadoDesconhecido)
        ++desconhecidos_;
    std::cerr << cp1252ParaUtf8(linhaFalha(f)) << std::endl;
}

void AcompanhaExecucao::itemConcluido(const ItemExecucao& item) {
    ++concluidos_;
    ultimo_ =
        descreveItem(item.campos.codAtual, item.campos.codAnterior, item.campos.nomeComercial);
}

} // namespace cli
