/*
 * Writes and reads the undo script of a run. On the writing side, TextoCabecalho gives the header
 * and TextoBloco gives each block as a transaction, where every "-- codrex:linha" data line is
 * followed by the UPDATE that SqlRestaura rebuilds from it. TextoFim gives the closing counts, and
 * JuntaLinhas first merges each keyed row's changes across blocks so the row goes straight back to
 * its value before the run. LeScriptDesfazer reads a file back line by line. It refuses any
 * statement that differs from the one rebuilt from its data, any row outside what the run's kind
 * changes, and any wrong count, while a file cut short keeps its whole blocks.
 */
#include "core/desfazer/scriptdesfazer.h"

#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "core/base/formatting.h"
#include "core/base/plataforma.h"
#include "db/Schema.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

const char* const kAssinatura = "-- codrex:desfazer 1";
// Placed in the header of a run still in progress, so a plain SQL client running the file stops
// with this error before any block. The reader here passes over it only in such a header.
const char* const kIncompleto =
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Script de uma execucao que nao terminou: "
    "aplique com codrex-cli undo';";

bool digito(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Accepts a bare SQL name: letters, digits and '_', not starting with a digit. Table and column
// names in data lines must pass it.
bool identificador(const std::string& s) {
    if (s.empty() || digito(s[0]))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// [-]digits[.digits][e[-+]digits]
bool numero(const std::string& s) {
    // For example, "-12.50" and "3e-2" pass, while "5.", ".5", "1e" and "+1" fail.
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    const std::size_t inicio = i;
    while (i < s.size() && digito(s[i]))
        ++i;
    if (i == inicio)
        return false;
    if (i < s.size() && s[i] == '.') {
        const std::size_t f = ++i;
        while (i < s.size() && digito(s[i]))
            ++i;
        if (i == f)
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        const std::size_t e = i;
        while (i < s.size() && digito(s[i]))
            ++i;
        if (i == e)
            return false;
    }
    return i == s.size();
}

// The end of the literal that starts at `i`, or npos when none starts there.
std::size_t fimLiteral(const std::string& s, std::size_t i) {
    if (s.compare(i, 4, "NULL") == 0)
        return i + 4;
    // Quoted text ends at the first single quote that is not doubled.
    if (i < s.size() && s[i] == '\'') {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            // The writer puts such bytes in hex: read as they stand, a backslash would
            // escape the closing quote on a server that honours it, and the rest of the
            // line would become statement text.
            const unsigned char u = static_cast<unsigned char>(s[j]);
            if (s[j] == '\\' || u < 0x20 || u == 0x7F)
                return std::string::npos;
            if (s[j] != '\'')
                continue;
            // A doubled quote stands for one quote inside the text: 'd''x' ends after its last
            // quote, not after the d.
            if (j + 1 < s.size() && s[j + 1] == '\'') {
                ++j;
                continue;
            }
            return j + 1;
        }
        return std::string::npos;
    }
    if (s.compare(i, 2, "X'") == 0) {
        std::size_t j = i + 2;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j])))
            ++j;
        // An odd count of hex digits is not a whole byte, so X'4' fails. X'41' ends just after its
        // closing quote.
        if (j >= s.size() || s[j] != '\'' || (j - i - 2) % 2 != 0)
            return std::string::npos;
        return j + 1;
    }
    // Anything else runs up to the next space and must be a number; "12.5 x" ends just after
    // "12.5".
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ')
        ++j;
    return j > i && numero(s.substr(i, j - i)) ? j : std::string::npos;
}

bool literalDeTexto(const std::string& lit) {
    // NULL and numbers compare as they are; only quoted and hex literals go through the byte
    // comparison.
    return !lit.empty() && (lit[0] == '\'' || lit[0] == 'X');
}

// Texts compare byte for byte; numbers by value. The bytes compared are the column's value as
// the script's session reads it (latin1, the Windows-1252 the program speaks), which is how
// the run read the value it wrote down: a utf8mb4 column keeps "É" as two other bytes.
std::string compara(const std::string& coluna, const std::string& lit) {
    // <=> is equality that also matches NULL with NULL, so a column that was NULL is still found.
    return literalDeTexto(lit) ? "BINARY CONVERT(" + coluna + " USING latin1) <=> " + lit
                               : coluna + " <=> " + lit;
}

// Key columns compare plainly with <=>, without the latin1 byte conversion that changed columns
// get.
std::string condicaoChave(const LinhaDesfeita& l) {
    std::string w;
    for (auto& [coluna, lit] : l.chave)
        w += (w.empty() ? "" : " AND ") + coluna + " <=> " + lit;
    return w;
}

// A name or code in a comment line: one line, whatever the bytes.
std::string paraComentario(std::string s) {
    // Control bytes become spaces, so a name holding a line break cannot end the comment.
    // Otherwise the rest would be left as a line the reader takes as a command.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return s;
}

std::vector<std::string> divide(const std::string& s, char sep) {
    // Empty parts are kept: "a  b" split on spaces gives "a", "", "b". A doubled separator
    // therefore makes a field count wrong and is refused.
    std::vector<std::string> partes;
    std::size_t i = 0;
    for (;;) {
        std::size_t j = s.find(sep, i);
        partes.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos)
            return partes;
        i = j + 1;
    }
}

// A line of the script that is not as its writer leaves it, already told with its line.
class ScriptDanificado : public ErroScriptDesfazer {
public:
    using ErroScriptDesfazer::ErroScriptDesfazer;
};

int inteiro(const std::string& s) {
    // Allows at most nine digits and no sign, so std::stoi cannot overflow or see a negative; "-1"
    // and "1234567890" both throw.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        throw ErroScriptDesfazer(Cp1252("número inválido: '") + s + "'");
    return std::stoi(s);
}

// Why a row is not one a run of this kind changes, or nothing: the catalogue's registration
// by its key, the price rows' code and (medicines) price. Its key columns are checked against
// the server before anything is applied.
std::optional<std::string> foraDoAlcance(const LinhaDesfeita& l, TipoArquivo tipo,
                                         const std::string& etapa) {
    const EsquemaRamo& e = EsquemaDe(tipo);
    // A registration block changes exactly one column (the registration) of one catalogue row,
    // found by its single key column, and never carries "limite".
    if (etapa == "registro") {
        if (l.tabela != e.catalogo)
            return Cp1252("tabela que esta execução não altera");
        if (l.limite || l.chave.size() != 1 || l.chave[0].first != e.chave ||
            l.colunas.size() != 1 || l.colunas[0].coluna != e.registro)
            return Cp1252("coluna que esta execução não altera");
        return std::nullopt;
    }
    if (l.tabela != e.valores)
        return Cp1252("tabela que esta execução não altera");
    // A code block changes the code and, only when the branch has a price column, the price as a
    // second column, in that order.
    if (l.colunas.empty() || l.colunas.size() > (e.valor ? 2u : 1u) ||
        l.colunas[0].coluna != e.codigo ||
        (l.colunas.size() == 2 && l.colunas[1].coluna != e.valor))
        return Cp1252("coluna que esta execução não altera");
    std::set<std::string> chave;
    for (auto& [coluna, lit] : l.chave)
        if (coluna == e.codigo || (e.valor && coluna == e.valor) || !chave.insert(coluna).second)
            return Cp1252("chave inválida");
    return std::nullopt;
}

std::string identidadeLinha(const LinhaDesfeita& l) {
    // Key order counts: the same keys written in another order make another identity, and those
    // rows are not joined.
    std::string id = l.tabela;
    for (auto& [coluna, lit] : l.chave)
        id += "\t" + coluna + "=" + lit;
    return id;
}

std::vector<std::string> anteriores(const LinhaDesfeita& l) {
    std::vector<std::string> v;
    for (const ColunaDesfeita& c : l.colunas)
        v.push_back(c.anterior);
    return v;
}

} // namespace

std::string LiteralTexto(const std::string& bytes) {
    // Text with no control byte and no backslash is written quoted with its quotes doubled, so
    // "O'K" gives 'O''K'. Any such byte makes the whole text hex, so "a\tb" gives X'610962' and no
    // text literal from here carries a tab or a line break.
    bool simples = true;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\')
            simples = false;
    }
    if (simples) {
        std::string r = "'";
        for (char c : bytes)
            r += c == '\'' ? std::string("''") : std::string(1, c);
        return r + "'";
    }
    static const char* hex = "0123456789ABCDEF";
    std::string r = "X'";
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        r += hex[u >> 4];
        r += hex[u & 15];
    }
    return r + "'";
}

std::string LiteralValor(const db::Value& v) {
    switch (v.kind()) {
    case db::Value::Kind::Null:
        return "NULL";
    case db::Value::Kind::Integer:
        return v.asString();
    case db::Value::Kind::Float: {
        // A decimal comma in the value's text becomes a point so the literal reads as a number:
        // "3,5" gives 3.5.
        std::string s = v.asString();
        std::replace(s.begin(), s.end(), ',', '.');
        return s;
    }
    case db::Value::Kind::Text:
        break;
    }
    return LiteralTexto(v.asString());
}

std::string LiteralDecimal(const std::string& texto) {
    // Text that is a number passes as it is; anything else is quoted, so the result is still a
    // valid literal.
    return numero(texto) ? texto : LiteralTexto(texto);
}

// Example: table T, key id 7, cod written 'B' over 'A', with another value 'C', gives "UPDATE T
// SET cod = 'A' WHERE id <=> 7 AND (BINARY CONVERT(cod USING latin1) <=> 'B' OR BINARY CONVERT(cod
// USING latin1) <=> 'C')". The reader compares each statement with this text byte for byte, so
// changing its form makes scripts already written read as damaged.
std::string SqlRestaura(const LinhaDesfeita& l) {
    std::string sql = "UPDATE " + l.tabela + " SET ";
    for (std::size_t i = 0; i < l.colunas.size(); ++i)
        sql += (i ? ", " : "") + l.colunas[i].coluna + " = " + l.colunas[i].anterior;
    sql += " WHERE " + condicaoChave(l);
    auto guarda = [&](auto literal) {
        std::string g;
        for (std::size_t i = 0; i < l.colunas.size(); ++i)
            g += (i ? " AND " : "") + compara(l.colunas[i].coluna, literal(i));
        return g;
    };
    // The guard leaves alone a row that someone changed after the run: the row must still hold a
    // value the run wrote.
    const std::string escrito = guarda([&](std::size_t i) { return l.colunas[i].escrito; });
    if (l.outrosEscritos.empty()) {
        sql += " AND " + escrito;
    } else {
        sql += " AND (" + escrito;
        for (const std::vector<std::string>& outro : l.outrosEscritos)
            sql += " OR " + guarda([&](std::size_t i) { return outro[i]; });
        sql += ")";
    }
    if (l.limite)
        sql += " LIMIT 1";
    return sql;
}

// Counts the rows at the key that already hold the given before-values, comparing text the same
// way the restoring guard does.
std::string SqlJaRestaurada(const LinhaDesfeita& l, const std::vector<ColunaDesfeita>& valores) {
    std::string sql = "SELECT COUNT(*) FROM " + l.tabela + " WHERE " + condicaoChave(l);
    for (const ColunaDesfeita& c : valores)
        sql += " AND " + compara(c.coluna, c.anterior);
    return sql;
}

namespace {

std::vector<const BlocoDesfazer*> emOrdemDaExecucao(const std::vector<BlocoDesfazer>& blocos) {
    // Holds pointers into `blocos`, sorted by block number, so the caller's order does not matter
    // and `blocos` must outlive the result.
    std::vector<const BlocoDesfazer*> ordem;
    for (const BlocoDesfazer& b : blocos)
        ordem.push_back(&b);
    std::sort(ordem.begin(), ordem.end(), [](auto* a, auto* b) { return a->numero < b->numero; });
    return ordem;
}

// Each keyed row's history in run order: its value before, then what each block left.
struct Historia {
    LinhaDesfeita linha; // from its first block: the value before the run
    // Every set of values the run left in the row: one per block that touched it, plus each
    // block's other possible values.
    std::vector<std::vector<std::string>> deixados;
    std::size_t ultimo = 0; // position in the run's order of its last block
};

struct Historias {
    std::map<std::string, Historia> porLinha;
    std::vector<std::string> linhas; // in order of first sight, for a stable file
};

Historias historiasDasLinhas(const std::vector<const BlocoDesfazer*>& ordem) {
    Historias hs;
    for (std::size_t k = 0; k < ordem.size(); ++k)
        for (const LinhaDesfeita& l : ordem[k]->linhas) {
            // Rows with "limite" have no identity to merge, so they stay in their own blocks (see
            // blocosDeVolta).
            if (l.limite)
                continue;
            auto [it, novo] = hs.porLinha.try_emplace(identidadeLinha(l));
            Historia& h = it->second;
            if (novo) {
                h.linha = l;
                // The first block's before-values are the row's value before the run. Its
                // alternatives are cleared here because they are pushed into deixados below, like
                // every block's.
                h.linha.outrosEscritos.clear();
                hs.linhas.push_back(it->first);
            }
            std::vector<std::string> deixado;
            for (const ColunaDesfeita& c : l.colunas)
                deixado.push_back(c.escrito);
            h.deixados.push_back(std::move(deixado));
            for (const std::vector<std::string>& o : l.outrosEscritos)
                h.deixados.push_back(o);
            h.ultimo = k;
        }
    return hs;
}

// The row going straight back from any value the run left to its value before, or nothing
// to put back. `certo`: the row's last block is known to have committed.
std::optional<LinhaDesfeita> linhaDeVolta(const Historia& h, bool certo) {
    // Example: with before A and blocks leaving B, then A, then C, the reversed list without A and
    // repeats is C, B, so the row is restored from C, with B as an alternative. With left values B
    // then A, a sure commit puts nothing back, while an unsure one still undoes B.
    const std::vector<std::string> antes = anteriores(h.linha);
    // A cycle that ended where it began, for sure: nothing to put back.
    if (certo && h.deixados.back() == antes)
        return std::nullopt;
    // The last value first: it is what the row holds when nobody touched it since.
    std::vector<std::vector<std::string>> valores;
    for (auto it = h.deixados.rbegin(); it != h.deixados.rend(); ++it)
        if (*it != antes && std::find(valores.begin(), valores.end(), *it) == valores.end())
            valores.push_back(*it);
    // Every value left equals the one before, so there is nothing to put back.
    if (valores.empty())
        return std::nullopt;
    LinhaDesfeita l = h.linha;
    for (std::size_t c = 0; c < l.colunas.size(); ++c)
        l.colunas[c].escrito = valores.front()[c];
    // The remaining values become the OR alternatives in SqlRestaura's guard.
    l.outrosEscritos.assign(valores.begin() + 1, valores.end());
    return l;
}

// Last block first; rows without a key stay in their blocks, keyed ones join the block of
// their last change; empty blocks drop out.
std::vector<BlocoDesfazer> blocosDeVolta(const std::vector<const BlocoDesfazer*>& ordem,
                                         std::vector<std::vector<LinhaDesfeita>>& juntas) {
    std::vector<BlocoDesfazer> r;
    // Walks the run's order backwards, so the script undoes the last block first.
    for (std::size_t k = ordem.size(); k-- > 0;) {
        // The block keeps its number, item and stage, so the reversed script's block numbers
        // descend.
        BlocoDesfazer b{ordem[k]->numero, ordem[k]->item, ordem[k]->etapa, {}};
        for (const LinhaDesfeita& l : ordem[k]->linhas)
            if (l.limite)
                b.linhas.push_back(l);
        for (LinhaDesfeita& l : juntas[k])
            b.linhas.push_back(std::move(l));
        if (!b.linhas.empty())
            r.push_back(std::move(b));
    }
    return r;
}

} // namespace

std::vector<BlocoDesfazer> JuntaLinhas(const std::vector<BlocoDesfazer>& blocos,
                                       const std::function<bool(int)>& certo) {
    const std::vector<const BlocoDesfazer*> ordem = emOrdemDaExecucao(blocos);
    const Historias historias = historiasDasLinhas(ordem);
    std::vector<std::vector<LinhaDesfeita>> juntas(ordem.size());
    for (const std::string& linha : historias.linhas) {
        const Historia& h = historias.porLinha.at(linha);
        // `certo` is asked about the number of the row's last block, and the joined row goes into
        // that same block.
        if (std::optional<LinhaDesfeita> l = linhaDeVolta(h, certo(ordem[h.ultimo]->numero)))
            juntas[h.ultimo].push_back(std::move(*l));
    }
    return blocosDeVolta(ordem, juntas);
}

std::string RegistroLinha(int bloco, const LinhaDesfeita& l) {
    // Fields are split by tabs, and fimLiteral refuses a quoted literal holding one, so splitting
    // cannot cut a literal. Example output: "-- codrex:linha 3 T\tk id 7\tc cod 'A' 'B'".
    std::string r = "-- codrex:linha " + std::to_string(bloco) + " " + l.tabela;
    for (auto& [coluna, lit] : l.chave)
        r += "\tk " + coluna + " " + lit;
    if (l.limite)
        r += "\tlimite";
    for (const ColunaDesfeita& c : l.colunas)
        r += "\tc " + c.coluna + " " + c.anterior + " " + c.escrito;
    for (const std::vector<std::string>& outro : l.outrosEscritos) {
        r += "\to";
        for (const std::string& lit : outro)
            r += " " + lit;
    }
    return r;
}

namespace {

ErroScriptDesfazer linhaInvalida() {
    return ErroScriptDesfazer(Cp1252("linha de dados inválida"));
}

// The literal that starts at `i`, with `i` moved past it.
std::string leLiteral(const std::string& s, std::size_t& i) {
    const std::size_t fim = fimLiteral(s, i);
    if (fim == std::string::npos)
        throw ErroScriptDesfazer(Cp1252("valor inválido na linha de dados"));
    std::string lit = s.substr(i, fim - i);
    i = fim;
    return lit;
}

// "o LIT LIT ...": other values the run may have left in the row.
std::vector<std::string> leOutrosEscritos(const std::string& c) {
    std::vector<std::string> outro;
    // Starts past "o ". Literals must be one space apart and the field must end with the last one,
    // so a trailing or doubled space throws.
    for (std::size_t i = 2;;) {
        outro.push_back(leLiteral(c, i));
        if (i == c.size())
            return outro;
        if (c[i] != ' ')
            throw linhaInvalida();
        ++i;
    }
}

// "k COLUMN LIT", a column of the row's key, or "c COLUMN BEFORE WRITTEN", a changed one.
void leCampoColuna(const std::string& c, LinhaDesfeita& l) {
    // The column name runs from the third byte to the next space and must be a bare name.
    const std::size_t espaco = c.find(' ', 2);
    if (c.size() < 3 || (c[0] != 'k' && c[0] != 'c') || c[1] != ' ' ||
        espaco == std::string::npos || !identificador(c.substr(2, espaco - 2)))
        throw linhaInvalida();
    const std::string coluna = c.substr(2, espaco - 2);
    std::size_t i = espaco + 1;
    std::string primeiro = leLiteral(c, i);
    if (c[0] == 'k') {
        if (i != c.size())
            throw linhaInvalida();
        l.chave.push_back({coluna, primeiro});
        return;
    }
    // A changed column carries exactly two literals, before and written, one space apart.
    if (i >= c.size() || c[i] != ' ')
        throw linhaInvalida();
    ++i;
    std::string segundo = leLiteral(c, i);
    if (i != c.size())
        throw linhaInvalida();
    l.colunas.push_back({coluna, primeiro, segundo});
}

} // namespace

LinhaDesfeita LeRegistroLinha(const std::string& linha, int& bloco) {
    const std::string prefixo = "-- codrex:linha ";
    if (linha.rfind(prefixo, 0) != 0)
        throw linhaInvalida();
    std::vector<std::string> campos = divide(linha.substr(prefixo.size()), '\t');
    // The first field must be "NUMBER TABLE"; more or fewer words are refused.
    std::vector<std::string> inicio = divide(campos[0], ' ');
    if (inicio.size() != 2 || !identificador(inicio[1]))
        throw linhaInvalida();
    bloco = inteiro(inicio[0]);
    LinhaDesfeita l;
    l.tabela = inicio[1];
    for (std::size_t k = 1; k < campos.size(); ++k) {
        const std::string& c = campos[k];
        if (c == "limite")
            l.limite = true;
        else if (c.rfind("o ", 0) == 0)
            l.outrosEscritos.push_back(leOutrosEscritos(c));
        else
            leCampoColuna(c, l);
    }
    // A row needs a key and a changed column. Each alternative needs as many values as there are
    // changed columns, since SqlRestaura indexes them by column.
    if (l.chave.empty() || l.colunas.empty())
        throw linhaInvalida();
    for (const std::vector<std::string>& outro : l.outrosEscritos)
        if (outro.size() != l.colunas.size())
            throw linhaInvalida();
    return l;
}

namespace {

// The script's text as lines. Every line written ends with a line break: what follows the
// last one is a line cut short, and is not read.
struct LinhasScript {
    std::vector<std::string> linhas;
    std::vector<std::size_t> inicios; // each line's offset, then where the whole lines end
    bool fragmento = false;           // bytes after the last line break
};

LinhasScript leLinhas(const std::string& caminho) {
    std::ifstream f(plataforma::caminho(caminho), std::ios::binary);
    if (!f)
        throw ErroScriptDesfazer(Cp1252("Não foi possível ler o arquivo \"") + caminho + "\"");
    std::stringstream buffer;
    buffer << f.rdbuf();
    const std::string texto = buffer.str();
    LinhasScript r;
    std::size_t pos = 0;
    // Example: "a\r\nb" gives the line "a" at offset 0, inicios 0 and 3, and the fragment "b",
    // which is not read.
    for (std::size_t j; (j = texto.find('\n', pos)) != std::string::npos; pos = j + 1) {
        std::string l = texto.substr(pos, j - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        r.linhas.push_back(std::move(l));
        r.inicios.push_back(pos);
    }
    r.fragmento = pos < texto.size();
    r.inicios.push_back(pos);
    return r;
}

// Reads a script line by line: the header, then the blocks, then what a cut or a run that
// died left.
class LeitorScript {
public:
    LeitorScript(const std::string& caminho, LinhasScript texto)
        : caminho_(caminho), texto_(std::move(texto)), linhas_(texto_.linhas) {}

    ScriptDesfazer le() {
        leCabecalho();
        // Until a block closes, a cut is placed at the first line after the header.
        aposUltimoBloco_ = i_;
        // Stops early once a data line turns out to be the file's last line (falta_).
        for (; i_ < linhas_.size() && !falta_; ++i_)
            leLinha(linhas_[i_]);
        return termina();
    }

private:
    ErroScriptDesfazer naoE() const {
        return ErroScriptDesfazer("O arquivo \"" + caminho_ +
                                  Cp1252("\" não é um script para desfazer do Codrex."));
    }
    ErroScriptDesfazer cortado() const {
        return ErroScriptDesfazer(
            "O script \"" + caminho_ +
            Cp1252("\" está incompleto (cortado) antes do seu primeiro bloco completo e não foi "
                   "aplicado. Nada foi alterado."));
    }
    ScriptDanificado defeito(std::size_t n, const std::string& o) const {
        return ScriptDanificado(
            "O script \"" + caminho_ + Cp1252("\" foi alterado ou está danificado (linha ") +
            std::to_string(n + 1) + ": " + o + Cp1252(") e não foi aplicado. Nada foi alterado."));
    }

    void leCabecalho() {
        bool assinatura = false, estado = false, tipo = false;
        // Every leading "--" line belongs to the header. Unknown ones are passed over, and fields
        // may come in any order.
        for (; i_ < linhas_.size() && linhas_[i_].rfind("--", 0) == 0; ++i_) {
            const std::string& l = linhas_[i_];
            if (l == kAssinatura)
                assinatura = true;
            else if (l.rfind("-- codrex:banco ", 0) == 0)
                s_.banco = l.substr(16);
            else if (l == "-- codrex:estado completo")
                s_.completo = estado = true;
            else if (l == "-- codrex:estado em-andamento")
                estado = true;
            else if (l.rfind("-- codrex:execucao Medicamento ", 0) == 0)
                s_.tipo = TipoArquivo::Medicamento, tipo = true;
            else if (l.rfind("-- codrex:execucao Material ", 0) == 0)
                s_.tipo = TipoArquivo::Material, tipo = true;
        }
        // A file that has the signature but ends within the header is taken as cut. Anything else
        // missing means the file is not an undo script.
        if (assinatura && i_ == linhas_.size() && (!estado || s_.banco.empty() || !tipo))
            throw cortado();
        if (!assinatura || !estado || s_.banco.empty() || !tipo)
            throw naoE();
        // Built with the same backtick doubling as TextoCabecalho, so semDados recognises the
        // header's USE line exactly.
        usa_ = "USE `";
        for (char c : s_.banco)
            usa_ += c == '`' ? std::string("``") : std::string(1, c);
        usa_ += "`;";
    }

    // The lines the writer leaves around the blocks, which carry nothing to read.
    bool semDados(const std::string& l) const {
        // In a complete script kIncompleto is not skipped, and since it does not start with "-- "
        // it is refused as an unknown command.
        return l.empty() || l == "START TRANSACTION;" || l == "COMMIT;" ||
               l == "SET NAMES latin1;" || l == usa_ || (!s_.completo && l == kIncompleto);
    }

    void leLinha(const std::string& l) {
        if (fim_) {
            // After the end line, only blank lines may follow.
            if (!l.empty())
                throw defeito(i_, "texto depois do fim");
            return;
        }
        if (semDados(l))
            return;
        // Field errors from inteiro or LeRegistroLinha are rethrown with this line's number. A
        // ScriptDanificado already names its line and goes out unchanged, which is why its catch
        // must come first.
        try {
            if (l.rfind("-- codrex:bloco ", 0) == 0)
                abreBloco(divide(l.substr(16), ' '));
            else if (l.rfind("-- codrex:linha ", 0) == 0)
                leLinhaDeDados(l);
            else if (l.rfind("-- codrex:fim-bloco ", 0) == 0)
                fechaBloco(divide(l.substr(20), ' '));
            else if (l.rfind("-- codrex:fim ", 0) == 0)
                leFim(divide(l.substr(14), ' '));
            else if (l.rfind("-- ", 0) != 0 && l != "--")
                throw defeito(i_, "comando desconhecido");
        } catch (const ScriptDanificado&) {
            throw;
        } catch (const ErroScriptDesfazer& e) {
            // A field that did not read: told with the line it stands on.
            throw defeito(i_, e.what());
        }
    }

    void abreBloco(const std::vector<std::string>& p) {
        // bloco_ points into s_.blocos. A new block is pushed only when no block is open, so the
        // push never leaves an open pointer dangling.
        if (bloco_)
            throw defeito(i_, "bloco sem fim");
        if (p.size() != 4 || p[1] != "item" || (p[3] != "registro" && p[3] != "codigo"))
            throw defeito(i_, Cp1252("bloco inválido"));
        // The line reads "NUMBER item ITEM STAGE", for example "4 item 2 codigo".
        s_.blocos.push_back({inteiro(p[0]), inteiro(p[2]), p[3], {}});
        bloco_ = &s_.blocos.back();
        // Numbers must be unique in the file, since JuntaLinhas orders blocks by them.
        if (!numeros_.insert(bloco_->numero).second)
            throw defeito(i_, "bloco repetido");
    }

    // A data line and the statement after it, which must be the one rebuilt from it.
    void leLinhaDeDados(const std::string& l) {
        int n = 0;
        LinhaDesfeita linha = LeRegistroLinha(l, n);
        if (!bloco_ || n != bloco_->numero)
            throw defeito(i_, "linha fora do seu bloco");
        if (const auto motivo = foraDoAlcance(linha, s_.tipo, bloco_->etapa))
            throw defeito(i_, *motivo);
        // A data line with nothing after it marks where the file was cut; the open block is
        // dropped in termina().
        if (i_ + 1 >= linhas_.size()) {
            falta_ = true;
            return;
        }
        // The comparison is byte for byte, so an edited statement is refused even when its data
        // line is intact, and the other way round.
        if (linhas_[i_ + 1] != SqlRestaura(linha) + ";")
            throw defeito(i_ + 1, "comando diferente dos dados");
        bloco_->linhas.push_back(std::move(linha));
        ++i_;
    }

    void fechaBloco(const std::vector<std::string>& p) {
        // The line reads "NUMBER COUNT". The count must equal the data lines read, so a deleted
        // pair of lines is caught.
        if (!bloco_ || p.size() != 2 || inteiro(p[0]) != bloco_->numero ||
            inteiro(p[1]) != static_cast<int>(bloco_->linhas.size()))
            throw defeito(i_, Cp1252("fim de bloco inválido"));
        totalLinhas_ += static_cast<int>(bloco_->linhas.size());
        bloco_ = nullptr;
        aposUltimoBloco_ = i_ + 1;
    }

    void leFim(const std::vector<std::string>& p) {
        // Only a complete header allows an end line, and its counts must equal the blocks and data
        // lines read.
        if (bloco_ || !s_.completo || p.size() != 2 ||
            inteiro(p[0]) != static_cast<int>(s_.blocos.size()) || inteiro(p[1]) != totalLinhas_)
            throw defeito(i_, Cp1252("fim inválido"));
        fim_ = true;
    }

    ScriptDesfazer termina() {
        if (fim_) {
            // Bytes after the last line break of a finished script are refused as text after the
            // end.
            if (texto_.fragmento)
                throw defeito(linhas_.size(), "texto depois do fim");
            return std::move(s_);
        }
        // A run that died leaves whole blocks and no end; anything else stopped short.
        if (!falta_ && !bloco_ && !texto_.fragmento && !s_.completo)
            return std::move(s_);
        // Reached only for a cut, such as a complete header whose blocks all closed but with no
        // end line. A block left open, including one stopped by falta_, is dropped because its
        // COMMIT never came.
        if (bloco_)
            s_.blocos.pop_back();
        // If nothing whole remains, the file is refused.
        if (s_.blocos.empty())
            throw cortado();
        s_.cortado = true;
        // aposUltimoBloco_ is a 0-based index, so adding 1 gives the line number as a user counts
        // it. inicios has an entry past the last line, so the offset exists even when the cut
        // falls at the very end.
        s_.linhaCorte = aposUltimoBloco_ + 1;
        s_.byteCorte = texto_.inicios[aposUltimoBloco_];
        return std::move(s_);
    }

    const std::string& caminho_;
    LinhasScript texto_;
    const std::vector<std::string>& linhas_;
    ScriptDesfazer s_;
    std::string usa_;
    std::size_t i_ = 0;
    BlocoDesfazer* bloco_ = nullptr;
    std::set<int> numeros_;
    bool fim_ = false;
    int totalLinhas_ = 0;
    std::size_t aposUltimoBloco_ = 0; // the first line after the last whole block
    bool falta_ = false;              // the file stops inside a block
};

} // namespace

ScriptDesfazer LeScriptDesfazer(const std::string& caminho) {
    return LeitorScript(caminho, leLinhas(caminho)).le();
}

std::string MensagemCorte(const ScriptDesfazer& s) {
    // Returns an empty message for a script that is not cut.
    if (!s.cortado)
        return {};
    return Cp1252("O script está cortado na linha ") + std::to_string(s.linhaCorte) + " (byte " +
           std::to_string(s.byteCorte) + Cp1252("): valem só os ") +
           std::to_string(s.blocos.size()) +
           Cp1252(" bloco(s) completo(s) antes do corte; o que vinha depois não pode ser desfeito "
                  "por este arquivo.");
}

// The banco line keeps the raw name; the reader doubles its backticks again, as the USE line here
// does.
std::string TextoCabecalho(const CabecalhoDesfazer& c) {
    std::string nomeBanco;
    for (char ch : c.banco)
        nomeBanco += ch == '`' ? std::string("``") : std::string(1, ch);
    std::string h = Cp1252("-- Codrex: script para desfazer uma execução\n");
    h += std::string(kAssinatura) + "\n";
    h += "-- codrex:banco " + c.banco + "\n";
    h += std::string("-- codrex:execucao ") +
         (c.tipo == TipoArquivo::Medicamento ? "Medicamento" : "Material") + " " +
         (c.avante ? "avante" : "reverso") + " " + (c.comPreco ? "com-preco" : "sem-preco") +
         " " + c.quando + "\n";
    // Only a complete script gets the items line, which the run listing reads to tell how far a
    // stopped run got.
    h += std::string("-- codrex:estado ") + (c.completo ? "completo" : "em-andamento") + "\n";
    // Whether the run went to its end or was stopped, for whoever lists the runs later.
    if (c.completo)
        h += "-- codrex:itens " + std::to_string(c.feitos) + " de " + std::to_string(c.total) +
             " alterados " + std::to_string(c.alterados) + "\n";
    h += Cp1252("-- Cada linha volta ao valor anterior à execução apenas se ainda guarda o "
                "valor que a execução gravou.\n");
    h += c.completo ? "-- Aplique com: codrex-cli undo ARQUIVO (ou o cliente mariadb)\n"
                    : Cp1252("-- Execução não terminada: aplique com codrex-cli undo ARQUIVO\n");
    // The session uses latin1, the same character set the guards convert changed columns to before
    // comparing bytes.
    h += "SET NAMES latin1;\n";
    h += "USE `" + nomeBanco + "`;\n";
    if (!c.completo)
        h += std::string(kIncompleto) + "\n";
    return h;
}

std::string ComentarioBloco(const CamposItem& item, const std::string& etapa) {
    // Each field passes through paraComentario, so the whole comment stays on one line.
    return "-- " + paraComentario(item.nomeComercial) + " (atual " +
           paraComentario(item.codAtual) + ", anterior " + paraComentario(item.codAnterior) +
           "): " + (etapa == "registro" ? "registro ANVISA" : Cp1252("código")) + "\n";
}

std::string TextoBloco(const BlocoDesfazer& bloco, const std::string& comentario, bool incerto) {
    // Builds the layout the reader expects: block line, comments, START TRANSACTION, each data
    // line with its statement, COMMIT, then the end line. The reader checks that end line's count
    // against the pairs it read.
    const std::string n = std::to_string(bloco.numero);
    std::string b =
        "-- codrex:bloco " + n + " item " + std::to_string(bloco.item) + " " + bloco.etapa + "\n";
    b += comentario;
    if (incerto)
        b += Cp1252("-- A conexão caiu no COMMIT: ele pode não ter sido gravado.\n");
    b += "START TRANSACTION;\n";
    for (const LinhaDesfeita& l : bloco.linhas)
        b += RegistroLinha(bloco.numero, l) + "\n" + SqlRestaura(l) + ";\n";
    b += "COMMIT;\n";
    b += "-- codrex:fim-bloco " + n + " " + std::to_string(bloco.linhas.size()) + "\n";
    return b;
}

std::string TextoFim(std::size_t blocos, int linhas) {
    // The reader requires these counts to equal the blocks read and the sum of their data lines,
    // and accepts this line only in a complete script.
    return "-- codrex:fim " + std::to_string(blocos) + " " + std::to_string(linhas) + "\n";
}
