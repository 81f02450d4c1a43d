#pragma once
// Text and number helpers of the listings and the SQL values. All work on Windows-1252
// bytes: every length and position counts bytes.
#include "core/base/erros.h"

#include <string>
#include <string_view>

// Pads on the right with fill up to width, then cuts to width. width <= 0 gives "".
std::string CompletaDireita(const std::string& texto, const std::string& preenche, int largura);
// Pads on the left, then keeps the first width characters (a long text loses its end).
std::string CompletaEsquerda(const std::string& texto, const std::string& preenche, int largura);
// Brazilian price text to an SQL decimal: drops every ".", turns "," into ".".
std::string FormataValorSQL(const std::string& texto);
// Number text (Brazilian notation) to display text with 0, 2, 3 or 4 decimals, grouped
// by ".", decimal ","; rounds half away from zero on the written decimal value.
// Unreadable text throws FormatoNumeroInvalido
// "'<text without dots>' is not a valid floating point value".
std::string FormataNumero(const std::string& texto, int decimais);
// A plain decimal text ("-12.345", ".5") rounded to `escala` places as a DECIMAL(_, escala)
// column stores it: halves away from zero, no sign on zero. The program's one rounding.
std::string ArredondaDecimal(const std::string& texto, int escala);
// Every occurrence of procurado replaced by substituto.
std::string SubstituiTexto(const std::string& texto, const std::string& procurado,
                           const std::string& substituto);
// The same into a buffer the caller keeps, for loops over many lines.
void SubstituiTexto(std::string_view texto, std::string_view procurado, std::string_view substituto,
                    std::string& saida);

// The local date and time now, "YYYY-MM-DD HH:MM:SS".
std::string DataHoraAgora();
// "YYYY-MM-DD HH:MM:SS" as a Brazilian date and time ("DD/MM/YYYY HH:MM:SS"); any other text
// as it is.
std::string DataBrasileira(const std::string& iso);
// A duration as a clock shows it: m:ss, or h:mm:ss from an hour on.
std::string DuracaoRelogio(double segundos);
