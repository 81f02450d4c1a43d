#pragma once
// Every failure the program shows to the user is an exception whose what() is the exact
// text of the standard error box. The database ones also carry the server's error code.
#include <stdexcept>
#include <string>

namespace db {

class SqlError : public std::runtime_error {
public:
    SqlError(const std::string& text, unsigned code) : std::runtime_error(text), code_(code) {}
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

// The session could not be established: the server was not reached, or refused the login.
class ErroConexao : public SqlError {
public:
    using SqlError::SqlError;
};

// A NULL value read as text, or a column the result does not have.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A row operation on a query object that has no open result, or an open of a text that
// returns no rows.
class DatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace db
