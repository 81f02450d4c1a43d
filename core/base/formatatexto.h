#pragma once
// Normalises a person's name as the users table stores it: every word begins with a
// capital, the rest in small letters, for the accented letters of Portuguese as well.
#include <string>

std::string FormataTexto(const std::string& texto);
