#pragma once
// codrex-cli speaks the user's language: Portuguese when the locale asks for it, English
// otherwise. Only the human sentences change; the machine-readable lines and the exit codes
// are the same in every language, so scripts never depend on the locale.
#include <string>

namespace cli {

// True when the first of LC_ALL, LC_MESSAGES and LANG that is set (the order POSIX gives
// them) starts with "pt".
bool emPortugues();

// The Portuguese text of an English message of ours (UTF-8), or the English one itself.
// An English text missing from the table is printed as it is: a message added later
// without its translation still reads, only in English.
const char* tr(const char* ingles);

} // namespace cli
