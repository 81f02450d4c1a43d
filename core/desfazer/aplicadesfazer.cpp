#include "core/desfazer/aplicadesfazer.h"

#include <algorithm>
#include <map>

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
    d += ": alterada depois da execu\xE7\xE3o (esperava";
    for (std::size_t i = 0; i < l.colunas.size(); ++i)
        d += (i ? ", " : " ") + l.colunas[i].coluna + " = " + l.colunas[i].escrito;
    return d + "); mantida como est\xE1";
}

unsigned long long conta(db::Query& q, const std::string& sql) {
    q.setSQL(sql);
    q.open();
    return std::stoull(q.valueAt(0, 0).asString());
}

} // namespace

ResultadoDesfazer AplicaDesfazer(db::ConexaoZeos& conexao, const ScriptDesfazer& script) {
    db::Query q(conexao, "qyDesfazer");
    q.setSQL("SELECT DATABASE()");
    q.open();
    const std::string banco = q.valueAt(0, 0).asStringOrEmpty();
    if (banco != script.banco)
        throw ErroScriptDesfazer("O script \xE9 do banco \"" + script.banco +
                                 "\", mas a conex\xE3o est\xE1 no banco \"" + banco +
                                 "\". Nada foi alterado.");

    std::vector<const BlocoDesfazer*> ordem;
    for (const BlocoDesfazer& b : script.blocos)
        ordem.push_back(&b);
    std::sort(ordem.begin(), ordem.end(), [](auto* a, auto* b) { return a->numero > b->numero; });
    // Each row's earlier states in the run, by block: a row found in one of them has
    // already been taken back past this block.
    std::multimap<std::string, std::pair<int, const LinhaDesfeita*>> historico;
    for (const BlocoDesfazer& b : script.blocos)
        for (const LinhaDesfeita& l : b.linhas)
            historico.insert({identidade(l), {b.numero, &l}});

    ResultadoDesfazer r;
    std::size_t i = 0;
    while (i < ordem.size()) {
        std::size_t fim = i;
        while (fim < ordem.size() && ordem[fim]->item == ordem[i]->item)
            ++fim;
        ResultadoDesfazer item;
        try {
            q.setSQL("START TRANSACTION");
            q.execSQL();
            for (std::size_t k = i; k < fim; ++k) {
                for (const LinhaDesfeita& l : ordem[k]->linhas) {
                    q.setSQL(SqlRestaura(l));
                    q.execSQL();
                    if (q.rowsMatched() > 0) {
                        ++item.restauradas;
                        continue;
                    }
                    bool ja = conta(q, SqlJaRestaurada(l, l.colunas)) > 0;
                    auto [de, ate] = historico.equal_range(identidade(l));
                    for (auto h = de; !ja && h != ate; ++h)
                        if (h->second.first < ordem[k]->numero)
                            ja = conta(q, SqlJaRestaurada(l, h->second.second->colunas)) > 0;
                    if (ja) {
                        ++item.jaRestauradas;
                    } else {
                        ++item.puladas;
                        item.descricaoPuladas.push_back(descreve(l));
                    }
                }
            }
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
        r.restauradas += item.restauradas;
        r.jaRestauradas += item.jaRestauradas;
        r.puladas += item.puladas;
        r.descricaoPuladas.insert(r.descricaoPuladas.end(), item.descricaoPuladas.begin(),
                                  item.descricaoPuladas.end());
        i = fim;
    }
    return r;
}

std::string MensagemDesfazer(const ResultadoDesfazer& r) {
    if (r.restauradas == 0 && r.puladas == 0)
        return r.jaRestauradas > 0 ? "Nada a desfazer: as " + std::to_string(r.jaRestauradas) +
                                         " linha(s) do script j\xE1 tinham os valores anteriores "
                                         "\xE0 execu\xE7\xE3o."
                                   : "Nada a desfazer: o script n\xE3o tem linhas.";
    std::string m = std::to_string(r.restauradas) + " linha(s) restaurada(s), " +
                    std::to_string(r.puladas) +
                    " linha(s) ignorada(s) por terem sido alteradas depois da execu\xE7\xE3o";
    if (r.jaRestauradas > 0)
        m += ", " + std::to_string(r.jaRestauradas) + " j\xE1 restaurada(s)";
    return m + ".";
}
