#pragma once
// The one place where Windows-1252 bytes become Qt text and back. Logic never sees QString.
#include <QString>
#include <string>

QString paraQString(const std::string& cp1252);
// Characters that Windows-1252 cannot hold become '?'.
std::string deQString(const QString& texto);
