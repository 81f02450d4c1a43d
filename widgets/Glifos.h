#pragma once
// The pictures on the confirm and cancel buttons of every window: drawn, so the program
// needs no image files and looks the same wherever the icon theme differs.
#include <QIcon>

// A green tick (positivo) or a red cross, lado pixels square.
QIcon glifoBotao(bool positivo, int lado);
