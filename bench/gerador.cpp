/*
 * Builds the bytes of a synthetic medicine or material code table in memory. GeraTabela seeds one
 * Aleatorio and draws every varying value from it, so each field's content depends on how many
 * draws came before it. Each line is a vector of fields filled from the constant word arrays and
 * from the helpers codigo, preco, registro and talvezCitado, then appended by junta as
 * semicolon-separated text ending in CR LF. Current codes rise with the line number, while old
 * codes, names, prices and quoting are drawn at random.
 */
#include "bench/gerador.h"

#include <cstdio>
#include <vector>

namespace {

// A small fixed generator: the same file on every machine, unlike std:: distributions.
class Aleatorio {
public:
    // The seed is spread by an odd multiplier and offset by one, so seed 0 starts from state 1; a
    // xorshift state of zero would stay zero on every step.
    explicit Aleatorio(std::uint64_t semente) : s_(semente * 0x9E3779B97F4A7C15ull + 1) {}
    // One xorshift64 step with shifts 13, 7 and 17; the state is updated in place and returned, so
    // each call advances the sequence.
    std::uint64_t proximo() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // A value from 0 to n-1 by plain remainder; n must not be zero.
    std::size_t ate(std::size_t n) { return static_cast<std::size_t>(proximo() % n); }
    // Picks one element of a built-in array, with N deduced from the array's type, so adding
    // entries to a table needs no count changed elsewhere.
    template <typename T, std::size_t N> const T& um(const T (&v)[N]) { return v[ate(N)]; }

private:
    std::uint64_t s_;
};

// Literals are split right after each \x escape because a following letter from A to F would
// otherwise be read as more hex digits of the same escape.
const char* const kPrincipios[] = {"DIPIRONA S\xD3"
                                   "DICA",
                                   "\xC1"
                                   "CIDO ACETILSALIC\xCD"
                                   "LICO",
                                   "AMOXICILINA",
                                   "CLORIDRATO DE METFORMINA",
                                   "OMEPRAZOL",
                                   "CEFTRIAXONA S\xD3"
                                   "DICA",
                                   "SULFATO DE MAGN\xC9SIO",
                                   "PARACETAMOL",
                                   "BROMOPRIDA",
                                   "CLORETO DE S\xD3"
                                   "DIO",
                                   "HEPARINA S\xD3"
                                   "DICA",
                                   "\xC1"
                                   "CIDO F\xD3LICO",
                                   "CAPTOPRIL",
                                   "LOSARTANA POT\xC1SSICA",
                                   "ONDANSETRONA",
                                   "DEXAMETASONA",
                                   "INSULINA HUMANA",
                                   "SINVASTATINA"};
const char* const kApresentacoes[] = {
    "500 MG COM CT BL AL PLAS INC X 20", "1 G/ML SOL OR CT FR VD AMB X 20 ML",
    "10 MG/ML SOL INJ CX 50 AMP VD INC X 2 ML", "250 MG P\xD3 SUS OR CT FR VD AMB X 150 ML",
    "20 MG CAP DURA LIB RETARD CT FR PLAS X 28"};
const char* const kLaboratorios[] = {
    "EMS S/A",       "MEDLEY FARMAC\xCAUTICA LTDA",         "EUROFARMA LABORAT\xD3RIOS S.A.",
    "SANOFI MEDLEY", "LABORAT\xD3RIO TEUTO BRASILEIRO S/A", "HYPERA S.A."};
// Brand names built from syllables: tens of thousands of them, each repeated over a few
// presentations, as a brand is in the real tables.
const char* const kSilabas[] = {"NEO",
                                "SAL",
                                "DI",
                                "NA",
                                "FLE",
                                "X",
                                "CE",
                                "FA",
                                "LO",
                                "MI",
                                "C\xD3",
                                "PRA",
                                "ZOL",
                                "T\xC1",
                                "VI",
                                "DOR",
                                "GEN",
                                "TRI",
                                "BRO",
                                "MO",
                                "L\xCA",
                                "PAN",
                                "FOR",
                                "TE",
                                "\xC1",
                                "RI",
                                "\xC7"
                                "A",
                                "VAL",
                                "XI",
                                "ON"};
// The empty first entry lets some brand names end with no dose.
const char* const kDoses[] = {"",        " 5 MG",   " 10 MG", " 20 MG",       " 50 MG",
                              " 100 MG", " 500 MG", " 1 G",   " 250 MG/5 ML", " 2 MG/ML"};
// Shared by both kinds of line.
const char* const kUnidades[] = {"CX", "FR", "AMP", "UN", "BIS", "ENV", "FA"};
// Each material description gets " REF " and a number from 0 to 99,999 appended.
const char* const kMateriais[] = {"SONDA URETRAL N\xBA 10",
                                  "LUVA CIR\xDARGICA EST\xC9RIL 7,5",
                                  "CATETER VENOSO CENTRAL",
                                  "AGULHA HIPOD\xC9RMICA 25X7",
                                  "SERINGA DESCART\xC1VEL 10 ML",
                                  "FIO DE SUTURA NYLON 3-0",
                                  "EQUIPO MACROGOTAS",
                                  "COMPRESSA DE GAZE EST\xC9RIL",
                                  "ESPARADRAPO IMPERME\xC1VEL",
                                  "PR\xD3TESE DE QUADRIL CIMENTADA",
                                  "STENT CORON\xC1RIO FARMACOLOGICO",
                                  "DRENO DE T\xD3RAX"};
// Drawn only for material lines.
const char* const kEspecialidades[] = {
    "UROLOGIA",   "CIRURGIA GERAL", "CARDIOLOGIA",   "ORTOPEDIA E TRAUMATOLOGIA",
    "ENFERMAGEM", "NEUROCIRURGIA",  "ANESTESIOLOGIA"};

// Zero-padded to eight digits after taking n modulo 100,000,000: 7 gives "00000007", 10000007
// stays "10000007"; the buffer holds the eight digits and the terminator.
std::string codigo(std::uint64_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "%08llu", static_cast<unsigned long long>(n % 100000000ull));
    return b;
}

// Returns the price as dot-grouped reais and comma cents; the condition's draw is taken before the
// amount's, and 50 cents is always added, so the minimum is "0,50".
std::string preco(Aleatorio& a) {
    // Mostly a few reais, now and then thousands, as in a real table.
    const std::uint64_t centavos = 50 + (a.ate(10) == 0 ? a.ate(5000000) : a.ate(20000));
    const std::uint64_t reais = centavos / 100;
    std::string inteiro = std::to_string(reais);
    std::string agrupado;
    // A dot goes before each digit that leaves a multiple of three digits after it; for 5,000,049
    // cents, reais is 50000, the dot lands before index 2 and the result is "50.000" plus ",49".
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro[i];
    }
    // Eight bytes are enough for the comma, two digits and the terminator, since cents modulo 100
    // has at most two digits.
    char b[8];
    std::snprintf(b, sizeof b, ",%02llu", static_cast<unsigned long long>(centavos % 100));
    return agrupado + b;
}

// Thirteen independent decimal digits, one draw each; leading zeros are kept.
std::string registro(Aleatorio& a) {
    std::string r;
    for (int i = 0; i < 13; ++i)
        r += static_cast<char>('0' + a.ate(10));
    return r;
}

// Real exports quote some text columns; the loader drops the quotes.
std::string talvezCitado(Aleatorio& a, const std::string& v) {
    // One value in four is wrapped in double quotes; the draw is made on every call, and v is not
    // escaped, so a quote inside v would stay as it is.
    return a.ate(4) == 0 ? "\"" + v + "\"" : v;
}

// Fields are joined with ';' and none after the last, then CR LF; an empty last field therefore
// leaves the line ending in ';', and an empty vector adds only CR LF.
void junta(std::string& saida, const std::vector<std::string>& campos) {
    for (std::size_t i = 0; i < campos.size(); ++i) {
        if (i)
            saida += ';';
        saida += campos[i];
    }
    saida += "\r\n";
}

} // namespace

// With linhas 0 the result is just the header line.
std::string GeraTabela(TipoArquivo tipo, std::size_t linhas, std::uint64_t semente) {
    Aleatorio a(semente);
    const bool med = tipo == TipoArquivo::Medicamento;
    // These 38 characters put the kind tag right after them, at columns 39 to 41.
    std::string saida = "TABELA UNIMED DE CODIGOS  SP JAN/2025 ";
    saida += med ? "Med" : "Mat";
    saida += " - VERS\xC3O 1.0\r\n";
    // Only a capacity guess per line; longer lines still grow the string.
    saida.reserve(linhas * (med ? 230 : 170));
    std::vector<std::string> campos;
    for (std::size_t i = 0; i < linhas; ++i) {
        const std::uint64_t atual = 10000000 + i * 7 + a.ate(7);
        // Old codes fall between 60,000,000 and 89,999,999 and are drawn independently, so they
        // may repeat; they stay apart from current codes up to about 7.14 million lines.
        const std::uint64_t anterior = 60000000 + a.ate(30000000);
        campos.clear();
        // A braced list evaluates its elements left to right, so the draws follow field order;
        // medicine lines have 22 fields, the last empty.
        if (med) {
            const std::string principio = a.um(kPrincipios);
            campos = {codigo(atual),
                      codigo(anterior),
                      talvezCitado(a, principio),
                      talvezCitado(a, std::string(a.um(kSilabas)) + a.um(kSilabas) +
                                          a.um(kSilabas) + a.um(kDoses)),
                      a.um(kApresentacoes),
                      talvezCitado(a, a.um(kLaboratorios)),
                      "61.190.096/0001-92",
                      "GEN\xC9RICO",
                      a.um(kUnidades),
                      a.ate(2) ? "SIM" : "N\xC3O",
                      "20",
                      registro(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      preco(a),
                      "01/01/2025",
                      ""};
        } else {
            // Material lines have 14 fields, several of them fixed values, with one empty field
            // between the unit and the price.
            campos = {codigo(atual),
                      codigo(anterior),
                      talvezCitado(a, std::string(a.um(kMateriais)) + " REF " +
                                          std::to_string(a.ate(100000))),
                      "BECTON DICKINSON IND\xDASTRIAS CIR\xDARGICAS LTDA",
                      a.um(kEspecialidades),
                      "CLASSE II",
                      std::to_string(a.ate(1000000)),
                      a.um(kUnidades),
                      "",
                      preco(a),
                      "SIM",
                      "19",
                      registro(a),
                      "01/01/2025"};
        }
        junta(saida, campos);
    }
    return saida;
}
