#include "UnPrincipal/TFormPrincipal.h"

void TFormPrincipal::btProcessaMedClick() {}
