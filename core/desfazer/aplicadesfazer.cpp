#include "core/desfazer/aplicadesfazer.h"
#include "core/base/cp1252.h"
#include "db/Estrutura.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

std::string identidade(const LinhaDesfeita& l) {
    std::string id = l.tabela;
    for (auto& [coluna, lit] : l.chave)
        id += "\t" + coluna + "=" + lit;
    return id;
}

std::string descreve(const LinhaDesfeita& l) {
    std::string d = l.tabela;
    for (std::size_t i = 0; i < l.chave.size(); ++i)
        d += (i ? ", " : " ") + l.chave[i].first + " = " + l.chave[i].second;
    d += Cp1252(": alterada depois da execução (esperava");
    for (std::size_t i = 0; i < l.colunas.size(); ++i)
        d += (i ? ", " : " ") + l.colunas[i].coluna + " = " + l.colunas[i].escrito;
    return d + Cp1252("); mantida como está");
}

unsigned long long conta(db::Query& q, const std::string& sql) {
    q.setSQL(sql);
    q.open();
    return std::stoull(q.valueAt(0, 0).asString());
}

// The script names its rows by key columns; they must be the table's primary key as the
// server has it (or, for a table without one, every column the run leaves alone), so that
// a statement built from a data line can only ever reach the row the run changed.
void confereChaves(db::ConexaoZeos& conexao, db::Query& q, const ScriptDesfazer& script) {
    std::map<std::string, std::vector<std::string>> primarias, colunas;
    auto le = [&](const std::string& tabela) {
        if (primarias.count(tabela))
            return;
        primarias[tabela] = db::chavePrimaria(conexao, tabela);
        q.setSQL("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                 "DATABASE() AND TABLE_NAME = '" +
                 tabela + "' ORDER BY ORDINAL_POSITION");
        q.open();
        for (int r = 0; r < q.recordCount(); ++r)
            colunas[tabela].push_back(q.valueAt(r, 0).asString());
    };
    for (const BlocoDesfazer& b : script.blocos)
        for (const LinhaDesfeita& l : b.linhas) {
            le(l.tabela); // a name from the list a run touches: safe to paste
            std::vector<std::string> chave;
            for (auto& [coluna, lit] : l.chave)
                chave.push_back(coluna);
            std::vector<std::string> esperada = primarias[l.tabela];
            if (l.limite && esperada.empty())
                for (const std::string& c : colunas[l.tabela]) {
                    bool muda = false;
                    for (const ColunaDesfeita& d : l.colunas)
                        muda = muda || d.coluna == c;
                    if (!muda)
                        esperada.push_back(c);
                }
            if (colunas[l.tabela].empty() || chave != esperada ||
                (l.limite != primarias[l.tabela].empty()))
                throw ErroScriptDesfazer("O script identifica linhas de " + l.tabela +
                                         Cp1252(" por colunas que não são a sua chave (bloco ") +
                                         std::to_string(b.numero) +
                                         Cp1252(") e não foi aplicado. Nada foi alterado."));
        }
}

void confereBanco(db::Query& q, const ScriptDesfazer& script) {
    q.setSQL("SELECT DATABASE()");
    q.open();
    const std::string banco = q.valueAt(0, 0).asStringOrEmpty();
    if (banco != script.banco)
        throw ErroScriptDesfazer(Cp1252("O script é do banco \"") + script.banco +
                                 Cp1252("\", mas a conexão está no banco \"") + banco +
                                 "\". Nada foi alterado.");
}

// Rows without a key go back block by block. Each such row's earlier states in the run, by
// block: a row found in one of them has already been taken back past this block.
using Historico = std::multimap<std::string, std::pair<int, const LinhaDesfeita*>>;

Historico historicoSemChave(const ScriptDesfazer& script) {
    Historico historico;
    for (const BlocoDesfazer& b : script.blocos)
        for (const LinhaDesfeita& l : b.linhas)
            if (l.limite)
                historico.insert({identidade(l), {b.numero, &l}});
    return historico;
}

std::size_t contaItens(const std::vector<BlocoDesfazer>& ordem) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < ordem.size(); ++k)
        if (k == 0 || ordem[k].item != ordem[k - 1].item)
            ++n;
    return n;
}

// Past the last block of the item whose first block is `i`.
std::size_t fimDoItem(const std::vector<BlocoDesfazer>& ordem, std::size_t i) {
    std::size_t fim = i;
    while (fim < ordem.size() && ordem[fim].item == ordem[i].item)
        ++fim;
    return fim;
}

// One row of block `numero`: put back, found already back, or changed since and skipped.
void restauraLinha(db::Query& q, const LinhaDesfeita& l, int numero, const Historico& historico,
                   ResultadoDesfazer& item) {
    q.setSQL(SqlRestaura(l));
    q.execSQL();
    if (q.rowsMatched() > 0) {
        ++item.restauradas;
        return;
    }
    bool ja = conta(q, SqlJaRestaurada(l, l.colunas)) > 0;
    auto [de, ate] = historico.equal_range(identidade(l));
    for (auto h = de; l.limite && !ja && h != ate; ++h)
        if (h->second.first < numero)
            ja = conta(q, SqlJaRestaurada(l, h->second.second->colunas)) > 0;
    if (ja) {
        ++item.jaRestauradas;
    } else {
        ++item.puladas;
        item.descricaoPuladas.push_back(descreve(l));
    }
}

// The blocks [i, fim) of one item of the run, in one transaction: a server error rolls it
// back and is thrown on.
ResultadoDesfazer restauraItem(db::Query& q, const std::vector<BlocoDesfazer>& ordem, std::size_t i,
                               std::size_t fim, const Historico& historico) {
    ResultadoDesfazer item;
    try {
        q.setSQL("START TRANSACTION");
        q.execSQL();
        for (std::size_t k = i; k < fim; ++k)
            for (const LinhaDesfeita& l : ordem[k].linhas)
                restauraLinha(q, l, ordem[k].numero, historico, item);
        q.setSQL("COMMIT");
        q.execSQL();
    } catch (...) {
        try {
            q.setSQL("ROLLBACK");
            q.execSQL();
        } catch (...) {
        }
        throw;
    }
    return item;
}

void soma(ResultadoDesfazer& r, const ResultadoDesfazer& item) {
    r.restauradas += item.restauradas;
    r.jaRestauradas += item.jaRestauradas;
    r.puladas += item.puladas;
    r.descricaoPuladas.insert(r.descricaoPuladas.end(), item.descricaoPuladas.begin(),
                              item.descricaoPuladas.end());
}

} // namespace

ResultadoDesfazer AplicaDesfazer(db::ConexaoZeos& conexao, const ScriptDesfazer& script,
                                 AcompanhaDesfazer* acompanha) {
    db::Query q(conexao, "qyDesfazer");
    confereBanco(q, script);
    confereChaves(conexao, q, script);

    // Whatever the file's order, every keyed row goes back once, from any value the run
    // left in it straight to its value before the run: a second application, or a cycle
    // (A to B and B to A), finds nothing to match. Which of the file's blocks committed is
    // not known here (a run that died leaves them all), so none is taken for certain.
    const std::vector<BlocoDesfazer> ordem = JuntaLinhas(script.blocos, [](int) { return false; });
    const Historico historico = historicoSemChave(script);

    ResultadoDesfazer r;
    r.cortado = script.cortado;
    r.aviso = MensagemCorte(script);
    r.itensTotal = contaItens(ordem);
    for (std::size_t i = 0; i < ordem.size();) {
        if (acompanha && acompanha->pararSolicitado()) {
            r.interrompido = true;
            break;
        }
        const std::size_t fim = fimDoItem(ordem, i);
        soma(r, restauraItem(q, ordem, i, fim, historico));
        i = fim;
        ++r.itensFeitos;
        if (acompanha)
            acompanha->itemRestaurado(r.itensFeitos, r.itensTotal);
    }
    return r;
}

std::string MensagemDesfazer(const ResultadoDesfazer& r) {
    const std::string corte = r.aviso.empty() ? "" : " " + r.aviso;
    // Applying the same script again later goes on where this one stopped.
    const std::string parada =
        r.interrompido ? "Desfazer parado a pedido depois de " + std::to_string(r.itensFeitos) +
                             " de " + std::to_string(r.itensTotal) +
                             Cp1252(" itens; desfaça de novo para restaurar o resto. ")
                       : "";
    return parada + MensagemContagem(r) + corte;
}

std::string MensagemContagem(const ResultadoDesfazer& r) {
    if (r.restauradas == 0 && r.puladas == 0)
        return r.jaRestauradas > 0
                   ? "Nada a desfazer: as " + std::to_string(r.jaRestauradas) +
                         Cp1252(" linha(s) do script já tinham os valores anteriores "
                                "à execução.")
                   : Cp1252("Nada a desfazer: o script não tem linhas.");
    std::string m = std::to_string(r.restauradas) + " linha(s) restaurada(s), " +
                    std::to_string(r.puladas) +
                    Cp1252(" linha(s) ignorada(s) por terem sido alteradas depois da execução");
    if (r.jaRestauradas > 0)
        m += ", " + std::to_string(r.jaRestauradas) + Cp1252(" já restaurada(s)");
    return m + ".";
}
