#include "core/execucao/previa.h"

#include "core/execucao/indice.h"
#include "core/execucao/lotes.h"

#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "db/Estrutura.h"
#include "db/Schema.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace {

using db::Value;

// Codes of one set-wise read: large enough that a table without the index is scanned once
// for a file of 20,000 items (40,000 codes), small enough for the server's packet limit
// (about 12 bytes a code against the default 16 MB).
constexpr std::size_t kCodigosPorLeitura = 50000;
// Look-ups asked of the server in one round trip, where a code's rows would show different
// names or prices depending on which comes first.
constexpr std::size_t kBuscasPorLote = 250;
// Look-ups timed for the estimate. With the index one takes a millisecond or so and a cold
// page can make it ten: the median of many. Without it each of them reads the whole price
// table, and the same time every time.
constexpr std::size_t kAmostras = 15, kAmostrasSemIndice = 1;
// What a committed transaction costs beyond its statements' own work (loopback, InnoDB).
constexpr double kSegundosPorTransacao = 0.0014;

// One Unimed price row the run could reach.
struct LinhaPreco {
    Value chave;           // the price row's primary key
    Value convenio;        // CONVENcodigo
    Value referencia;      // the catalogue item it prices
    std::string peso;      // the code's comparison key under the column's collation
    Value valor;           // price (medicines), as the look-up would read it
    bool catalogo = false; // the look-up finds it only with a catalogue row
    Value descricao;       // catalogue name
};

int comparaValor(const Value& a, const Value& b) {
    using K = Value::Kind;
    if (a.kind() == K::Integer && b.kind() == K::Integer) {
        const long long x = std::stoll(a.asString()), y = std::stoll(b.asString());
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::string x = a.asStringOrEmpty(), y = b.asStringOrEmpty();
    return x < y ? -1 : x > y ? 1 : 0;
}

// A catalogue name as the name's index orders it: NULL first, letters without regard to case.
int comparaNome(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    std::string x = a.asString(), y = b.asString();
    for (std::string* t : {&x, &y})
        for (char& c : *t)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return x < y ? -1 : x > y ? 1 : 0;
}

int comparaLinha(OrdemBusca o, const LinhaPreco& a, const LinhaPreco& b) {
    int c = 0;
    switch (o) {
    case OrdemBusca::Descricao:
        if ((c = comparaNome(a.descricao, b.descricao)) != 0)
            return c;
        [[fallthrough]];
    case OrdemBusca::Referencia:
        if ((c = comparaValor(a.referencia, b.referencia)) != 0)
            return c;
        break;
    case OrdemBusca::Convenio:
        if ((c = comparaValor(a.convenio, b.convenio)) != 0)
            return c;
        break;
    case OrdemBusca::Chave:
        break;
    }
    return comparaValor(a.chave, b.chave);
}

constexpr OrdemBusca kOrdens[] = {OrdemBusca::Convenio, OrdemBusca::Chave, OrdemBusca::Referencia,
                                  OrdemBusca::Descricao};

// The orders (one bit each, as OrdemBusca counts them) that the rows as a look-up returned
// them follow.
unsigned ordensDe(const std::vector<LinhaPreco>& vistas) {
    unsigned m = 0;
    for (OrdemBusca o : kOrdens)
        if (std::is_sorted(vistas.begin(), vistas.end(),
                           [o](const LinhaPreco& a, const LinhaPreco& b) {
                               return comparaLinha(o, a, b) < 0;
                           }))
            m |= 1u << static_cast<unsigned>(o);
    return m;
}

// The first of `ordens` that the mask holds.
template <std::size_t N>
std::optional<OrdemBusca> primeiraOrdem(unsigned mascara, const OrdemBusca (&ordens)[N]) {
    for (OrdemBusca o : ordens)
        if (mascara & (1u << static_cast<unsigned>(o)))
            return o;
    return std::nullopt;
}

[[noreturn]] void colunaAusente(const char* tabela, const char* coluna) {
    throw EstruturaInesperada(std::string("Coluna ") + tabela + "." + coluna +
                              Cp1252(" não encontrada no banco de dados"));
}

db::DefinicaoColuna exigeColuna(db::ConexaoZeos& c, const char* tabela, const char* coluna) {
    auto d = db::leColuna(c, tabela, coluna);
    if (!d)
        colunaAusente(tabela, coluna);
    return *d;
}

// What the server's tables are, as far as the replay depends on it.
struct Estrutura {
    db::DefinicaoColuna codigo, registro;
    std::optional<db::DefinicaoColuna> valor; // medicines only
    bool estrito = false;                     // a value too long fails instead of being cut
    bool indice = true;                       // the code column leads an index
    std::vector<std::string> chave;           // the price rows' primary key
};

Estrutura leEstrutura(db::ConexaoZeos& conexao, const EsquemaRamo& e, bool medicamento) {
    using namespace db;
    Estrutura s;
    s.codigo = exigeColuna(conexao, e.valores, e.codigo);
    s.registro = exigeColuna(conexao, e.catalogo, e.registro);
    exigeColuna(conexao, e.valores, e.referencia);
    exigeColuna(conexao, e.valores, coluna::CONVENcodigo);
    exigeColuna(conexao, e.catalogo, e.chave);
    exigeColuna(conexao, e.catalogo, e.descricao);
    exigeColuna(conexao, tabela::convenios, coluna::CONVENunimed);
    if (medicamento)
        s.valor = exigeColuna(conexao, e.valores, e.valor);
    s.estrito = modoEstrito(conexao);
    s.indice = indiceComecaPor(conexao, e.valores, e.codigo);
    s.chave = chavePrimaria(conexao, e.valores);
    return s;
}

// Which codes the server takes for equal is the code column's collation's business: trailing
// blanks, letter case, accents (latin1_swedish_ci holds É, é and E for one letter), and
// whatever else a collation decides. Rather than copy any of those rules, the server itself
// gives every code a key, WEIGHT_STRING under the column's collation, padded to a common
// width so that a collation that ignores trailing blanks gives "100" and "100 " one key and
// one that does not keeps them apart. Equal keys, equal codes.
class PesosCodigo {
public:
    PesosCodigo(db::ConexaoZeos& conexao, const db::DefinicaoColuna& coluna,
                const std::vector<std::string>& codigos)
        : collation_(coluna.collation) {
        for (char c : collation_)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                throw EstruturaInesperada(Cp1252("Collation inesperada na coluna de código: ") +
                                          collation_);
        std::size_t maior = 1;
        for (const std::string& c : codigos)
            maior = std::max(maior, c.size());
        // Row values matched by the file's codes are no longer than the column; a longer width
        // only costs bytes.
        largura_ = std::max<std::size_t>(
            maior, std::min<unsigned long long>(coluna.comprimento.value_or(255), 1024));
        if (!binario())
            conjunto_ = conjuntoDe(conexao);
        // An empty new code is written like any other, and later look-ups may meet it.
        std::vector<std::string> todos = codigos;
        todos.emplace_back();
        calcula(conexao, todos);
    }

    // The key of a code of the file (any code passed to the constructor).
    const std::string& de(const std::string& codigo) const {
        auto it = pesos_.find(codigo);
        if (it == pesos_.end())
            throw std::logic_error(Cp1252("código sem chave de comparação: ") + codigo);
        return it->second;
    }

    // The select-list expression giving a column's key.
    std::string daColuna(const std::string& coluna) const {
        return binario() ? coluna : "HEX(WEIGHT_STRING(" + coluna + larguraSql() + "))";
    }

private:
    // A binary column compares bytes: the code is its own key.
    bool binario() const { return collation_.empty(); }
    std::string larguraSql() const { return " AS CHAR(" + std::to_string(largura_) + ")"; }

    std::string conjuntoDe(db::ConexaoZeos& conexao) const {
        db::Query q(conexao, "qyPreviaCollation");
        q.setSQL("SELECT CHARACTER_SET_NAME FROM information_schema.COLLATIONS WHERE "
                 "COLLATION_NAME = \"" +
                 collation_ + "\"");
        q.open();
        if (q.recordCount() < 1)
            throw EstruturaInesperada("Collation desconhecida pelo servidor: " + collation_);
        return q.valueAt(0, 0).asString();
    }

    void calcula(db::ConexaoZeos& conexao, const std::vector<std::string>& codigos) {
        if (binario()) {
            for (const std::string& c : codigos)
                pesos_.emplace(c, c);
            return;
        }
        // The file's codes as a table of one column, named by its first row.
        db::Query q(conexao, "qyPreviaPesos");
        for (std::size_t a = 0; a < codigos.size(); a += kCodigosPorLeitura) {
            const std::size_t b = std::min(codigos.size(), a + kCodigosPorLeitura);
            std::string sql = "SELECT t.k, HEX(WEIGHT_STRING(CONVERT(t.k USING " + conjunto_ +
                              ") COLLATE " + collation_ + larguraSql() + ")) FROM (VALUES (\"k\")";
            for (std::size_t k = a; k < b; ++k)
                sql += ",(\"" + conexao.escape(codigos[k]) + "\")";
            sql += ") t";
            q.setSQL(sql);
            q.open();
            for (int r = 0; r < q.recordCount(); ++r)
                pesos_.emplace(q.valueAt(static_cast<std::size_t>(r), 0).asString(),
                               q.valueAt(static_cast<std::size_t>(r), 1).asString());
        }
    }

    std::string collation_, conjunto_;
    std::size_t largura_ = 1;
    std::unordered_map<std::string, std::string> pesos_;
};

// The price as the column would keep it: nullopt when it does not fit (the update then
// fails under a strict sql_mode), otherwise the value a later look-up reads back.
struct PrecoGravado {
    std::optional<db::Value> valor;
    bool cabe = true;
};

std::string formataDecimal(bool negativo, std::string inteiro, const std::string& fracao) {
    inteiro.erase(0, std::min(inteiro.find_first_not_of('0'), inteiro.size()));
    if (inteiro.empty())
        inteiro = "0";
    std::string s = inteiro + (fracao.empty() ? "" : "." + fracao);
    const bool zero = s.find_first_not_of("0.") == std::string::npos;
    return (negativo && !zero ? "-" : "") + s;
}

PrecoGravado gravaPreco(const std::string& sql, const db::DefinicaoColuna& d, bool estrito) {
    PrecoGravado g;
    if ((d.tipo == "decimal" || d.tipo == "numeric") && d.precisao && d.escala) {
        const unsigned p = *d.precisao, s = *d.escala;
        std::size_t i = 0;
        bool negativo = false;
        if (i < sql.size() && (sql[i] == '-' || sql[i] == '+'))
            negativo = sql[i++] == '-';
        const std::size_t ponto = sql.find('.', i);
        std::string inteiro =
            sql.substr(i, ponto == std::string::npos ? std::string::npos : ponto - i);
        std::string fracao = ponto == std::string::npos ? "" : sql.substr(ponto + 1);
        // Extra decimals are rounded half away from zero, as the server rounds a DECIMAL.
        bool sobe = fracao.size() > s && fracao[s] >= '5';
        fracao.resize(s, '0');
        if (sobe) {
            std::string digitos = inteiro + fracao;
            int k = static_cast<int>(digitos.size()) - 1;
            for (; k >= 0; --k) {
                if (digitos[k] == '9') {
                    digitos[k] = '0';
                } else {
                    ++digitos[k];
                    break;
                }
            }
            if (k < 0)
                digitos.insert(digitos.begin(), '1');
            inteiro = digitos.substr(0, digitos.size() - s);
            fracao = digitos.substr(digitos.size() - s);
        }
        inteiro.erase(0, std::min(inteiro.find_first_not_of('0'), inteiro.size()));
        if (inteiro.size() > p - s) {
            g.cabe = false;
            if (estrito)
                return g;
            inteiro.assign(p - s, '9');
            fracao.assign(s, '9');
        }
        g.valor = db::Value::real(
            std::strtod(formataDecimal(negativo, inteiro, fracao).c_str(), nullptr));
        return g;
    }
    const double v = std::strtod(sql.c_str(), nullptr);
    if (d.tipo == "float") {
        // The server sends a FLOAT as its shortest text that reads back as the same float.
        const float f = static_cast<float>(v);
        char texto[64];
        for (int digitos = 1; digitos <= 9; ++digitos) {
            std::snprintf(texto, sizeof texto, "%.*g", digitos, static_cast<double>(f));
            if (static_cast<float>(std::strtod(texto, nullptr)) == f)
                break;
        }
        g.valor = db::Value::real(std::strtod(texto, nullptr));
    } else {
        g.valor = db::Value::real(v);
    }
    return g;
}

std::size_t indiceColuna(const db::Query& q, const std::string& nome) {
    const auto& nomes = q.columnNames();
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        if (nomes[i].size() != nome.size())
            continue;
        bool igual = true;
        for (std::size_t k = 0; k < nome.size() && igual; ++k)
            igual = std::tolower(static_cast<unsigned char>(nomes[i][k])) ==
                    std::tolower(static_cast<unsigned char>(nome[k]));
        if (igual)
            return i;
    }
    return static_cast<std::size_t>(-1);
}

bool contem(const std::string& texto, const std::string& parte) {
    std::string a = texto, b = parte;
    for (char& c : a)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

// The order the server's plan for one look-up gives its rows. Driven from the Unimed
// insurers, or from the price rows read by an index that starts with the insurer, rows come
// insurer by insurer; driven by a scan or by the code column's index, in key order; a join
// buffer hands the inner table's rows out in that table's own order.
OrdemBusca ordemDoPlano(db::ConexaoZeos& conexao, TipoArquivo tipo, const std::string& codigo) {
    const EsquemaRamo& e = EsquemaDe(tipo);
    db::Query q(conexao, "qyPreviaPlano");
    q.setSQL("EXPLAIN " + SqlBusca(tipo, conexao.escape(codigo)));
    q.open();
    const std::size_t it = indiceColuna(q, "table"), ik = indiceColuna(q, "key"),
                      ix = indiceColuna(q, "Extra");
    if (q.recordCount() < 1 || it == static_cast<std::size_t>(-1))
        return OrdemBusca::Convenio;
    auto celula = [&](int linha, std::size_t coluna) {
        return coluna == static_cast<std::size_t>(-1)
                   ? std::string()
                   : q.valueAt(static_cast<std::size_t>(linha), coluna).asStringOrEmpty();
    };
    const std::string primeira = celula(0, it);
    // A join buffer on the price rows hands them out in their own scan's order.
    for (int l = 1; l < q.recordCount(); ++l)
        if (celula(l, it) == e.valores && contem(celula(l, ix), "join buffer"))
            return OrdemBusca::Chave;
    auto lidaPorIndiceDe = [&](const char* tabelaNome, const char* colunaNome) {
        for (const std::string& nome : db::indicesComecandoPor(conexao, tabelaNome, colunaNome))
            if (celula(0, ik) == nome)
                return true;
        return false;
    };
    if (primeira == db::tabela::convenios)
        return OrdemBusca::Convenio;
    if (primeira == e.catalogo)
        return lidaPorIndiceDe(e.catalogo, e.descricao) ? OrdemBusca::Descricao
                                                        : OrdemBusca::Referencia;
    if (primeira == e.valores) {
        if (lidaPorIndiceDe(e.valores, db::coluna::CONVENcodigo))
            return OrdemBusca::Convenio;
        if (lidaPorIndiceDe(e.valores, e.referencia))
            return OrdemBusca::Referencia;
    }
    return OrdemBusca::Chave;
}

std::string codigos(const ItemPrevisto& i) {
    return i.antigo + ">" + i.novo;
}

// What the first chain does to the rows of its first item, when a later item takes them over:
// they end with the last taker's code (and price), while the listing shows the first item
// going to its own new code. Empty when no chain hands rows on.
std::string desfechoCadeia(const Previa& pv) {
    auto seguinte = [&](std::size_t x) {
        std::size_t proximo = pv.itens.size();
        for (const Achado& a : pv.achados)
            if (a.tipo == TipoAchado::Cadeia && a.itens.size() == 2 && a.itens[0] == x &&
                a.itens[1] > x &&
                pv.itens[a.itens[1]].alterado)
                proximo = std::min(proximo, a.itens[1]);
        return proximo;
    };
    auto nome = [&](std::size_t i) {
        std::string n = pv.itens[i].campos.nomeComercial;
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        return n + " (" + codigos(pv.itens[i]) + ")";
    };
    for (const Achado& a : pv.achados) {
        if (a.tipo != TipoAchado::Cadeia || a.itens.size() < 2)
            continue;
        const std::size_t x = a.itens.front();
        if (!pv.itens[x].alterado || seguinte(x) == pv.itens.size())
            continue;
        std::size_t fim = x;
        for (std::size_t p; (p = seguinte(fim)) != pv.itens.size();)
            fim = p; // indices only grow: no loop
        return "  As linhas de " + nome(x) + Cp1252(" terminarão com o código ") +
               pv.itens[fim].novo + (pv.comPreco ? Cp1252(" e o preço") : "") + " de " + nome(fim) +
               Cp1252(", e não com ") + pv.itens[x].novo + " como mostra a listagem.\n";
    }
    return {};
}

// The items in the walk's order, and every code whose rows the replay may need: rows move
// onto new codes that later items search for, so both are read, and the registration update
// follows the previous code. A new code the column would cut is read as it would be stored.
std::vector<std::string> leItens(const ItemTable& tabela, const Estrutura& s, Previa& pv) {
    std::vector<std::string> codigosPedidos;
    std::unordered_set<std::string> vistos;
    auto pede = [&](const std::string& codigo) {
        if (!codigo.empty() && vistos.insert(codigo).second)
            codigosPedidos.push_back(codigo);
    };
    const std::size_t n = tabela.recordCount();
    pv.itens.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        ItemPrevisto it;
        it.campos = LeCampos(tabela, i);
        it.antigo = CodigoAntigo(it.campos, pv.avante);
        it.novo = CodigoNovo(it.campos, pv.avante);
        pede(it.antigo);
        pede(it.novo);
        pede(it.campos.codAnterior);
        if (s.codigo.comprimento && it.novo.size() > *s.codigo.comprimento)
            pede(it.novo.substr(0, *s.codigo.comprimento));
        pv.itens.push_back(std::move(it));
    }
    return codigosPedidos;
}

// Every Unimed price row that carries one of the codes, in the primary key's order, with its
// code's key. The server matches the codes as the run's statements will.
// How far the long statements of a preview are, for a front end that shows it and may ask
// to stop; a stop skips the timed look-ups still to come.
struct AndamentoPrevia {
    const std::function<bool(std::size_t, std::size_t)>& ouvinte;
    std::size_t feitos = 0, previstos = 0;
    bool segue = true;
    void passo() {
        ++feitos;
        if (ouvinte && !ouvinte(feitos, previstos))
            segue = false;
    }
};

std::vector<LinhaPreco> leLinhas(db::ConexaoZeos& conexao, TipoArquivo tipo, const Estrutura& s,
                                 const PesosCodigo& pesos,
                                 const std::vector<std::string>& codigosPedidos,
                                 AndamentoPrevia& andamento) {
    using namespace db;
    const EsquemaRamo& e = EsquemaDe(tipo);
    const bool temChave = s.chave.size() == 1;
    const std::string v = e.valores;
    const std::string inicio =
        "SELECT " + (temChave ? v + "." + s.chave[0] : std::string("NULL")) + ", " + v + "." +
        coluna::CONVENcodigo + ", " + pesos.daColuna(v + "." + e.codigo) + ", " + v + "." +
        e.referencia + ", " + (s.valor ? v + "." + e.valor : std::string("NULL")) + ", " +
        e.catalogo + "." + e.chave + ", " + e.catalogo + "." + e.descricao + " FROM " + v +
        " INNER JOIN " + tabela::convenios + " ON " + JuncaoConvenio(e.valores) + " LEFT JOIN " +
        e.catalogo + " ON " + e.catalogo + "." + e.chave + " = " + v + "." + e.referencia +
        " WHERE " + FiltroUnimed() + " AND " + v + "." + e.codigo + " IN (";
    std::vector<LinhaPreco> linhas;
    Query q(conexao, "qyPrevia");
    andamento.previstos = (codigosPedidos.size() + kCodigosPorLeitura - 1) / kCodigosPorLeitura +
                          (s.indice ? kAmostras : kAmostrasSemIndice);
    if (andamento.ouvinte)
        andamento.ouvinte(0, andamento.previstos);
    for (std::size_t a = 0; a < codigosPedidos.size(); a += kCodigosPorLeitura) {
        std::string sql = inicio;
        const std::size_t b = std::min(codigosPedidos.size(), a + kCodigosPorLeitura);
        for (std::size_t k = a; k < b; ++k)
            sql += (k > a ? ",\"" : "\"") + conexao.escape(codigosPedidos[k]) + '"';
        sql += ')';
        q.setSQL(sql);
        q.open();
        for (int r = 0; r < q.recordCount(); ++r) {
            const auto row = static_cast<std::size_t>(r);
            LinhaPreco l;
            l.chave = temChave ? q.valueAt(row, 0)
                               : Value::integer(static_cast<long long>(linhas.size()));
            l.convenio = q.valueAt(row, 1);
            l.peso = q.valueAt(row, 2).asString();
            l.referencia = q.valueAt(row, 3);
            l.valor = q.valueAt(row, 4);
            l.catalogo = !q.valueAt(row, 5).isNull();
            l.descricao = q.valueAt(row, 6);
            linhas.push_back(std::move(l));
        }
        andamento.passo();
    }
    std::sort(linhas.begin(), linhas.end(), [](const LinhaPreco& a, const LinhaPreco& b) {
        return comparaValor(a.chave, b.chave) < 0;
    });
    return linhas;
}

// The price rows as the run would find them at each point: the rows and, by code key, which
// of them carry that code (positions in key order).
struct Tabela {
    std::vector<LinhaPreco> linhas;
    std::unordered_map<std::string, std::vector<std::uint32_t>> porPeso;

    explicit Tabela(std::vector<LinhaPreco> l) : linhas(std::move(l)) {
        for (std::uint32_t r = 0; r < linhas.size(); ++r)
            porPeso[linhas[r].peso].push_back(r);
    }
    std::vector<std::uint32_t>* de(const std::string& peso) {
        auto it = porPeso.find(peso);
        return it == porPeso.end() || it->second.empty() ? nullptr : &it->second;
    }
};

// Strongly connected components of a graph (iterative Tarjan): each node's component, -1
// for a node without edges that no component reached.
std::vector<long> componentes(const std::vector<std::vector<std::size_t>>& arestas) {
    const std::size_t m = arestas.size();
    std::vector<long> indice(m, -1), baixo(m, 0), componente(m, -1);
    std::vector<bool> naPilha(m, false);
    std::vector<std::size_t> pilha;
    long contador = 0, comps = 0;
    for (std::size_t raiz = 0; raiz < m; ++raiz) {
        if (indice[raiz] >= 0 || arestas[raiz].empty())
            continue;
        std::vector<std::pair<std::size_t, std::size_t>> chamada{{raiz, 0}};
        indice[raiz] = baixo[raiz] = contador++;
        pilha.push_back(raiz);
        naPilha[raiz] = true;
        while (!chamada.empty()) {
            auto& [v, k] = chamada.back();
            if (k < arestas[v].size()) {
                const std::size_t w = arestas[v][k++];
                if (indice[w] < 0) {
                    indice[w] = baixo[w] = contador++;
                    pilha.push_back(w);
                    naPilha[w] = true;
                    chamada.push_back({w, 0});
                } else if (naPilha[w]) {
                    baixo[v] = std::min(baixo[v], indice[w]);
                }
                continue;
            }
            if (baixo[v] == indice[v]) {
                std::size_t w;
                do {
                    w = pilha.back();
                    pilha.pop_back();
                    naPilha[w] = false;
                    componente[w] = comps;
                } while (w != v);
                ++comps;
            }
            const std::size_t feito = v;
            chamada.pop_back();
            if (!chamada.empty())
                baixo[chamada.back().first] = std::min(baixo[chamada.back().first], baixo[feito]);
        }
    }
    return componente;
}

// What the file alone shows, against the rows as they are now: shared old codes, chains,
// cycles, new codes already in use.
void achadosDoArquivo(Previa& pv, const PesosCodigo& pesos, Tabela& t) {
    std::unordered_map<std::string, std::vector<std::size_t>> porAntigo;
    for (std::size_t i = 0; i < pv.itens.size(); ++i)
        if (!CodigoVazio(pv.itens[i].antigo))
            porAntigo[pesos.de(pv.itens[i].antigo)].push_back(i);
    std::map<std::size_t, std::vector<std::size_t>> compartilhados; // by first item
    for (auto& [k, lista] : porAntigo)
        if (lista.size() > 1)
            compartilhados[lista.front()] = lista;
    for (auto& [primeiro, lista] : compartilhados)
        pv.achados.push_back({TipoAchado::AntigoCompartilhado, lista, {}});

    auto muda = [&](const ItemPrevisto& it) {
        return !CodigoVazio(it.antigo) && !it.novo.empty() &&
               pesos.de(it.novo) != pesos.de(it.antigo);
    };
    // Item X leads to item Y when X writes the code Y searches for.
    const std::size_t m = pv.itens.size();
    std::vector<std::vector<std::size_t>> arestas(m);
    for (std::size_t x = 0; x < m; ++x) {
        if (!muda(pv.itens[x]))
            continue;
        auto f = porAntigo.find(pesos.de(pv.itens[x].novo));
        if (f != porAntigo.end())
            for (std::size_t y : f->second)
                if (y != x)
                    arestas[x].push_back(y);
    }
    // A component of two or more items is a cycle; every other edge is a chain.
    const std::vector<long> componente = componentes(arestas);
    std::map<long, std::vector<std::size_t>> ciclos;
    for (std::size_t x = 0; x < m; ++x)
        if (componente[x] >= 0)
            ciclos[componente[x]].push_back(x);
    for (auto& [c, lista] : ciclos)
        if (lista.size() > 1)
            pv.achados.push_back({TipoAchado::Ciclo, lista, {}});
    for (std::size_t x = 0; x < m; ++x)
        for (std::size_t y : arestas[x])
            if (componente[x] < 0 || componente[x] != componente[y] ||
                ciclos[componente[x]].size() < 2)
                pv.achados.push_back({TipoAchado::Cadeia, {x, y}, {}});

    for (std::size_t i = 0; i < m; ++i)
        if (muda(pv.itens[i]) && t.de(pesos.de(pv.itens[i].novo)))
            pv.achados.push_back({TipoAchado::NovoEmUso, {i}, {}});
}

// Which items can reach rows at their turn (see AlcancePorItem). Only price rows with a
// catalogue row count: the registration update and the look-up both join the catalogue, and
// an item whose look-up finds nothing sends no code update.
void alcance(Previa& pv, const PesosCodigo& pesos, const Tabela& t, const Estrutura& s) {
    std::unordered_set<std::string> comLinhas;
    for (const LinhaPreco& l : t.linhas)
        if (l.catalogo)
            comLinhas.insert(l.peso);
    for (ItemPrevisto& it : pv.itens) {
        // What the run decides without the server sends nothing in any case.
        if (CodigoVazio(it.antigo) || (pv.comPreco && PrecoParaSQL(it.campos.preco).empty()))
            continue;
        it.alcancaRegistro = !CodigoVazio(it.campos.codAnterior) &&
                             comLinhas.count(pesos.de(it.campos.codAnterior)) > 0;
        it.alcancaBusca = comLinhas.count(pesos.de(it.antigo)) > 0;
        if (!it.alcancaBusca)
            continue;
        comLinhas.insert(pesos.de(it.novo));
        if (s.codigo.comprimento && it.novo.size() > *s.codigo.comprimento)
            comLinhas.insert(pesos.de(it.novo.substr(0, *s.codigo.comprimento)));
    }
}

// A listing line the rows alone cannot decide: the look-up's rows differ in the name or the
// price the line shows, and which of them comes first is the server's plan's business.
struct LinhaEmAberto {
    std::size_t item;                   // position in pv.itens
    std::size_t posicao;                // its line in pv.listagem
    bool intacta;                       // the code carries the very rows it carries now
    std::vector<LinhaPreco> candidatas; // as they stand at the look-up, in key order
};

// The run, replayed on the rows: each item's look-up sees what earlier items changed. Lines
// whose first row matters are left for the server to settle.
class Reproducao {
public:
    Reproducao(Previa& pv, const Estrutura& s, const PesosCodigo& pesos, Tabela& t)
        : pv_(pv), s_(s), pesos_(pesos), t_(t), e_(EsquemaDe(pv.tipo)) {}

    std::vector<LinhaEmAberto> reproduz() {
        for (const std::string& l : CabecalhoAlterados(pv_.tipo))
            pv_.listagem.push_back(l);
        for (std::size_t i = 0; i < pv_.itens.size(); ++i)
            reproduzItem(i);
        return std::move(emAberto_);
    }

private:
    void reproduzItem(std::size_t i) {
        ItemPrevisto& it = pv_.itens[i];
        std::string precoSql;
        if (!enviado(i, it, precoSql))
            return;
        confereRegistro(i, it);
        const std::string& pesoAntigo = pesos_.de(it.antigo);
        std::vector<std::uint32_t>* rs = t_.de(pesoAntigo);
        if (!rs)
            return;
        std::vector<LinhaPreco> candidatas = catalogadas(*rs);
        if (candidatas.empty())
            return; // the look-up finds nothing: no code update, no line
        std::optional<Value> preco;
        if (pv_.comPreco && !precoGravado(i, precoSql, preco))
            return;
        std::string gravado = it.novo;
        if (!codigoGravado(i, gravado))
            return;
        lista(i, it, std::move(candidatas), pesoAntigo, rs->size());
        moveLinhas(*rs, pesoAntigo, pesos_.de(gravado), preco);
    }

    void longo(std::size_t i, const char* tabelaNome, const char* colunaNome,
               const std::string& limite) {
        pv_.achados.push_back(
            {TipoAchado::Longo, {i}, std::string(tabelaNome) + "." + colunaNome + " " + limite});
    }

    // The run sends nothing for an empty code to replace, nor for an item whose price it
    // refuses, whatever the look-up would find.
    bool enviado(std::size_t i, const ItemPrevisto& it, std::string& precoSql) {
        if (CodigoVazio(it.antigo)) {
            pv_.achados.push_back({TipoAchado::CodigoVazio, {i}, {}});
            return false;
        }
        if (!pv_.comPreco)
            return true;
        precoSql = PrecoParaSQL(it.campos.preco);
        if (!precoSql.empty())
            return true;
        pv_.achados.push_back({TipoAchado::PrecoInvalido, {i}, {}});
        return false;
    }

    // The registration update reaches the catalogue through the rows carrying the previous
    // code right now, before this item's own code update.
    void confereRegistro(std::size_t i, const ItemPrevisto& it) {
        if (!s_.registro.comprimento || it.campos.registro.size() <= *s_.registro.comprimento ||
            CodigoVazio(it.campos.codAnterior))
            return;
        const std::vector<std::uint32_t>* rs = t_.de(pesos_.de(it.campos.codAnterior));
        if (rs &&
            std::any_of(rs->begin(), rs->end(), [&](auto r) { return t_.linhas[r].catalogo; }))
            longo(i, e_.catalogo, e_.registro, std::to_string(*s_.registro.comprimento));
    }

    std::vector<LinhaPreco> catalogadas(const std::vector<std::uint32_t>& rs) const {
        std::vector<LinhaPreco> r;
        for (auto linha : rs)
            if (t_.linhas[linha].catalogo)
                r.push_back(t_.linhas[linha]);
        return r;
    }

    // The price as its column keeps it; false when it does not fit and the server refuses
    // it: the update fails and is rolled back.
    bool precoGravado(std::size_t i, const std::string& precoSql, std::optional<Value>& preco) {
        const PrecoGravado g = gravaPreco(precoSql, *s_.valor, s_.estrito);
        if (!g.cabe) {
            longo(i, e_.valores, e_.valor,
                  std::to_string(s_.valor->precisao.value_or(0)) + "," +
                      std::to_string(s_.valor->escala.value_or(0)));
            if (s_.estrito)
                return false;
        }
        preco = g.valor;
        return true;
    }

    // The new code as its column keeps it; false when it does not fit and the server
    // refuses it.
    bool codigoGravado(std::size_t i, std::string& gravado) {
        if (!s_.codigo.comprimento || gravado.size() <= *s_.codigo.comprimento)
            return true;
        longo(i, e_.valores, e_.codigo, std::to_string(*s_.codigo.comprimento));
        if (s_.estrito)
            return false;
        gravado.resize(*s_.codigo.comprimento);
        return true;
    }

    // The item's listing line, left open when the rows of its code would give different
    // ones.
    void lista(std::size_t i, ItemPrevisto& it, std::vector<LinhaPreco> candidatas,
               const std::string& pesoAntigo, std::size_t linhas) {
        const bool medicamento = pv_.tipo == TipoArquivo::Medicamento;
        auto linhaDe = [&](const LinhaPreco& p) {
            return LinhaAlterado(pv_.tipo, it.campos, p.descricao, medicamento ? p.valor : Value());
        };
        const std::string linha = linhaDe(candidatas.front());
        const bool decidida = std::all_of(candidatas.begin(), candidatas.end(),
                                          [&](const LinhaPreco& p) { return linhaDe(p) == linha; });
        if (!decidida)
            emAberto_.push_back(
                {i, pv_.listagem.size(), escritos_.count(pesoAntigo) == 0, std::move(candidatas)});
        pv_.listagem.push_back(linha);
        it.alterado = true;
        it.linhas = linhas;
        ++pv_.alterados;
        pv_.linhas += linhas;
    }

    // The rows the update rewrites carry the new code (and price) from now on, where the
    // next items' look-ups find them.
    void moveLinhas(std::vector<std::uint32_t>& rs, const std::string& pesoAntigo,
                    const std::string& pesoNovo, const std::optional<Value>& preco) {
        std::vector<std::uint32_t> movidas = std::move(rs);
        t_.porPeso.erase(pesoAntigo);
        for (auto r : movidas) {
            t_.linhas[r].peso = pesoNovo;
            if (preco)
                t_.linhas[r].valor = *preco;
        }
        std::vector<std::uint32_t>& destino = t_.porPeso[pesoNovo];
        std::vector<std::uint32_t> juntas;
        juntas.reserve(destino.size() + movidas.size());
        std::merge(destino.begin(), destino.end(), movidas.begin(), movidas.end(),
                   std::back_inserter(juntas));
        destino = std::move(juntas);
        escritos_.insert(pesoNovo);
    }

    Previa& pv_;
    const Estrutura& s_;
    const PesosCodigo& pesos_;
    Tabela& t_;
    const EsquemaRamo& e_;
    std::vector<LinhaEmAberto> emAberto_;
    std::unordered_set<std::string> escritos_; // keys that an earlier item's update wrote to
};

std::vector<LinhaEmAberto> reproduz(Previa& pv, const Estrutura& s, const PesosCodigo& pesos,
                                    Tabela& t) {
    return Reproducao(pv, s, pesos, t).reproduz();
}

// The server's answer to one look-up: its first row's name and price, and every row as far
// as the orders of kOrdens tell them apart.
struct Resposta {
    Value descricao, valor;
    std::vector<LinhaPreco> vistas;
    bool vazia = true;
};

Resposta leResposta(const db::Query& q, TipoArquivo tipo, const Estrutura& s) {
    const EsquemaRamo& e = EsquemaDe(tipo);
    Resposta r;
    if (q.recordCount() < 1)
        return r;
    r.vazia = false;
    r.descricao = q.fieldByName(e.descricao);
    if (e.valor && tipo == TipoArquivo::Medicamento)
        r.valor = q.fieldByName(e.valor);
    constexpr auto nenhuma = static_cast<std::size_t>(-1);
    const std::size_t ic = s.chave.size() == 1 ? indiceColuna(q, s.chave[0]) : nenhuma,
                      iv = indiceColuna(q, db::coluna::CONVENcodigo),
                      ir = indiceColuna(q, e.referencia), id = indiceColuna(q, e.descricao);
    if (ic == nenhuma || iv == nenhuma || ir == nenhuma || id == nenhuma)
        return r;
    for (int k = 0; k < q.recordCount(); ++k) {
        const auto row = static_cast<std::size_t>(k);
        LinhaPreco l;
        l.chave = q.valueAt(row, ic);
        l.convenio = q.valueAt(row, iv);
        l.referencia = q.valueAt(row, ir);
        l.descricao = q.valueAt(row, id);
        r.vistas.push_back(std::move(l));
    }
    return r;
}

// The run's own look-up of each code, exactly as it will send it (SELECTs only), many in one
// round trip.
std::unordered_map<std::string, Resposta> perguntaBuscas(db::ConexaoZeos& conexao, TipoArquivo tipo,
                                                         const Estrutura& s,
                                                         const std::vector<std::string>& codigos) {
    std::unordered_map<std::string, Resposta> respostas;
    std::vector<std::unique_ptr<db::Query>> consultas;
    for (std::size_t a = 0; a < codigos.size(); a += kBuscasPorLote) {
        const std::size_t b = std::min(codigos.size(), a + kBuscasPorLote);
        while (consultas.size() < b - a)
            consultas.push_back(std::make_unique<db::Query>(conexao, "qyPreviaBusca"));
        std::vector<db::Comando> lote;
        for (std::size_t k = a; k < b; ++k)
            lote.push_back({consultas[k - a].get(), SqlBusca(tipo, conexao.escape(codigos[k])),
                            db::Comando::Tipo::Abre});
        const db::Desfecho d = conexao.executaEmOrdem(lote);
        if (!d.ok())
            d.relanca();
        for (std::size_t k = a; k < b; ++k)
            respostas[codigos[k]] = leResposta(*consultas[k - a], tipo, s);
    }
    return respostas;
}

// Settles the open lines. Where the code carries the rows it carries now, the server's answer
// is the run's own. Where earlier items moved rows onto it, the server cannot be asked about
// rows that are not there yet: they are ranked in the order the answers showed, the code's
// own first.
void resolveEmAberto(Previa& pv, db::ConexaoZeos& conexao, const Estrutura& s,
                     std::vector<LinhaEmAberto>& emAberto, const std::string& codigoPlano) {
    if (emAberto.empty())
        return;
    std::vector<std::string> perguntas;
    std::unordered_set<std::string> vistos;
    for (const LinhaEmAberto& l : emAberto)
        if (vistos.insert(pv.itens[l.item].antigo).second)
            perguntas.push_back(pv.itens[l.item].antigo);
    const auto respostas = perguntaBuscas(conexao, pv.tipo, s, perguntas);

    unsigned todas = (1u << std::size(kOrdens)) - 1;
    for (const auto& [codigo, r] : respostas)
        if (r.vistas.size() > 1 && ordensDe(r.vistas) != 0)
            todas &= ordensDe(r.vistas);
    if (auto o = primeiraOrdem(todas, kOrdens)) {
        pv.ordem = *o;
        pv.ordemObservada = todas != (1u << std::size(kOrdens)) - 1;
    }

    const bool medicamento = pv.tipo == TipoArquivo::Medicamento;
    std::optional<OrdemBusca> geral;
    for (LinhaEmAberto& l : emAberto) {
        const ItemPrevisto& it = pv.itens[l.item];
        const Resposta& r = respostas.at(it.antigo);
        if (l.intacta && !r.vazia) {
            pv.listagem[l.posicao] =
                LinhaAlterado(pv.tipo, it.campos, r.descricao, medicamento ? r.valor : Value());
            continue;
        }
        // The server's plan names the order, unless the answers contradict it: first this
        // code's own rows as they are now, then every answer together.
        if (!geral)
            geral = codigoPlano.empty() ? OrdemBusca::Chave
                                        : ordemDoPlano(conexao, pv.tipo, codigoPlano);
        const unsigned propria = r.vistas.size() > 1 ? ordensDe(r.vistas) : 0;
        const unsigned vistas = propria & todas ? propria & todas : propria ? propria : todas;
        OrdemBusca ordem = *geral;
        if (!(vistas & (1u << static_cast<unsigned>(ordem))))
            ordem = *primeiraOrdem(vistas, kOrdens);
        const LinhaPreco& p = *std::min_element(l.candidatas.begin(), l.candidatas.end(),
                                                [ordem](const LinhaPreco& a, const LinhaPreco& b) {
                                                    return comparaLinha(ordem, a, b) < 0;
                                                });
        pv.listagem[l.posicao] =
            LinhaAlterado(pv.tipo, it.campos, p.descricao, medicamento ? p.valor : Value());
    }
}

// How long the run would take: a few look-ups spread over the file, timed one by one as the
// run sends them; the registration update and the code update find their rows the same way.
void estimaDuracao(Previa& pv, db::ConexaoZeos& conexao, AndamentoPrevia& andamento) {
    std::vector<std::size_t> comCodigo;
    for (std::size_t i = 0; i < pv.itens.size(); ++i)
        if (!CodigoVazio(pv.itens[i].antigo))
            comCodigo.push_back(i);
    const std::size_t cronometradas = pv.indice ? kAmostras : kAmostrasSemIndice;
    db::Query q(conexao, "qyPreviaBusca");
    std::vector<double> tempos;
    andamento.previstos = andamento.feitos + std::min(cronometradas, comCodigo.size());
    for (std::size_t k = 0; k < cronometradas && k < comCodigo.size() && andamento.segue; ++k) {
        const std::string& codigo =
            pv.itens[comCodigo[k * comCodigo.size() / cronometradas]].antigo;
        const auto t0 = std::chrono::steady_clock::now();
        q.setSQL(SqlBusca(pv.tipo, conexao.escape(codigo)));
        q.open();
        tempos.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        andamento.passo();
    }
    // The median: one slow first statement must not make a minute an hour.
    if (!tempos.empty()) {
        std::sort(tempos.begin(), tempos.end());
        pv.segundosPorBusca = tempos[tempos.size() / 2];
    }
    std::size_t buscas = 0, registros = 0, trocas = 0;
    for (const ItemPrevisto& it : pv.itens) {
        if (CodigoVazio(it.antigo))
            continue;
        ++buscas;
        if (!CodigoVazio(it.campos.codAnterior))
            ++registros;
        if (it.alterado)
            ++trocas;
    }
    pv.estimativaSegundos = static_cast<double>(buscas + registros + trocas) * pv.segundosPorBusca +
                            static_cast<double>(registros + trocas) * kSegundosPorTransacao;
    // Sent in groups: only what can reach a row, and one commit per group of items.
    std::size_t enviados = 0, comandos = 0;
    for (const ItemPrevisto& it : pv.itens) {
        comandos += std::size_t(it.alcancaRegistro) + std::size_t(it.alcancaBusca) +
                    std::size_t(it.alterado);
        enviados += it.alcancaRegistro || it.alcancaBusca;
    }
    const std::size_t lotes = (enviados + kItensPorLote - 1) / kItensPorLote;
    pv.estimativaLotesSegundos = static_cast<double>(comandos) * pv.segundosPorBusca +
                                 static_cast<double>(lotes) * kSegundosPorTransacao;
}

} // namespace

bool Previa::mudaSentido() const {
    for (const Achado& a : achados)
        if (a.tipo == TipoAchado::Cadeia || a.tipo == TipoAchado::Ciclo ||
            a.tipo == TipoAchado::Longo || a.tipo == TipoAchado::PrecoInvalido)
            return true;
    return false;
}

namespace {

// What the preview and a grouped run's reach both start from: the items in the run's
// direction, the columns as the server defines them, the codes' comparison keys and the
// Unimed rows that carry those codes.
struct Leitura {
    Previa pv;
    Estrutura s;
    std::unique_ptr<PesosCodigo> pesos;
    std::unique_ptr<Tabela> t;
};

Leitura le(const ItemTable& tabela, Direcao direcao, bool alteraValor,
           db::ConexaoZeos& conexao, AndamentoPrevia& andamento) {
    Leitura l;
    l.pv.tipo = tabela.tipo();
    l.pv.avante = direcao == Direcao::Avante;
    const bool medicamento = l.pv.tipo == TipoArquivo::Medicamento;
    l.pv.comPreco = medicamento && alteraValor;
    l.s = leEstrutura(conexao, EsquemaDe(l.pv.tipo), medicamento);
    l.pv.indice = l.s.indice;
    const std::vector<std::string> codigosPedidos = leItens(tabela, l.s, l.pv);
    l.pesos = std::make_unique<PesosCodigo>(conexao, l.s.codigo, codigosPedidos);
    l.t = std::make_unique<Tabela>(
        leLinhas(conexao, l.pv.tipo, l.s, *l.pesos, codigosPedidos, andamento));
    return l;
}

} // namespace

Previa PreveProcessamento(const ItemTable& tabela, Direcao direcao, bool alteraValor,
                          db::ConexaoZeos& conexao,
                          const std::function<bool(std::size_t, std::size_t)>& ouvinte) {
    AndamentoPrevia andamento{ouvinte};
    Leitura l = le(tabela, direcao, alteraValor, conexao, andamento);
    Previa& pv = l.pv;
    const Estrutura& s = l.s;
    const PesosCodigo& pesos = *l.pesos;
    Tabela& t = *l.t;
    achadosDoArquivo(pv, pesos, t);
    // The first code that finds rows, whose plan stands for the codes the run will have
    // moved rows onto.
    std::string codigoPlano;
    for (const ItemPrevisto& it : pv.itens)
        if (!CodigoVazio(it.antigo) && t.de(pesos.de(it.antigo))) {
            codigoPlano = it.antigo;
            break;
        }
    alcance(pv, pesos, t, s);
    std::vector<LinhaEmAberto> emAberto = reproduz(pv, s, pesos, t);
    resolveEmAberto(pv, conexao, s, emAberto, codigoPlano);
    estimaDuracao(pv, conexao, andamento);
    if (!pv.indice) {
        const EsquemaRamo& e = EsquemaDe(pv.tipo);
        pv.achados.push_back({TipoAchado::SemIndice, {}, std::string(e.valores) + "." + e.codigo});
    }
    return std::move(l.pv);
}

std::vector<std::pair<bool, bool>> AlcancePorItem(const ItemTable& tabela, Direcao direcao,
                                                  bool alteraValor, db::ConexaoZeos& conexao) {
    const std::function<bool(std::size_t, std::size_t)> semOuvinte;
    AndamentoPrevia andamento{semOuvinte};
    Leitura l = le(tabela, direcao, alteraValor, conexao, andamento);
    alcance(l.pv, *l.pesos, *l.t, l.s);
    std::vector<std::pair<bool, bool>> r;
    r.reserve(l.pv.itens.size());
    for (const ItemPrevisto& it : l.pv.itens)
        r.emplace_back(it.alcancaRegistro, it.alcancaBusca);
    return r;
}

const char* PalavraAchado(TipoAchado tipo) {
    switch (tipo) {
    case TipoAchado::Cadeia:
        return "chain";
    case TipoAchado::Ciclo:
        return "cycle";
    case TipoAchado::AntigoCompartilhado:
        return "shared-old-code";
    case TipoAchado::NovoEmUso:
        return "new-code-in-use";
    case TipoAchado::Longo:
        return "too-long";
    case TipoAchado::PrecoInvalido:
        return "bad-price";
    case TipoAchado::SemIndice:
        return "no-index";
    case TipoAchado::CodigoVazio:
        return "empty-code";
    }
    return "";
}

std::string LinhaAchado(const Previa& pv, const Achado& a) {
    std::string s = PalavraAchado(a.tipo);
    for (std::size_t i : a.itens)
        s += " " + codigos(pv.itens[i]);
    if (a.tipo == TipoAchado::PrecoInvalido)
        s += " '" + pv.itens[a.itens.front()].campos.preco + "'";
    if (!a.detalhe.empty())
        s += " " + a.detalhe;
    return s;
}

std::string LinhaResumo(const Previa& pv) {
    char estimativa[32];
    std::snprintf(estimativa, sizeof estimativa, "%.1f", pv.estimativaSegundos);
    return "items=" + std::to_string(pv.itens.size()) +
           " would-alter=" + std::to_string(pv.alterados) + " rows=" + std::to_string(pv.linhas) +
           " estimate=" + estimativa;
}

std::string LinhaResumoLotes(const Previa& pv) {
    std::size_t enviados = 0;
    for (const ItemPrevisto& it : pv.itens)
        enviados += it.alcancaRegistro || it.alcancaBusca;
    char estimativa[32];
    std::snprintf(estimativa, sizeof estimativa, "%.1f", pv.estimativaLotesSegundos);
    return "grouped: items-sent=" + std::to_string(enviados) + " estimate=" + estimativa;
}

bool PreviaPedeConfirmacao(const Previa& pv, double limiteSegundos) {
    return pv.mudaSentido() || pv.estimativaSegundos > limiteSegundos;
}

namespace {

std::size_t conta(const Previa& pv, TipoAchado t) {
    return static_cast<std::size_t>(std::count_if(pv.achados.begin(), pv.achados.end(),
                                                  [&](const Achado& a) { return a.tipo == t; }));
}

std::string nomeAchado(TipoAchado t) {
    switch (t) {
    case TipoAchado::Cadeia:
        return "Encadeamento";
    case TipoAchado::Ciclo:
        return "Ciclo";
    case TipoAchado::AntigoCompartilhado:
        return Cp1252("Código antigo repetido");
    case TipoAchado::NovoEmUso:
        return Cp1252("Código novo já em uso");
    case TipoAchado::Longo:
        return "Valor longo demais";
    case TipoAchado::PrecoInvalido:
        return Cp1252("Preço inválido");
    case TipoAchado::SemIndice:
        return Cp1252("Sem índice");
    case TipoAchado::CodigoVazio:
        return Cp1252("Código a substituir vazio");
    }
    return "";
}

} // namespace

std::string PerguntaPrevia(const Previa& pv, double limiteSegundos) {
    std::string s = Cp1252("A prévia do processamento encontrou:\n");
    // Each kind with the codes of its first finding, so the user knows where to look.
    auto item = [&](TipoAchado tipo, const std::string& texto) {
        const std::size_t n = conta(pv, tipo);
        if (n == 0)
            return;
        s += "- " + std::to_string(n) + " " + texto + ":";
        for (const Achado& a : pv.achados)
            if (a.tipo == tipo) {
                for (std::size_t i : a.itens)
                    s += " " + codigos(pv.itens[i]);
                break;
            }
        s += std::string(n > 1 ? " ..." : "") + "\n";
    };
    item(TipoAchado::Cadeia,
         Cp1252("encadeamento(s) (o código novo de um item é o antigo de outro)"));
    s += desfechoCadeia(pv);
    item(TipoAchado::Ciclo, Cp1252("ciclo(s) de códigos"));
    item(TipoAchado::Longo, "valor(es) maior(es) que a coluna do banco");
    item(TipoAchado::PrecoInvalido, Cp1252("preço(s) que não serão gravados"));
    if (pv.estimativaSegundos > limiteSegundos)
        s += Cp1252("- duração estimada de ") + DuracaoAproximada(pv.estimativaSegundos) +
             (pv.indice ? "" : Cp1252(" (a coluna de código não tem índice)")) + "\n";
    s += Cp1252("\nSerão alterados ") + std::to_string(pv.alterados) + " itens (" +
         std::to_string(pv.linhas) + Cp1252(" linhas de preço regravadas). Processar assim mesmo?");
    return s;
}

std::vector<std::string> RelatorioPrevia(const Previa& pv) {
    std::vector<std::string> r{Cp1252("Prévia do processamento (nada foi enviado)"), ""};
    for (const Achado& a : pv.achados) {
        std::string s = nomeAchado(a.tipo) + ":";
        for (std::size_t i : a.itens)
            s += " " + codigos(pv.itens[i]);
        if (a.tipo == TipoAchado::PrecoInvalido)
            s += " '" + pv.itens[a.itens.front()].campos.preco + "'";
        if (!a.detalhe.empty())
            s += " " + a.detalhe;
        r.push_back(s);
    }
    r.push_back("Itens: " + std::to_string(pv.itens.size()) +
                "  Alterados: " + std::to_string(pv.alterados) + Cp1252("  Linhas de preço: ") +
                std::to_string(pv.linhas) + Cp1252("  Duração estimada: ") +
                DuracaoAproximada(pv.estimativaSegundos));
    r.push_back("");
    r.insert(r.end(), pv.listagem.begin(), pv.listagem.end());
    return r;
}
