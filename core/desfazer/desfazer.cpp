/*
 * Writes and reads undo scripts: SQL files in which each restoring UPDATE is preceded by a comment
 * data line that carries the same row in a parseable form. During a run EscritorDesfazer works in
 * a fixed order: inicio reads the schema and writes an in-progress header; registroAnterior and
 * linhasTroca each write one block before their step runs; the efetivado, falha and itemConcluido
 * callbacks mark blocks as rolled back or uncertain; finaliza then rewrites the whole file, with
 * blocks in reverse order and a closing count. LeScriptDesfazer parses such a file and rebuilds
 * every UPDATE from its data line, rejecting the file when one differs. Literals are limited to
 * NULL, quoted text, hex and plain numbers.
 */
#include "core/desfazer/desfazer.h"

#include "db/Schema.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// The reader accepts a file only when this exact line is among its leading comment lines.
const char* const kAssinatura = "-- codrex:desfazer 1";
// Written into an unfinished script's header: a plain SQL client stops with an error at this
// statement, while LeScriptDesfazer skips the line.
const char* const kIncompleto =
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Script de uma execucao que nao terminou: "
    "aplique com codrex-cli undo';";

bool digito(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Table and column names from data lines must pass this before they are pasted into SQL: letters,
// digits and underscore, not starting with a digit.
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
    if (i < s.size() && s[i] == '\'') {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            if (s[j] != '\'')
                continue;
            // A doubled quote is an escaped quote inside the text, not its end.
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
        // Needs a closing quote and an even count of hex digits, so X'4' is rejected.
        if (j >= s.size() || s[j] != '\'' || (j - i - 2) % 2 != 0)
            return std::string::npos;
        return j + 1;
    }
    std::size_t j = i;
    // A number runs to the next space, which is where a data field separates two literals.
    while (j < s.size() && s[j] != ' ')
        ++j;
    return j > i && numero(s.substr(i, j - i)) ? j : std::string::npos;
}

// Hex literals start with X; NULL and numbers never start with a quote or X.
bool literalDeTexto(const std::string& lit) {
    return !lit.empty() && (lit[0] == '\'' || lit[0] == 'X');
}

// Texts compare byte for byte; numbers by value.
std::string compara(const std::string& coluna, const std::string& lit) {
    return (literalDeTexto(lit) ? "BINARY " : "") + coluna + " <=> " + lit;
}

// Key columns are compared with <=> but without BINARY.
std::string condicaoChave(const LinhaDesfeita& l) {
    std::string w;
    for (auto& [coluna, lit] : l.chave)
        w += (w.empty() ? "" : " AND ") + coluna + " <=> " + lit;
    return w;
}

// A name or code in a comment line: one line, whatever the bytes.
std::string paraComentario(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return s;
}

std::string agora() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    // "YYYY-MM-DD HH:MM:SS" is 19 characters plus the terminator.
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

// Always returns at least one part: "" gives one empty part and "a\t\tb" gives a, "", b.
std::vector<std::string> divide(const std::string& s, char sep) {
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

// Digits only, no sign, at most nine of them, so stoi cannot overflow.
int inteiro(const std::string& s) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        throw ErroScriptDesfazer("n\xFAmero inv\xE1lido: '" + s + "'");
    return std::stoi(s);
}

} // namespace

// Bytes below 0x20, DEL and backslash force hex, because backslash is an escape in MariaDB's
// default mode and a control byte would break the one-line data format. Example: O'Neil gives
// 'O''Neil', and a\nb gives X'610A62'.
std::string LiteralTexto(const std::string& bytes) {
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

// A comma in a float's text becomes a point so the literal reads as a number; text is quoted by
// LiteralTexto.
std::string LiteralValor(const db::Value& v) {
    switch (v.kind()) {
    case db::Value::Kind::Null:
        return "NULL";
    case db::Value::Kind::Integer:
        return v.asString();
    case db::Value::Kind::Float: {
        std::string s = v.asString();
        std::replace(s.begin(), s.end(), ',', '.');
        return s;
    }
    case db::Value::Kind::Text:
        break;
    }
    return LiteralTexto(v.asString());
}

// Decimal text that is not a plain number is written as quoted text.
std::string LiteralDecimal(const std::string& texto) {
    return numero(texto) ? texto : LiteralTexto(texto);
}

// Rounds half away from zero on the decimal text itself, with no floating point. "2.345" at scale
// 2 gives digits 234, carry to 235, result "2.35"; "-9.996" gives 999, then the carry runs through
// to 1000, result "-10.00"; "-0.001" rounds to all zeros, and the sign is dropped to give "0.00".
std::string ArredondaDecimal(const std::string& texto, int escala) {
    std::string s = texto;
    bool negativo = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negativo = s[0] == '-';
        s.erase(0, 1);
    }
    const std::size_t ponto = s.find('.');
    std::string inteira = s.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : s.substr(ponto + 1);
    if (inteira.empty())
        inteira = "0";
    // fracao[escala] exists because the fraction is longer than the scale.
    bool sobe = static_cast<int>(fracao.size()) > escala && fracao[escala] >= '5';
    fracao.resize(escala, '0');
    std::string digitos = inteira + fracao;
    for (std::size_t i = digitos.size(); sobe && i-- > 0;) {
        if (digitos[i] == '9') {
            digitos[i] = '0';
        } else {
            ++digitos[i];
            sobe = false;
        }
    }
    if (sobe)
        digitos.insert(digitos.begin(), '1');
    inteira = digitos.substr(0, digitos.size() - escala);
    fracao = digitos.substr(digitos.size() - escala);
    // Strips leading zeros but keeps at least one digit.
    inteira.erase(0, std::min(inteira.find_first_not_of('0'), inteira.size() - 1));
    if (digitos.find_first_not_of('0') == std::string::npos)
        negativo = false;
    return (negativo ? "-" : "") + inteira + (escala > 0 ? "." + fracao : "");
}

// Sets each column back to its earlier value only where the key matches and every column still
// holds what the run wrote. Zero rows matched therefore means the row changed afterwards or was
// already restored. Example: UPDATE t SET cod = 'A' WHERE id <=> 7 AND BINARY cod <=> 'B'. LIMIT 1
// lets a keyless row touch only one of several identical rows.
std::string SqlRestaura(const LinhaDesfeita& l) {
    std::string sql = "UPDATE " + l.tabela + " SET ";
    for (std::size_t i = 0; i < l.colunas.size(); ++i)
        sql += (i ? ", " : "") + l.colunas[i].coluna + " = " + l.colunas[i].anterior;
    sql += " WHERE " + condicaoChave(l);
    for (const ColunaDesfeita& c : l.colunas)
        sql += " AND " + compara(c.coluna, c.escrito);
    if (l.limite)
        sql += " LIMIT 1";
    return sql;
}

// Counts rows with this key whose columns hold the earlier values in `valores`, which for a
// keyless row may come from an earlier block's line.
std::string SqlJaRestaurada(const LinhaDesfeita& l, const std::vector<ColunaDesfeita>& valores) {
    std::string sql = "SELECT COUNT(*) FROM " + l.tabela + " WHERE " + condicaoChave(l);
    for (const ColunaDesfeita& c : valores)
        sql += " AND " + compara(c.coluna, c.anterior);
    return sql;
}

// Tab-separated fields; literals never contain a tab, because LiteralTexto turns control bytes
// into hex, so LeRegistroLinha's split on tabs gives back the same fields.
std::string RegistroLinha(int bloco, const LinhaDesfeita& l) {
    std::string r = "-- codrex:linha " + std::to_string(bloco) + " " + l.tabela;
    for (auto& [coluna, lit] : l.chave)
        r += "\tk " + coluna + " " + lit;
    if (l.limite)
        r += "\tlimite";
    for (const ColunaDesfeita& c : l.colunas)
        r += "\tc " + c.coluna + " " + c.anterior + " " + c.escrito;
    return r;
}

// The inverse of RegistroLinha: "k col lit" for keys, "c col earlier written" for columns, and
// "limite". Throws short messages that LeScriptDesfazer wraps with the line's position.
LinhaDesfeita LeRegistroLinha(const std::string& linha, int& bloco) {
    const std::string prefixo = "-- codrex:linha ";
    if (linha.rfind(prefixo, 0) != 0)
        throw ErroScriptDesfazer("linha de dados inv\xE1lida");
    std::vector<std::string> campos = divide(linha.substr(prefixo.size()), '\t');
    std::vector<std::string> inicio = divide(campos[0], ' ');
    if (inicio.size() != 2 || !identificador(inicio[1]))
        throw ErroScriptDesfazer("linha de dados inv\xE1lida");
    bloco = inteiro(inicio[0]);
    LinhaDesfeita l;
    l.tabela = inicio[1];
    auto literal = [](const std::string& s, std::size_t& i) {
        const std::size_t fim = fimLiteral(s, i);
        if (fim == std::string::npos)
            throw ErroScriptDesfazer("valor inv\xE1lido na linha de dados");
        std::string lit = s.substr(i, fim - i);
        i = fim;
        return lit;
    };
    for (std::size_t k = 1; k < campos.size(); ++k) {
        const std::string& c = campos[k];
        if (c == "limite") {
            l.limite = true;
            continue;
        }
        // The search starts past "k " or "c ", so the space found ends the column name.
        const std::size_t espaco = c.find(' ', 2);
        if (c.size() < 3 || (c[0] != 'k' && c[0] != 'c') || c[1] != ' ' ||
            espaco == std::string::npos || !identificador(c.substr(2, espaco - 2)))
            throw ErroScriptDesfazer("linha de dados inv\xE1lida");
        const std::string coluna = c.substr(2, espaco - 2);
        std::size_t i = espaco + 1;
        std::string primeiro = literal(c, i);
        if (c[0] == 'k') {
            if (i != c.size())
                throw ErroScriptDesfazer("linha de dados inv\xE1lida");
            l.chave.push_back({coluna, primeiro});
            continue;
        }
        // Exactly one space must separate the two literals of a column field.
        if (i >= c.size() || c[i] != ' ')
            throw ErroScriptDesfazer("linha de dados inv\xE1lida");
        ++i;
        std::string segundo = literal(c, i);
        if (i != c.size())
            throw ErroScriptDesfazer("linha de dados inv\xE1lida");
        l.colunas.push_back({coluna, primeiro, segundo});
    }
    // A row needs a key and at least one column to restore.
    if (l.chave.empty() || l.colunas.empty())
        throw ErroScriptDesfazer("linha de dados inv\xE1lida");
    return l;
}

ScriptDesfazer LeScriptDesfazer(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f)
        throw ErroScriptDesfazer("N\xE3o foi poss\xEDvel ler o arquivo \"" + caminho + "\"");
    std::stringstream buffer;
    buffer << f.rdbuf();
    const std::string texto = buffer.str();
    std::vector<std::string> linhas = divide(texto, '\n');
    // Files saved with CRLF are read the same as LF files.
    for (std::string& l : linhas)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();

    ScriptDesfazer s;
    const std::string naoE =
        "O arquivo \"" + caminho + "\" n\xE3o \xE9 um script para desfazer do Codrex.";
    std::size_t i = 0;
    bool assinatura = false, estado = false;
    // The header is the run of leading lines that start with "--"; unknown ones there are ignored.
    for (; i < linhas.size() && linhas[i].rfind("--", 0) == 0; ++i) {
        const std::string& l = linhas[i];
        if (l == kAssinatura)
            assinatura = true;
        else if (l.rfind("-- codrex:banco ", 0) == 0)
            s.banco = l.substr(16);
        else if (l == "-- codrex:estado completo")
            s.completo = estado = true;
        else if (l == "-- codrex:estado em-andamento")
            estado = true;
    }
    // A state line, the signature and a database name are all required.
    if (!assinatura || !estado || s.banco.empty())
        throw ErroScriptDesfazer(naoE);

    const std::string cortado =
        "O script \"" + caminho +
        "\" est\xE1 incompleto (cortado) e n\xE3o foi aplicado. Nada foi alterado.";
    // Every line written ends with a line break: a file without one was cut mid-line.
    if (!texto.empty() && texto.back() != '\n')
        throw ErroScriptDesfazer(cortado);
    auto defeito = [&](std::size_t n, const std::string& o) {
        return ErroScriptDesfazer(
            "O script \"" + caminho + "\" foi alterado ou est\xE1 danificado (linha " +
            std::to_string(n + 1) + ": " + o + ") e n\xE3o foi aplicado. Nada foi alterado.");
    };
    BlocoDesfazer* bloco = nullptr;
    std::set<int> numeros;
    bool fim = false;
    int totalLinhas = 0;
    for (; i < linhas.size(); ++i) {
        const std::string& l = linhas[i];
        // The split leaves one empty part after the final line break; after the end marker only
        // empty lines may follow.
        if (fim) {
            if (!l.empty())
                throw defeito(i, "texto depois do fim");
            continue;
        }
        // Fixed lines the writer emits carry no data and are skipped; the statements that get
        // applied are the ones rebuilt from data lines.
        if (l.empty() || l == "START TRANSACTION;" || l == "COMMIT;" || l == "SET NAMES latin1;" ||
            l.rfind("USE `", 0) == 0 || l == kIncompleto)
            continue;
        try {
            if (l.rfind("-- codrex:bloco ", 0) == 0) {
                if (bloco)
                    throw defeito(i, "bloco sem fim");
                std::vector<std::string> p = divide(l.substr(16), ' ');
                if (p.size() != 4 || p[1] != "item" || (p[3] != "registro" && p[3] != "codigo"))
                    throw defeito(i, "bloco inv\xE1lido");
                // Block numbers must not repeat.
                s.blocos.push_back({inteiro(p[0]), inteiro(p[2]), p[3], {}});
                bloco = &s.blocos.back();
                if (!numeros.insert(bloco->numero).second)
                    throw defeito(i, "bloco repetido");
            } else if (l.rfind("-- codrex:linha ", 0) == 0) {
                int n = 0;
                LinhaDesfeita linha = LeRegistroLinha(l, n);
                if (!bloco || n != bloco->numero)
                    throw defeito(i, "linha fora do seu bloco");
                // Each data line must be followed by its statement; a file ending right after a
                // data line was cut.
                if (i + 1 >= linhas.size())
                    throw ErroScriptDesfazer(cortado);
                // The statement must equal the one rebuilt from the data, so editing either one is
                // caught.
                if (linhas[i + 1] != SqlRestaura(linha) + ";")
                    throw defeito(i + 1, "comando diferente dos dados");
                bloco->linhas.push_back(std::move(linha));
                ++i;
            } else if (l.rfind("-- codrex:fim-bloco ", 0) == 0) {
                std::vector<std::string> p = divide(l.substr(20), ' ');
                // The block's end must repeat its number and the count of rows read for it.
                if (!bloco || p.size() != 2 || inteiro(p[0]) != bloco->numero ||
                    inteiro(p[1]) != static_cast<int>(bloco->linhas.size()))
                    throw defeito(i, "fim de bloco inv\xE1lido");
                totalLinhas += static_cast<int>(bloco->linhas.size());
                bloco = nullptr;
            } else if (l.rfind("-- codrex:fim ", 0) == 0) {
                std::vector<std::string> p = divide(l.substr(14), ' ');
                // Allowed only in a complete script, outside any block, with counts equal to the
                // closed blocks and their rows.
                if (bloco || !s.completo || p.size() != 2 ||
                    inteiro(p[0]) != static_cast<int>(s.blocos.size()) ||
                    inteiro(p[1]) != totalLinhas)
                    throw defeito(i, "fim inv\xE1lido");
                fim = true;
            } else if (l.rfind("-- ", 0) != 0 && l != "--") {
                throw defeito(i, "comando desconhecido");
            }
        } catch (const ErroScriptDesfazer& e) {
            // Messages that already name the script pass through unchanged; short ones from the
            // helpers get the line prepended.
            if (std::string(e.what()).rfind("O script", 0) == 0)
                throw;
            throw defeito(i, e.what());
        }
    }
    // An open block at the end, or a complete script without its end marker, means the file was
    // cut.
    if (bloco || (s.completo && !fim))
        throw ErroScriptDesfazer(cortado);
    return s;
}

EscritorDesfazer::EscritorDesfazer(std::string caminho) : caminho_(std::move(caminho)) {}

// finaliza may throw, and a destructor must not, so its errors are dropped here.
EscritorDesfazer::~EscritorDesfazer() {
    try {
        finaliza();
    } catch (...) {
    }
    if (arquivo_)
        std::fclose(arquivo_);
}

bool EscritorDesfazer::abre(bool exclusivo) {
    // The "x" mode makes opening fail when the file already exists.
    arquivo_ = std::fopen(caminho_.c_str(), exclusivo ? "wbx" : "wb");
    if (!arquivo_) {
        erro_ = "N\xE3o foi poss\xEDvel gravar \"" + caminho_ + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Flushes after each write, so a run that dies leaves on disk everything written up to then.
void EscritorDesfazer::grava(const std::string& texto) {
    if (!arquivo_ || std::fwrite(texto.data(), 1, texto.size(), arquivo_) != texto.size() ||
        std::fflush(arquivo_) != 0)
        throw std::runtime_error("N\xE3o foi poss\xEDvel gravar o script para desfazer \"" +
                                 caminho_ + "\": " + std::strerror(errno));
}

// Backticks in the database name are doubled for USE; the other header lines are the ones the
// reader looks for.
std::string EscritorDesfazer::cabecalho(bool completo) const {
    std::string nomeBanco;
    for (char c : banco_)
        nomeBanco += c == '`' ? std::string("``") : std::string(1, c);
    std::string h = "-- Codrex: script para desfazer uma execu\xE7\xE3o\n";
    h += std::string(kAssinatura) + "\n";
    h += "-- codrex:banco " + banco_ + "\n";
    h += std::string("-- codrex:execucao ") +
         (tipo_ == TipoArquivo::Medicamento ? "Medicamento" : "Material") + " " +
         (avante_ ? "avante" : "reverso") + " " + (comPreco_ ? "com-preco" : "sem-preco") + " " +
         quando_ + "\n";
    h += std::string("-- codrex:estado ") + (completo ? "completo" : "em-andamento") + "\n";
    h += "-- Cada linha volta ao valor anterior \xE0 execu\xE7\xE3o apenas se ainda guarda o "
         "valor que a execu\xE7\xE3o gravou.\n";
    h += completo ? "-- Aplique com: codrex-cli undo ARQUIVO (ou o cliente mariadb)\n"
                  : "-- Execu\xE7\xE3o n\xE3o terminada: aplique com codrex-cli undo ARQUIVO\n";
    h += "SET NAMES latin1;\n";
    h += "USE `" + nomeBanco + "`;\n";
    if (!completo)
        h += std::string(kIncompleto) + "\n";
    return h;
}

// usaConexao must have been called before this.
void EscritorDesfazer::inicio(TipoArquivo tipo, bool avante, bool comPreco, std::size_t) {
    if (!conexao_)
        throw std::logic_error("EscritorDesfazer: usaConexao() antes da execu\xE7\xE3o");
    tipo_ = tipo;
    avante_ = avante;
    comPreco_ = comPreco;
    quando_ = agora();
    const EsquemaRamo& e = EsquemaDe(tipo);

    // Read on a connection of its own: the run's session sends the run's statements first,
    // as it always did.
    db::ConexaoZeos leitura(conexao_->settings());
    leitura.connect();
    db::Query q(leitura, "qyEsquemaDesfazer");
    q.setSQL("SELECT DATABASE()");
    q.open();
    banco_ = q.valueAt(0, 0).asStringOrEmpty();
    // The key as the server reports it: Clovia's tables are not ours to assume things of.
    q.setSQL("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE "
             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
             std::string(e.valores) +
             "' AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION");
    q.open();
    chavePrimaria_.clear();
    for (int r = 0; r < q.recordCount(); ++r)
        chavePrimaria_.push_back(q.valueAt(r, 0).asString());
    // -1 means no DECIMAL scale is known, so prices are not rounded.
    escalaPreco_ = -1;
    if (comPreco && e.valor) {
        q.setSQL("SELECT DATA_TYPE, NUMERIC_SCALE FROM information_schema.COLUMNS WHERE "
                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                 std::string(e.valores) + "' AND COLUMN_NAME = '" + e.valor + "'");
        q.open();
        // Only a DECIMAL column gets a scale for rounding.
        if (q.recordCount() > 0 && q.valueAt(0, 0).asStringOrEmpty() == "decimal")
            escalaPreco_ = std::stoi(q.valueAt(0, 1).asString());
    }

    // Without a key, a row is told from its neighbours by every column the run leaves alone;
    // rows equal in all of them are interchangeable, and each statement restores one.
    identidade_ = chavePrimaria_;
    if (identidade_.empty()) {
        q.setSQL("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                 "DATABASE() AND TABLE_NAME = '" +
                 std::string(e.valores) + "' ORDER BY ORDINAL_POSITION");
        q.open();
        for (int r = 0; r < q.recordCount(); ++r) {
            const std::string c = q.valueAt(r, 0).asString();
            // The identity leaves out the code column, and the price column when prices are
            // written, because the run changes those.
            if (c != e.codigo && !(comPreco && e.valor && c == e.valor))
                identidade_.push_back(c);
        }
    }

    const std::string v = std::string(e.valores) + ".";
    colunasTroca_.clear();
    for (const std::string& c : identidade_)
        colunasTroca_ += chavePrimaria_.empty() ? "CAST(" + v + c + " AS CHAR), " : v + c + ", ";
    colunasTroca_ += v + e.codigo;
    if (comPreco && e.valor)
        colunasTroca_ += ", CAST(" + v + e.valor + " AS CHAR)";

    // The in-progress header goes out now, so even a run that dies leaves a script.
    grava(cabecalho(false));
}

// q's column 0 is the key and column 1 the earlier registro; rows that already hold the written
// value are not recorded.
void EscritorDesfazer::registroAnterior(const ItemExecucao& item, const db::Query& q) {
    const EsquemaRamo& e = EsquemaDe(tipo_);
    std::vector<LinhaDesfeita> linhas;
    const std::string escrito = LiteralTexto(item.campos.registro);
    for (int r = 0; r < q.recordCount(); ++r) {
        LinhaDesfeita l;
        l.tabela = e.catalogo;
        l.chave = {{e.chave, LiteralValor(q.valueAt(r, 0))}};
        l.colunas = {{e.registro, LiteralValor(q.valueAt(r, 1)), escrito}};
        if (l.colunas[0].anterior != escrito)
            linhas.push_back(std::move(l));
    }
    blocoRegistro_ = escreveBloco(item, "registro", linhas);
}

void EscritorDesfazer::linhasTroca(const ItemExecucao& item, const db::Query& q) {
    const EsquemaRamo& e = EsquemaDe(tipo_);
    std::vector<LinhaDesfeita> linhas;
    const std::size_t nChave = identidade_.size();
    const std::string codigoEscrito = LiteralTexto(item.novo);
    std::string precoEscrito;
    if (comPreco_ && item.preco)
        precoEscrito = LiteralDecimal(
            escalaPreco_ >= 0 ? ArredondaDecimal(*item.preco, escalaPreco_) : *item.preco);
    for (int r = 0; r < q.recordCount(); ++r) {
        LinhaDesfeita l;
        l.tabela = e.valores;
        // A table without a primary key marks its rows for LIMIT 1 and for the reader's
        // block-by-block history.
        l.limite = chavePrimaria_.empty();
        for (std::size_t c = 0; c < nChave; ++c)
            l.chave.push_back({identidade_[c], LiteralValor(q.valueAt(r, c))});
        l.colunas.push_back({e.codigo, LiteralValor(q.valueAt(r, nChave)), codigoEscrito});
        if (!precoEscrito.empty()) {
            db::Value antes = q.valueAt(r, nChave + 1);
            l.colunas.push_back({e.valor,
                                 antes.isNull() ? "NULL" : LiteralDecimal(antes.asString()),
                                 precoEscrito});
        }
        // A row in which no column changes is not recorded.
        bool muda = false;
        for (const ColunaDesfeita& c : l.colunas)
            muda = muda || c.anterior != c.escrito;
        if (muda)
            linhas.push_back(std::move(l));
    }
    blocoTroca_ = escreveBloco(item, "codigo", linhas);
}

void EscritorDesfazer::registroEfetivado(const ItemExecucao&) {
    encerraBloco(blocoRegistro_, nullptr);
}

void EscritorDesfazer::trocaEfetivada(const ItemExecucao&, unsigned long long, const std::string&) {
    encerraBloco(blocoTroca_, nullptr);
}

void EscritorDesfazer::falha(const FalhaItem& f) {
    // Marks the block of the stage that failed.
    encerraBloco(f.etapa == EtapaFalha::Registro ? blocoRegistro_ : blocoTroca_, &f);
}

// A rolled-back transaction's block leaves the finished script. One whose COMMIT got no
// answer stays: it may have been applied, and its guards leave a row that still holds its
// old value alone.
void EscritorDesfazer::encerraBloco(int& bloco, const FalhaItem* falha) {
    // -1 means no block was written for this stage, so there is nothing to mark.
    if (bloco >= 0 && falha) {
        if (falha->estadoDesconhecido)
            blocos_[bloco].incerto = true;
        else
            blocos_[bloco].desfeito = true;
    }
    bloco = -1;
}

void EscritorDesfazer::itemConcluido(const ItemExecucao&) {
    // Clears without marking: the blocks stay in the script as written.
    blocoRegistro_ = blocoTroca_ = -1;
}

// Returns the block's index in blocos_, or -1 when there are no rows; its number in the file is
// that index plus 1, and the item number is one-based.
int EscritorDesfazer::escreveBloco(const ItemExecucao& item, const char* etapa,
                                   const std::vector<LinhaDesfeita>& linhas) {
    if (linhas.empty())
        return -1;
    const int n = static_cast<int>(blocos_.size()) + 1;
    std::string b = "-- codrex:bloco " + std::to_string(n) + " item " +
                    std::to_string(item.indice + 1) + " " + etapa + "\n";
    b += "-- " + paraComentario(item.campos.nomeComercial) + " (atual " +
         paraComentario(item.campos.codAtual) + ", anterior " +
         paraComentario(item.campos.codAnterior) + "): " +
         (std::string(etapa) == "registro" ? "registro ANVISA"
                                           : "c\xF3"
                                             "digo") +
         "\n";
    b += "START TRANSACTION;\n";
    for (const LinhaDesfeita& l : linhas)
        b += RegistroLinha(n, l) + "\n" + SqlRestaura(l) + ";\n";
    b += "COMMIT;\n";
    b += "-- codrex:fim-bloco " + std::to_string(n) + " " + std::to_string(linhas.size()) + "\n";
    grava(b);
    // Kept in memory for finaliza's rewrite.
    blocos_.push_back({std::move(b), static_cast<int>(linhas.size())});
    return n - 1;
}

void EscritorDesfazer::finaliza() {
    if (finalizado_ || !arquivo_)
        return;
    finalizado_ = true;
    std::fclose(arquivo_);
    arquivo_ = nullptr;
    // An empty quando_ means inicio never ran.
    if (quando_.empty()) {
        // The run never started (a preview stopped it, say): no run, no script.
        std::remove(caminho_.c_str());
        return;
    }
    // The complete text goes to a temporary file that is then renamed over the script, so the
    // script is replaced whole.
    const std::string temporario = caminho_ + ".tmp";
    std::FILE* t = std::fopen(temporario.c_str(), "wb");
    auto falhou = [&] {
        const std::string motivo = std::strerror(errno);
        if (t)
            std::fclose(t);
        std::remove(temporario.c_str());
        throw std::runtime_error("N\xE3o foi poss\xEDvel terminar o script para desfazer \"" +
                                 caminho_ + "\": " + motivo);
    };
    if (!t)
        falhou();
    std::string texto = cabecalho(true);
    int blocos = 0, linhas = 0;
    // In reverse order, so later changes are undone first; blocks of rolled-back transactions are
    // left out.
    for (auto it = blocos_.rbegin(); it != blocos_.rend(); ++it) {
        if (it->desfeito)
            continue;
        std::string b = it->texto;
        if (it->incerto)
            b.insert(b.find('\n') + 1, "-- A conex\xE3o caiu no COMMIT: ele pode n\xE3o ter "
                                       "sido gravado.\n");
        texto += b;
        ++blocos;
        linhas += it->linhas;
    }
    // The reader checks these counts against the blocks and rows it reads.
    texto += "-- codrex:fim " + std::to_string(blocos) + " " + std::to_string(linhas) + "\n";
    if (std::fwrite(texto.data(), 1, texto.size(), t) != texto.size() || std::fflush(t) != 0)
        falhou();
    // t is cleared first so that falhou does not close it a second time.
    if (std::fclose(t) != 0) {
        t = nullptr;
        falhou();
    }
    t = nullptr;
    if (std::rename(temporario.c_str(), caminho_.c_str()) != 0)
        falhou();
}
