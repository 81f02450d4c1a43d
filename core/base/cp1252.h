#pragma once
// The program keeps text as Windows-1252 bytes; these convert at the edges (windows,
// the command line tool's UTF-8 output, test fixtures written in UTF-8).
#include <string>
#include <string_view>

std::string cp1252ParaUtf8(const std::string& bytes);
// Characters outside Windows-1252 become '?'.
std::string utf8ParaCp1252(const std::string& utf8);

// Our own text: every message is written in the source as plain UTF-8 and becomes the
// bytes the logic keeps here, and only here.
std::string Cp1252(std::string_view utf8);

// One character each way, for converters of other string types (the widgets' QString).
char32_t cp1252ParaUnicode(unsigned char byte);
// -1 when the character has no Windows-1252 byte.
int unicodeParaCp1252(char32_t caractere);
