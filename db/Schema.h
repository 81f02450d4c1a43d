#pragma once
// Clovia's tables and the columns this program reads or writes, spelled once. Column names
// are given without their table; a name shared by several tables (CONVENcodigo,
// MATERIcodigo) is the same column in each of them, the key of one table and the reference
// to it in the others.
namespace db {

namespace tabela {
inline constexpr const char* parametros = "parametros";
inline constexpr const char* usuarios = "usuarios";
inline constexpr const char* convenios = "convenios";
inline constexpr const char* bras_medicamentos = "bras_medicamentos";
inline constexpr const char* valoresmedicamentos = "valoresmedicamentos";
inline constexpr const char* materiais = "materiais";
inline constexpr const char* valoresmateriais = "valoresmateriais";
} // namespace tabela

namespace coluna {
// parametros
inline constexpr const char* PARAMEempresa = "PARAMEempresa";

// usuarios
inline constexpr const char* USUARIcodigo = "USUARIcodigo";
inline constexpr const char* USUARInome = "USUARInome";
inline constexpr const char* USUARIsenha = "USUARIsenha";
inline constexpr const char* USUARIativo = "USUARIativo";

// convenios (CONVENcodigo also in both price tables)
inline constexpr const char* CONVENcodigo = "CONVENcodigo";
inline constexpr const char* CONVENnome = "CONVENnome";
inline constexpr const char* CONVENsigla = "CONVENsigla";
inline constexpr const char* CONVENunimed = "CONVENunimed";

// bras_medicamentos
inline constexpr const char* medi_codi = "medi_codi";
inline constexpr const char* medi_desc = "medi_desc";
inline constexpr const char* medi_registroanvisa = "medi_registroanvisa";

// valoresmedicamentos
inline constexpr const char* MEDICAcodigo = "MEDICAcodigo";
inline constexpr const char* VALMEDcodigoitemconvenio = "VALMEDcodigoitemconvenio";
inline constexpr const char* VALMEDvalor = "VALMEDvalor";

// materiais (MATERIcodigo also in valoresmateriais)
inline constexpr const char* MATERIcodigo = "MATERIcodigo";
inline constexpr const char* MATERInome = "MATERInome";
inline constexpr const char* MATERIregistroanvisa = "MATERIregistroanvisa";

// valoresmateriais
inline constexpr const char* VALMATcodigoitemconvenio = "VALMATcodigoitemconvenio";
} // namespace coluna

// The only value of CONVENunimed that marks a Unimed insurer.
inline constexpr const char* unimedSim = "S";

} // namespace db
