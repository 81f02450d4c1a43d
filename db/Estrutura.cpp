/*
 * Reads a table's column definition, index names and primary key, and the session's strict mode,
 * from information_schema of the session's current database. Each function opens a short-lived
 * query object named qyEstrutura on the given session, pastes table and column names into the text
 * as escaped literals, and reads the result by position through valueAt. The session must already
 * be connected, since the query's open() needs it.
 */
#include "db/Estrutura.h"

#include <cctype>

namespace db {

namespace {

// Table and column names come from our own schema constants; they are still escaped, as
// any value pasted into a literal is.
std::string literal(ConexaoZeos& c, const std::string& texto) {
    // Double quotes match escape(), which escapes for a double-quoted string literal.
    return "\"" + c.escape(texto) + "\"";
}

// NULL stays nullopt, so a length the server does not report is absent rather than zero; "255"
// becomes 255, and text that is not digits throws from stoull.
std::optional<unsigned long long> numero(const Value& v) {
    if (v.isNull())
        return std::nullopt;
    return std::stoull(v.asString());
}

} // namespace

std::optional<DefinicaoColuna> leColuna(ConexaoZeos& conexao, const std::string& tabela,
                                        const std::string& coluna) {
    Query q(conexao, "qyEstrutura");
    q.setSQL("SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, "
             "COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
             "AND TABLE_NAME = " +
             literal(conexao, tabela) + " AND COLUMN_NAME = " + literal(conexao, coluna));
    q.open();
    // No row means the table or column does not exist in this database.
    if (q.recordCount() == 0)
        return std::nullopt;
    DefinicaoColuna d;
    d.tipo = q.valueAt(0, 0).asStringOrEmpty();
    // Lowered so callers compare against "varchar", whatever case the server reports.
    for (char& ch : d.tipo)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    d.comprimento = numero(q.valueAt(0, 1));
    if (auto p = numero(q.valueAt(0, 2)))
        d.precisao = static_cast<unsigned>(*p);
    if (auto s = numero(q.valueAt(0, 3)))
        d.escala = static_cast<unsigned>(*s);
    d.collation = q.valueAt(0, 4).asStringOrEmpty();
    return d;
}

std::vector<std::string> indicesComecandoPor(ConexaoZeos& conexao, const std::string& tabela,
                                             const std::string& coluna) {
    Query q(conexao, "qyEstrutura");
    q.setSQL("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
             "DATABASE() AND TABLE_NAME = " +
             literal(conexao, tabela) + " AND COLUMN_NAME = " + literal(conexao, coluna) +
             " AND SEQ_IN_INDEX = 1");
    q.open();
    std::vector<std::string> nomes;
    // One row per index, since SEQ_IN_INDEX = 1 picks only the index's first column.
    for (int i = 0; i < q.recordCount(); ++i)
        nomes.push_back(q.valueAt(static_cast<std::size_t>(i), 0).asString());
    return nomes;
}

bool indiceComecaPor(ConexaoZeos& conexao, const std::string& tabela, const std::string& coluna) {
    return !indicesComecandoPor(conexao, tabela, coluna).empty();
}

std::vector<std::string> chavePrimaria(ConexaoZeos& conexao, const std::string& tabela) {
    Query q(conexao, "qyEstrutura");
    q.setSQL("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
             "DATABASE() AND TABLE_NAME = " +
             literal(conexao, tabela) + " AND INDEX_NAME = \"PRIMARY\" ORDER BY SEQ_IN_INDEX");
    q.open();
    std::vector<std::string> colunas;
    for (int i = 0; i < q.recordCount(); ++i)
        colunas.push_back(q.valueAt(static_cast<std::size_t>(i), 0).asString());
    return colunas;
}

bool modoEstrito(ConexaoZeos& conexao) {
    Query q(conexao, "qyEstrutura");
    q.setSQL("SELECT @@SESSION.sql_mode");
    q.open();
    // A NULL reads as empty, which holds neither flag and so counts as not strict.
    const std::string modo = q.valueAt(0, 0).asStringOrEmpty();
    return modo.find("STRICT_TRANS_TABLES") != std::string::npos ||
           modo.find("STRICT_ALL_TABLES") != std::string::npos;
}

} // namespace db
