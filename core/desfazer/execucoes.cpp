/*
 * Lists the undo scripts of a folder and marks them as applied. ListaExecucoes walks the folder's
 * regular .sql files and keeps those whose leading comment lines carry the signature and a
 * five-field run line (leCabecalho). It adds what the ".desfeito" file beside each says and sorts
 * the result newest first. MarcaDesfeita writes that file once a script has been applied, so a
 * later listing reports it as undone.
 */
#include "core/desfazer/execucoes.h"

#include "core/base/formatting.h"
#include "core/base/plataforma.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

// The header's lines only: a list of a hundred runs must not read a hundred whole scripts.
bool leCabecalho(const std::string& caminho, ExecucaoGravada& e) {
    std::ifstream f(plataforma::caminho(caminho), std::ios::binary);
    if (!f)
        return false;
    bool assinatura = false, tipo = false;
    std::string l;
    // The header ends at its first line that does not start with "--" (the script's "SET NAMES"
    // line). At most 40 lines are read either way.
    for (int n = 0; n < 40 && std::getline(f, l); ++n) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.rfind("--", 0) != 0)
            break;
        if (l == "-- codrex:desfazer 1")
            assinatura = true;
        else if (l == "-- codrex:estado completo")
            e.terminou = true;
        else if (l.rfind("-- codrex:itens ", 0) == 0)
            std::sscanf(l.c_str() + 16, "%ld de %ld alterados %ld", &e.itensFeitos, &e.itensTotal,
                        &e.itensAlterados);
        else if (l.rfind("-- codrex:execucao ", 0) == 0) {
            char kind[16] = {}, direcao[16] = {}, preco[16] = {}, dia[16] = {}, hora[16] = {};
            // Fewer than five words leaves `tipo` false, so the file is not listed.
            if (std::sscanf(l.c_str() + 19, "%15s %15s %15s %15s %15s", kind, direcao, preco, dia,
                            hora) == 5) {
                tipo = true;
                e.tipo = std::string(kind) == "Material" ? TipoArquivo::Material
                                                         : TipoArquivo::Medicamento;
                e.avante = std::string(direcao) == "avante";
                e.quando = std::string(dia) + " " + hora;
            }
        }
    }
    return assinatura && tipo;
}

} // namespace

std::string CaminhoMarcaDesfeita(const std::string& script) {
    return script + ".desfeito";
}

std::vector<ExecucaoGravada> ListaExecucoes(const std::string& pasta) {
    namespace fs = std::filesystem;
    std::vector<ExecucaoGravada> lista;
    std::error_code erro;
    // With the error_code forms, a missing folder gives an empty list instead of throwing. An
    // error in the middle of the walk ends the list with what was read so far.
    fs::directory_iterator it(plataforma::caminho(pasta), erro), fim;
    for (; !erro && it != fim; it.increment(erro)) {
        if (!it->is_regular_file(erro) || it->path().extension() != ".sql")
            continue;
        ExecucaoGravada e;
        e.caminho = plataforma::textoDoCaminho(it->path());
        if (!leCabecalho(e.caminho, e))
            continue;
        std::ifstream marca(plataforma::caminho(CaminhoMarcaDesfeita(e.caminho)), std::ios::binary);
        if (marca) {
            e.desfeita = true;
            std::getline(marca, e.desfeitaEm);
            // Only the first 19 characters are kept: the time, without the counts written after
            // it.
            e.desfeitaEm = e.desfeitaEm.substr(0, 19);
        }
        lista.push_back(std::move(e));
    }
    // Two runs in the same second: the later file name ("_2") is the later run.
    std::sort(lista.begin(), lista.end(), [](const ExecucaoGravada& a, const ExecucaoGravada& b) {
        // "YYYY-MM-DD HH:MM:SS" sorts as text in time order, so descending means newest first. On
        // a tie, "x_2.sql" is longer than "x.sql" and comes first.
        if (a.quando != b.quando)
            return a.quando > b.quando;
        if (a.caminho.size() != b.caminho.size())
            return a.caminho.size() > b.caminho.size();
        return a.caminho > b.caminho;
    });
    return lista;
}

bool MarcaDesfeita(const std::string& script, const ResultadoDesfazer& r) {
    std::ofstream f(plataforma::caminho(CaminhoMarcaDesfeita(script)),
                    std::ios::binary | std::ios::trunc);
    f << DataHoraAgora() << " restored=" << r.restauradas << " skipped=" << r.puladas
      << " already=" << r.jaRestauradas << "\n";
    f.flush();
    // The stream state after the flush is false when the file could not be opened or could not be
    // written.
    return static_cast<bool>(f);
}
