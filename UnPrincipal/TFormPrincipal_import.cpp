#include "UnPrincipal/TFormPrincipal.h"

void TFormPrincipal::FlatSpeedButton1Click() {}

void TFormPrincipal::btValidarClick() {}
