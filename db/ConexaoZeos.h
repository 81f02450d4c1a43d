#pragma once
// The one database session and its named query objects, over MariaDB Connector/C.
// Failures: throws the types of db/Errors.h (ErroConexao when the session cannot be opened).
#include "db/Errors.h"
#include "db/Value.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

typedef struct st_mysql MYSQL;

namespace db {

struct ConnectionSettings {
    std::string host;  // set again before each connect by the login window
    unsigned port = 0; // 0 means 3306
    std::string database = "dbclovia";
    std::string user = "root";
    std::string password = "plomerativagens";
};

// Where connect() goes: an empty host name is 127.0.0.1 over TCP, a port of 0 is 3306.
std::string hostEfetivo(const ConnectionSettings& s);
unsigned portaEfetiva(const ConnectionSettings& s);
// "host:port" (an IPv6 address in brackets) for the messages that tell the user which
// server could not be reached.
std::string enderecoServidor(const ConnectionSettings& s);

// Why a host name cannot be a server's name (Windows-1252, for the user), or "" when it
// can. Control characters would reach the terminal raw in messages, and the client library
// reads ";" as the start of connection options and silently goes elsewhere.
std::string problemaHost(const std::string& host);

// Sees every statement the session sends, with its outcome; the command line tool's
// --log and the tests use it.
class StatementObserver {
public:
    virtual ~StatementObserver() = default;
    // ok == false: error is "SQL Error: ..." as thrown.
    virtual void statementSent(const std::string& sql, bool ok, const std::string& error) = 0;
};

// Initialises the client library once per process and ends it at exit, so no allocation
// of the library outlives the program. The session calls it; so may anything else that
// talks to the library directly.
void initClientLibrary();

class Query;

// One statement of a sequence: which query object runs it and whether it returns rows
// (opened) or not (executed).
struct Comando {
    enum class Tipo { Executa, Abre };
    Query* query;
    std::string sql;
    Tipo tipo = Tipo::Executa;
};

// What became of a sequence: every statement before `falhou` succeeded; the one at
// `falhou` failed with `erro`; those after it were not run. falhou == npos: all ran.
struct Desfecho {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t falhou = npos;
    std::exception_ptr erro;
    // Rows each statement that ran matched (Query::rowsMatched) or returned.
    std::vector<unsigned long long> linhas;
    // Statements that went to the server, the failing one included. One at a time that is
    // falhou + 1; sent together, the whole sequence went, so a connection lost while an
    // early reply was on its way leaves even the later statements' fate unknown.
    std::size_t enviados = 0;
    bool ok() const { return falhou == npos; }
    // The failure's text, or "" when all ran.
    std::string mensagem() const;
    // The server's error code of the failure (0 when not a server error).
    unsigned codigo() const;
    [[noreturn]] void relanca() const { std::rethrow_exception(erro); }
};

// Seconds the session waits before it gives up, for every connection of the program.
//
// Connecting: a server on the clinic's network answers in well under a second; ten seconds
// cover a slow network and still let the login say soon enough that the server is not there.
inline constexpr unsigned kTempoLimiteConexao = 10;
// Reading a reply and writing a statement: the slowest statements of a run are the
// registration update, the look-up and the code update on price rows without an index on
// their code column, each a full scan of the price table. On the benchmark's database
// without that index (100,000 price rows, bench/gerar_banco base --no-index) each takes
// 0.26-0.29 s on two busy cores. A statement may also wait for row locks held by another
// session, up to the server's innodb_lock_wait_timeout (50 s by default), before it fails
// with an error of its own. Five minutes leave room for both on a price table a hundred
// times larger, and still end a run that hangs on a dead network instead of letting it hold
// its locks for hours. A reply slower than this is given up and reported like a lost
// connection.
inline constexpr unsigned kTempoLimiteLeitura = 300;
inline constexpr unsigned kTempoLimiteEscrita = 300;

// True for the client errors that mean the connection went away (or stopped answering, a
// timeout) while a statement was on its way: whatever that statement did is unknown.
bool conexaoPerdida(unsigned codigoErro);

// Whether a new session sends each sequence in one round trip: yes, unless the environment
// says CODREX_PIPELINE=0 (which lets the whole test suite run once in each mode).
bool pipelinePadrao();

class ConexaoZeos {
public:
    explicit ConexaoZeos(ConnectionSettings settings = {});
    ~ConexaoZeos();
    ConexaoZeos(const ConexaoZeos&) = delete;
    ConexaoZeos& operator=(const ConexaoZeos&) = delete;

    void setHostName(const std::string& host);
    const ConnectionSettings& settings() const { return settings_; }

    // Nothing happens when already connected. Throws SqlError ("SQL Error: <client message>"
    // or "Can not connect to SQL server"); a failed attempt leaves the session disconnected.
    void connect();
    bool connected() const { return mysql_ != nullptr; }
    void disconnect();
    // Takes over `outra`'s connection when this session has none, so that a connection made
    // on another thread, in a session of its own, never races with this one. `outra` is left
    // disconnected either way (its connection closed when this one was already connected).
    void assume(ConexaoZeos& outra);

    // The text escaped for a double-quoted string literal, by the connection's own rules.
    std::string escape(const std::string& text) const;

    void setObserver(StatementObserver* observer) { observer_ = observer; }
    StatementObserver* observer() const { return observer_; }

    MYSQL* handle() const; // throws SqlError when not connected

    // The server's id of this connection (its thread id in the general log); 0 when
    // disconnected.
    unsigned long idConexao() const;

    // Runs the statements in order on their query objects and stops at the first failure.
    // Each statement still reaches the observer with its own outcome; nothing after the
    // failing one runs. With pipelining on, the texts travel together as one multi-statement
    // and the replies are read one by one; the server itself stops at the first error, so
    // the outcomes are those of sending them one at a time.
    Desfecho executaEmOrdem(const std::vector<Comando>& comandos);

    // Off: one statement per round trip, as the program always did. Can be changed while
    // connected (the server is told at once).
    void setPipeline(bool ligado);
    bool pipeline() const { return pipeline_; }

private:
    Desfecho umAUm(const std::vector<Comando>& comandos);
    Desfecho juntos(const std::vector<Comando>& comandos);

    bool pipeline_ = pipelinePadrao();
    ConnectionSettings settings_;
    MYSQL* mysql_ = nullptr;
    StatementObserver* observer_ = nullptr;
};

class Query {
public:
    Query(ConexaoZeos& session, std::string name);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& name() const { return name_; }

    void setSQL(const std::string& text); // closes any open result
    const std::string& sql() const { return sql_; }

    void open();    // runs the text as a query and fetches every row; first row current
    void execSQL(); // runs the text as a command; closes any open result first
    void close();
    bool active() const { return active_; }
    unsigned long long rowsAffected() const { return rowsAffected_; }
    // Rows an UPDATE found by its WHERE, changed or not (an update that writes a value a
    // row already holds still matched it); for other commands the affected rows.
    unsigned long long rowsMatched() const { return rowsMatched_; }

    int recordCount() const;
    // Row moves and reads on a closed query throw DatasetError
    // "<query name>: Cannot perform this operation on a closed dataset".
    void first();
    void last(); // like the dataset it stands in for, leaves eof() true
    void next(); // past the last row: eof() becomes true, the last row stays current
    bool eof() const;

    // First row, in result order, whose column equals value byte for byte; NULL never
    // matches. On a miss the current row is kept and false returned.
    bool locate(const std::string& column, const std::string& value);

    // By name, without regard to case; throws ConversionError
    // "<query name>: Field '<column>' not found" when the result has no such column.
    // A result without rows reads NULL in every column.
    Value fieldByName(const std::string& column) const;

    // The open result as a table: column names in result order and any row's values.
    const std::vector<std::string>& columnNames() const;
    Value valueAt(std::size_t row, std::size_t column) const;

private:
    friend class ConexaoZeos;
    // Takes the reply that has just arrived for this object's text: its rows (abre) or its
    // counts, exactly as open() and execSQL() keep them, and tells the observer. Leaves
    // any further replies of the connection unread.
    void recebe(MYSQL* m, bool abre);

    struct Result;
    ConexaoZeos& session_;
    std::string name_;
    std::string sql_;
    std::unique_ptr<Result> result_;
    bool active_ = false;
    unsigned long long rowsAffected_ = 0;
    unsigned long long rowsMatched_ = 0;
};

} // namespace db
