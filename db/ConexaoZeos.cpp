#include "db/ConexaoZeos.h"
#include "core/base/cp1252.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace db {

namespace {

// The client library's messages sometimes end in a line break; the user sees them trimmed
// of blanks and control characters at both ends.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    auto notBlank = [](unsigned char c) { return c > ' '; };
    auto b = std::find_if(s.begin(), s.end(), notBlank);
    auto e = std::find_if(s.rbegin(), s.rend(), notBlank).base();
    return b < e ? std::string(b, e) : std::string();
}

SqlError errorOf(MYSQL* m) {
    return SqlError("SQL Error: " + trimmed(mysql_error(m)), mysql_errno(m));
}

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return lower(x) == lower(y);
    });
}

Value valueOf(const MYSQL_FIELD& field, const char* data, unsigned long length) {
    if (!data)
        return Value();
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: {
        long long v = 0;
        auto [p, ec] = std::from_chars(data, data + length, v);
        if (ec == std::errc() && p == data + length)
            return Value::integer(v);
        // An unsigned BIGINT beyond the signed range still reads as a number.
        double d = 0;
        std::from_chars(data, data + length, d);
        return Value::real(d);
    }
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
        double d = 0;
        std::from_chars(data, data + length, d);
        return Value::real(d);
    }
    default:
        return Value::text(std::string(data, length));
    }
}

// The server keeps further result sets queued after a stored procedure call; they must be
// read off or the next statement on the connection fails with "Commands out of sync".
void drainResults(MYSQL* m) {
    while (mysql_more_results(m) && mysql_next_result(m) == 0) {
        if (MYSQL_RES* extra = mysql_store_result(m))
            mysql_free_result(extra);
    }
}

// The server says how many rows an UPDATE matched only in its info text
// ("Rows matched: 3  Changed: 0  Warnings: 0"); affected rows count only the changed ones.
unsigned long long matchedRows(const char* info, unsigned long long affected) {
    static const char prefix[] = "Rows matched: ";
    if (!info || std::strncmp(info, prefix, sizeof prefix - 1) != 0)
        return affected;
    const char* p = info + sizeof prefix - 1;
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), n);
    return ec == std::errc() && end != p ? n : affected;
}

} // namespace

std::string Desfecho::mensagem() const {
    if (!erro)
        return {};
    try {
        std::rethrow_exception(erro);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

unsigned Desfecho::codigo() const {
    if (!erro)
        return 0;
    try {
        std::rethrow_exception(erro);
    } catch (const SqlError& e) {
        return e.code();
    } catch (...) {
        return 0;
    }
}

bool conexaoPerdida(unsigned codigoErro) {
    switch (codigoErro) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    // A read or write that timed out: the connection is closed like a lost one.
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    // Killed from another session: the connection ends, whatever the statement got to do.
    case ER_CONNECTION_KILLED:
        return true;
    default:
        return false;
    }
}

std::string hostEfetivo(const ConnectionSettings& s) {
    // An empty host name means the server on this machine, reached over TCP on the
    // configured port like any other host. (The library would take a null pointer or
    // "localhost" as its Unix socket, which ignores the port.)
    return s.host.empty() ? "127.0.0.1" : s.host;
}

unsigned portaEfetiva(const ConnectionSettings& s) {
    return s.port == 0 ? 3306 : s.port;
}

std::string enderecoServidor(const ConnectionSettings& s) {
    const std::string host = hostEfetivo(s);
    const std::string porta = std::to_string(portaEfetiva(s));
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + porta;
    return host + ":" + porta;
}

std::string problemaHost(const std::string& host) {
    std::string visivel;
    bool ruim = false;
    for (unsigned char c : host) {
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            visivel += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            ruim = true;
        } else {
            visivel += static_cast<char>(c);
            ruim = ruim || c == ';';
        }
    }
    if (!ruim)
        return {};
    return Cp1252("Nome de servidor inválido: \"") + visivel +
           Cp1252("\" (caracteres de controle e \";\" não são aceitos)");
}

void initClientLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        mysql_library_init(0, nullptr, nullptr);
        std::atexit([] { mysql_library_end(); });
    });
}

ConexaoZeos::ConexaoZeos(ConnectionSettings settings) : settings_(std::move(settings)) {
    initClientLibrary();
}

ConexaoZeos::~ConexaoZeos() {
    disconnect();
}

void ConexaoZeos::setHostName(const std::string& host) {
    settings_.host = host;
}

void ConexaoZeos::connect() {
    if (mysql_)
        return;
    if (const std::string problema = problemaHost(settings_.host); !problema.empty())
        throw ErroConexao(problema, 0);
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        throw ErroConexao("Can not connect to SQL server", 0);

    // A lost connection must show up as an error, never as a fresh session that silently
    // dropped the open transaction and the session settings below.
    my_bool reconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    // Without these a server that stops answering (frozen, unplugged) holds the program,
    // and the open transaction's row locks on the server, forever. See kTempoLimite*.
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &kTempoLimiteConexao);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &kTempoLimiteLeitura);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &kTempoLimiteEscrita);

    const unsigned port = portaEfetiva(settings_);
    const std::string host = hostEfetivo(settings_);
    // Several statements in one text are accepted only when this session sends its
    // sequences together; otherwise the server keeps refusing them, as it always did.
    const unsigned long flags = pipeline_ ? CLIENT_MULTI_STATEMENTS : 0;
    if (!mysql_real_connect(m, host.c_str(), settings_.user.c_str(), settings_.password.c_str(),
                            settings_.database.c_str(), port, nullptr, flags)) {
        const unsigned code = mysql_errno(m);
        const std::string message = trimmed(mysql_error(m));
        mysql_close(m);
        if (message.empty())
            throw ErroConexao("Can not connect to SQL server", code);
        throw ErroConexao("SQL Error: " + message, code);
    }

    // The program's texts are Windows-1252 bytes, and so are Clovia's columns. The server's
    // latin1 is that code page, so choosing it makes every byte pass unchanged both ways,
    // whatever the server's or the client library's default is.
    if (mysql_set_character_set(m, "latin1") != 0) {
        SqlError error = errorOf(m);
        mysql_close(m);
        throw error;
    }

    // The program's statements were written for a server that read "..." as a string and
    // accepted non-aggregated columns beside GROUP BY; today's defaults (ANSI_QUOTES on some
    // installations, ONLY_FULL_GROUP_BY on MySQL 5.7 and later) reject both. The mode is
    // therefore set outright rather than edited. Strict mode is kept on purpose: without it
    // a price or code that does not fit its column is silently clipped and the update still
    // reports success, whereas with it the update fails and processing rolls it back. A
    // server too old to know the strict mode gets the empty mode, which is what such a
    // server ran with anyway. NO_BACKSLASH_ESCAPES stays off so that escape() keeps its
    // meaning inside double quotes.
    static const char* const modes[] = {"SET SESSION sql_mode = 'STRICT_TRANS_TABLES'",
                                        "SET SESSION sql_mode = ''"};
    bool modeSet = false;
    for (const char* mode : modes) {
        if (mysql_real_query(m, mode, std::char_traits<char>::length(mode)) == 0) {
            modeSet = true;
            break;
        }
    }
    if (!modeSet) {
        SqlError error = errorOf(m);
        mysql_close(m);
        throw error;
    }
    mysql_ = m;
}

void ConexaoZeos::disconnect() {
    // No COMMIT: whatever a caller left uncommitted is rolled back by the server.
    if (mysql_) {
        mysql_close(mysql_);
        mysql_ = nullptr;
    }
}

void ConexaoZeos::assume(ConexaoZeos& outra) {
    if (&outra == this)
        return;
    if (!mysql_) {
        mysql_ = outra.mysql_;
        outra.mysql_ = nullptr;
    }
    outra.disconnect();
}

std::string ConexaoZeos::escape(const std::string& text) const {
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n;
    if (mysql_)
        n = mysql_real_escape_string(mysql_, out.data(), text.data(), text.size());
    else
        // Before login there is no connection to ask; every character set the program
        // uses is single-byte, for which both functions escape alike.
        n = mysql_escape_string(out.data(), text.data(), text.size());
    out.resize(n);
    return out;
}

MYSQL* ConexaoZeos::handle() const {
    if (!mysql_)
        throw SqlError("Not connected to SQL server", 0);
    return mysql_;
}

unsigned long ConexaoZeos::idConexao() const {
    return mysql_ ? mysql_thread_id(mysql_) : 0;
}

bool pipelinePadrao() {
    const char* v = std::getenv("CODREX_PIPELINE");
    return !(v && std::strcmp(v, "0") == 0);
}

void ConexaoZeos::setPipeline(bool ligado) {
    if (mysql_ && ligado != pipeline_ &&
        mysql_set_server_option(mysql_, ligado ? MYSQL_OPTION_MULTI_STATEMENTS_ON
                                               : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        throw errorOf(mysql_);
    pipeline_ = ligado;
}

Desfecho ConexaoZeos::executaEmOrdem(const std::vector<Comando>& comandos) {
    if (pipeline_ && comandos.size() > 1)
        return juntos(comandos);
    return umAUm(comandos);
}

Desfecho ConexaoZeos::umAUm(const std::vector<Comando>& comandos) {
    Desfecho d;
    for (std::size_t i = 0; i < comandos.size(); ++i) {
        const Comando& c = comandos[i];
        d.enviados = i + 1;
        try {
            c.query->setSQL(c.sql);
            if (c.tipo == Comando::Tipo::Abre) {
                c.query->open();
                d.linhas.push_back(static_cast<unsigned long long>(c.query->recordCount()));
            } else {
                c.query->execSQL();
                d.linhas.push_back(c.query->rowsMatched());
            }
        } catch (...) {
            d.falhou = i;
            d.erro = std::current_exception();
            return d;
        }
    }
    return d;
}

namespace {

void report(ConexaoZeos& session, const std::string& sql, const SqlError* error) {
    if (StatementObserver* o = session.observer())
        o->statementSent(sql, error == nullptr, error ? error->what() : std::string());
}

} // namespace

Desfecho ConexaoZeos::juntos(const std::vector<Comando>& comandos) {
    MYSQL* m = handle();
    // The texts go exactly as they would one by one, separated by ";". No value can end a
    // statement early: codes and registrations are escaped inside their double quotes, and
    // the only value pasted bare, the price, is checked to be a plain number first.
    std::string lote;
    for (const Comando& c : comandos) {
        if (!lote.empty())
            lote += ';';
        lote += c.sql;
    }
    Desfecho d;
    d.enviados = comandos.size();
    int estado = mysql_real_query(m, lote.data(), lote.size()) == 0 ? 0 : 1;
    for (std::size_t i = 0; i < comandos.size(); ++i) {
        const Comando& c = comandos[i];
        if (i > 0)
            estado = mysql_more_results(m) ? mysql_next_result(m) : -1;
        // Each object takes its text only when its own reply is read, as it would have one
        // at a time: objects whose statement never ran keep what they held.
        c.query->setSQL(c.sql);
        try {
            if (estado > 0) {
                SqlError error = errorOf(m);
                report(*this, c.sql, &error);
                throw error;
            }
            if (estado < 0) {
                // Fewer replies than statements: the sequence cannot be matched to its
                // outcomes any more.
                SqlError error("SQL Error: Commands out of sync; you can't run this command now",
                               CR_COMMANDS_OUT_OF_SYNC);
                report(*this, c.sql, &error);
                throw error;
            }
            c.query->recebe(m, c.tipo == Comando::Tipo::Abre);
            d.linhas.push_back(c.tipo == Comando::Tipo::Abre
                                   ? static_cast<unsigned long long>(c.query->recordCount())
                                   : c.query->rowsMatched());
        } catch (...) {
            d.falhou = i;
            d.erro = std::current_exception();
            // After a server error nothing more is queued; after one of our own (a command
            // opened that returned no rows) the rest has run and its replies must be read
            // off before the connection takes anything else.
            drainResults(m);
            return d;
        }
    }
    drainResults(m);
    return d;
}

// A whole result, copied out of the client library at once so that it outlives the
// statements that other query objects run afterwards.
struct Query::Result {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    std::size_t current = 0;
    bool eof = true;
};

Query::Query(ConexaoZeos& session, std::string name) : session_(session), name_(std::move(name)) {}

Query::~Query() = default;

void Query::setSQL(const std::string& text) {
    close();
    sql_ = text;
}

void Query::close() {
    result_.reset();
    active_ = false;
}

namespace {

void send(ConexaoZeos& session, MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        SqlError error = errorOf(m);
        report(session, sql, &error);
        throw error;
    }
}

} // namespace

void Query::open() {
    close();
    MYSQL* m = session_.handle();
    send(session_, m, sql_);
    try {
        recebe(m, true);
    } catch (...) {
        drainResults(m);
        throw;
    }
    drainResults(m);
}

void Query::execSQL() {
    close();
    MYSQL* m = session_.handle();
    send(session_, m, sql_);
    recebe(m, false);
    drainResults(m);
}

void Query::recebe(MYSQL* m, bool abre) {
    if (!abre) {
        // A command that returns rows anyway (a SELECT run as a command) still has to be
        // read off before the connection takes the next statement.
        if (MYSQL_RES* res = mysql_store_result(m)) {
            rowsAffected_ = mysql_num_rows(res);
            mysql_free_result(res);
            rowsMatched_ = rowsAffected_;
        } else {
            const my_ulonglong affected = mysql_affected_rows(m);
            rowsAffected_ = affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
            rowsMatched_ = matchedRows(mysql_info(m), rowsAffected_);
        }
        report(session_, sql_, nullptr);
        return;
    }

    MYSQL_RES* res = mysql_store_result(m);
    if (!res) {
        if (mysql_field_count(m) != 0) {
            // The statement produced rows but they could not be fetched (connection lost
            // half-way, out of memory): that is the statement failing.
            SqlError error = errorOf(m);
            report(session_, sql_, &error);
            throw error;
        }
        report(session_, sql_, nullptr);
        throw DatasetError(name_ + ": Can not open a Resultset");
    }

    auto result = std::make_unique<Result>();
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    result->columns.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        result->columns.emplace_back(fields[i].name, fields[i].name_length);
    result->rows.reserve(mysql_num_rows(res));
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<Value> values;
        values.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            values.push_back(valueOf(fields[i], row[i], lengths[i]));
        result->rows.push_back(std::move(values));
    }
    mysql_free_result(res);
    report(session_, sql_, nullptr);

    result->eof = result->rows.empty();
    result_ = std::move(result);
    active_ = true;
}

namespace {

[[noreturn]] void closedDataset(const std::string& name) {
    throw DatasetError(name + ": Cannot perform this operation on a closed dataset");
}

} // namespace

int Query::recordCount() const {
    if (!result_)
        closedDataset(name_);
    return static_cast<int>(result_->rows.size());
}

void Query::first() {
    if (!result_)
        closedDataset(name_);
    result_->current = 0;
    result_->eof = result_->rows.empty();
}

void Query::last() {
    if (!result_)
        closedDataset(name_);
    result_->current = result_->rows.empty() ? 0 : result_->rows.size() - 1;
    result_->eof = true;
}

void Query::next() {
    if (!result_)
        closedDataset(name_);
    if (result_->current + 1 < result_->rows.size()) {
        ++result_->current;
        result_->eof = false;
    } else {
        result_->eof = true;
    }
}

bool Query::eof() const {
    if (!result_)
        closedDataset(name_);
    return result_->eof;
}

bool Query::locate(const std::string& column, const std::string& value) {
    if (!result_)
        closedDataset(name_);
    auto col = std::find_if(result_->columns.begin(), result_->columns.end(),
                            [&](const std::string& c) { return sameName(c, column); });
    if (col == result_->columns.end())
        throw ConversionError(name_ + ": Field '" + column + "' not found");
    const std::size_t index = col - result_->columns.begin();
    for (std::size_t r = 0; r < result_->rows.size(); ++r) {
        if (result_->rows[r][index].equalsText(value)) {
            result_->current = r;
            result_->eof = false;
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& Query::columnNames() const {
    if (!result_)
        closedDataset(name_);
    return result_->columns;
}

Value Query::valueAt(std::size_t row, std::size_t column) const {
    if (!result_)
        closedDataset(name_);
    if (row >= result_->rows.size() || column >= result_->columns.size())
        throw DatasetError(name_ + ": row or column out of range");
    return result_->rows[row][column];
}

Value Query::fieldByName(const std::string& column) const {
    if (!result_)
        closedDataset(name_);
    for (std::size_t i = 0; i < result_->columns.size(); ++i) {
        if (sameName(result_->columns[i], column)) {
            if (result_->rows.empty())
                return Value();
            return result_->rows[result_->current][i];
        }
    }
    throw ConversionError(name_ + ": Field '" + column + "' not found");
}

} // namespace db
