#include "UnPrincipal/TFormPrincipal.h"

void TFormPrincipal::btImprimeAlteradosClick() {}

void TFormPrincipal::btMedNaoAlteradosClick() {}

void TFormPrincipal::btMatNaoAlteradosClick() {}
