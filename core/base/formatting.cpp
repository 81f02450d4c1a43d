#include "core/base/formatting.h"

#include "core/base/plataforma.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>

namespace {

std::string repete(const std::string& preenche, int vezes) {
    std::string run;
    if (vezes > 0) {
        run.reserve(preenche.size() * static_cast<std::size_t>(vezes));
        for (int i = 0; i < vezes; ++i)
            run += preenche;
    }
    return run;
}

std::string semPontos(const std::string& texto) {
    std::string s = texto;
    std::erase(s, '.');
    return s;
}

bool branco(char c) {
    return c == ' ';
}
bool digito(char c) {
    return c >= '0' && c <= '9';
}

// A number as the text wrote it: its significant digits and where the decimal comma falls
// among them (digitos "12345", virgula 2 is 123,45; virgula may lie outside the digits).
struct Decimal {
    bool negativo = false;
    std::string digitos;
    long virgula = 0;
};

[[noreturn]] void invalido(const std::string& texto) {
    throw FormatoNumeroInvalido("'" + texto + "' is not a valid floating point value");
}

// What StrToFloat reads once the dots are gone: blanks around, an optional sign, digits with
// at most one ",", and an optional exponent ("1,5E3", "2e-2"). At least one digit is needed
// before the exponent. Anything else, or a magnitude past the 10^4932 that the old
// extended type could hold, is unreadable.
Decimal leDecimal(const std::string& texto) {
    std::size_t i = 0;
    std::size_t fim = texto.size();
    while (i < fim && branco(texto[i]))
        ++i;
    while (fim > i && branco(texto[fim - 1]))
        --fim;

    Decimal d;
    if (i < fim && (texto[i] == '+' || texto[i] == '-'))
        d.negativo = texto[i++] == '-';

    bool viuVirgula = false;
    bool viuDigito = false;
    long inteiros = 0;
    for (; i < fim; ++i) {
        const char c = texto[i];
        if (digito(c)) {
            viuDigito = true;
            d.digitos += c;
            if (!viuVirgula)
                ++inteiros;
        } else if (c == ',' && !viuVirgula) {
            viuVirgula = true;
        } else {
            break;
        }
    }
    if (!viuDigito)
        invalido(texto);

    long expoente = 0;
    if (i < fim && (texto[i] == 'E' || texto[i] == 'e')) {
        ++i;
        bool expNegativo = false;
        if (i < fim && (texto[i] == '+' || texto[i] == '-'))
            expNegativo = texto[i++] == '-';
        if (i == fim || !digito(texto[i]))
            invalido(texto);
        for (; i < fim && digito(texto[i]); ++i) {
            expoente = expoente * 10 + (texto[i] - '0');
            if (expoente > 100000)
                invalido(texto);
        }
        if (expNegativo)
            expoente = -expoente;
    }
    if (i != fim)
        invalido(texto);

    // Leading zeros carry nothing; dropping them keeps the magnitude check honest.
    std::size_t zeros = 0;
    while (zeros < d.digitos.size() && d.digitos[zeros] == '0')
        ++zeros;
    d.digitos.erase(0, zeros);
    d.virgula = inteiros - static_cast<long>(zeros) + expoente;
    if (!d.digitos.empty() && d.virgula > 4933)
        invalido(texto);
    return d;
}

// The value as a plain decimal ("-12.345"), with no more digits in front of the ones that
// rounding to `decimais` places reads: a value below the rounding digit is plain zero.
std::string decimalSimples(const Decimal& d, int decimais) {
    if (d.digitos.empty() || d.virgula < -decimais)
        return "0";
    std::string s = d.negativo ? "-" : "";
    const long n = static_cast<long>(d.digitos.size());
    if (d.virgula <= 0)
        s += "0." + std::string(static_cast<std::size_t>(-d.virgula), '0') + d.digitos;
    else if (d.virgula >= n)
        s += d.digitos + std::string(static_cast<std::size_t>(d.virgula - n), '0');
    else
        s += d.digitos.substr(0, static_cast<std::size_t>(d.virgula)) + "." +
             d.digitos.substr(static_cast<std::size_t>(d.virgula));
    return s;
}

std::string agrupa(const std::string& inteiros) {
    std::string r;
    const std::size_t n = inteiros.size();
    r.reserve(n + n / 3);
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && (n - k) % 3 == 0)
            r += '.';
        r += inteiros[k];
    }
    return r;
}

} // namespace

std::string CompletaDireita(const std::string& texto, const std::string& preenche, int largura) {
    if (largura <= 0)
        return {};
    const int n = largura - static_cast<int>(std::min<std::size_t>(texto.size(), 1u << 30));
    return texto.substr(0, static_cast<std::size_t>(largura)) + repete(preenche, n);
}

std::string CompletaEsquerda(const std::string& texto, const std::string& preenche, int largura) {
    if (largura <= 0)
        return {};
    const int n = largura - static_cast<int>(std::min<std::size_t>(texto.size(), 1u << 30));
    return (repete(preenche, n) + texto).substr(0, static_cast<std::size_t>(largura));
}

std::string FormataValorSQL(const std::string& texto) {
    std::string s = semPontos(texto);
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

std::string ArredondaDecimal(const std::string& texto, int escala) {
    std::string s = texto;
    bool negativo = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negativo = s[0] == '-';
        s.erase(0, 1);
    }
    const std::size_t ponto = s.find('.');
    std::string inteira = s.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : s.substr(ponto + 1);
    if (inteira.empty())
        inteira = "0";
    bool sobe = static_cast<int>(fracao.size()) > escala && fracao[escala] >= '5';
    fracao.resize(escala, '0');
    std::string digitos = inteira + fracao;
    for (std::size_t i = digitos.size(); sobe && i-- > 0;) {
        if (digitos[i] == '9') {
            digitos[i] = '0';
        } else {
            ++digitos[i];
            sobe = false;
        }
    }
    if (sobe)
        digitos.insert(digitos.begin(), '1');
    inteira = digitos.substr(0, digitos.size() - escala);
    fracao = digitos.substr(digitos.size() - escala);
    inteira.erase(0, std::min(inteira.find_first_not_of('0'), inteira.size() - 1));
    if (digitos.find_first_not_of('0') == std::string::npos)
        negativo = false;
    return (negativo ? "-" : "") + inteira + (escala > 0 ? "." + fracao : "");
}

std::string FormataNumero(const std::string& texto, int decimais) {
    if (decimais < 0)
        throw std::invalid_argument("FormataNumero: casas decimais negativas");
    // Rounded on the text's own value, so 0,125 gives 0,13 where a binary float would give
    // 0,12.
    const std::string arredondado =
        ArredondaDecimal(decimalSimples(leDecimal(semPontos(texto)), decimais), decimais);
    const bool negativo = arredondado[0] == '-';
    const std::size_t inicio = negativo ? 1 : 0;
    const std::size_t ponto = arredondado.find('.');
    std::string r = negativo ? "-" : "";
    r += agrupa(arredondado.substr(inicio, ponto == std::string::npos ? ponto : ponto - inicio));
    if (decimais > 0)
        r += "," + arredondado.substr(ponto + 1);
    return r;
}

void SubstituiTexto(std::string_view texto, std::string_view procurado, std::string_view substituto,
                    std::string& saida) {
    if (procurado.size() == 1 && substituto.empty()) {
        // The loader's case, once per line of a large file: copy the runs between hits.
        saida.clear();
        std::size_t de = 0;
        for (std::size_t p = texto.find(procurado[0]); p != std::string_view::npos;
             p = texto.find(procurado[0], de)) {
            saida.append(texto, de, p - de);
            de = p + 1;
        }
        saida.append(texto, de);
        return;
    }
    saida.assign(texto);
    // An empty search would match forever; there is nothing to replace.
    if (procurado.empty())
        return;
    // When the replacement holds the search text, looking at the same place again would
    // never end; such a call steps past what it inserted instead.
    const bool passaAdiante = substituto.find(procurado) != std::string_view::npos;
    std::size_t p = 0;
    while (p < saida.size()) {
        if (saida.compare(p, procurado.size(), procurado) == 0) {
            saida.replace(p, procurado.size(), substituto);
            if (passaAdiante)
                p += substituto.size();
        } else {
            ++p;
        }
    }
}

std::string SubstituiTexto(const std::string& texto, const std::string& procurado,
                           const std::string& substituto) {
    std::string saida;
    SubstituiTexto(std::string_view(texto), procurado, substituto, saida);
    return saida;
}

std::string DataHoraAgora() {
    const std::tm tm = plataforma::horaLocal(std::time(nullptr));
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

std::string DataBrasileira(const std::string& iso) {
    if (iso.size() != 19)
        return iso;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + iso.substr(10);
}

std::string DuracaoRelogio(double segundos) {
    const long s = std::lround(segundos < 0 ? 0 : segundos);
    char texto[32];
    if (s >= 3600)
        std::snprintf(texto, sizeof texto, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(texto, sizeof texto, "%ld:%02ld", s / 60, s % 60);
    return texto;
}
