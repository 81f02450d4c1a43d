#pragma once
// The logic's failures, one type each. what() is the message for the user, Windows-1252,
// shown as it is by the window's error box and codrex-cli. The database session's own are
// in db/Errors.h; a broken rule of the program itself (a caller's mistake) stays a
// std::logic_error and is never caught to be shown.
#include <stdexcept>

// A number text that is not one.
class FormatoNumeroInvalido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the program reads or writes (the code table file, a listing, the undo script)
// could not be opened, written or finished.
class ErroArquivo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database is not shaped as the run needs: a column missing, a collation the program
// cannot compare codes by.
class EstruturaInesperada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An undo script that is not one, was edited, names anything a run does not change, or
// belongs to another database.
class ErroScriptDesfazer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
