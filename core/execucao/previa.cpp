#include "core/execucao/previa.h"

#include "core/execucao/indice.h"

#include "db/Estrutura.h"
#include "db/Schema.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace {

// Codes of one set-wise read: large enough that a table without the index is scanned once
// for a file of 20,000 items (40,000 codes), small enough for the server's packet limit
// (about 12 bytes a code against the default 16 MB).
constexpr std::size_t kCodigosPorLeitura = 50000;
// Look-ups timed for the estimate, and those that may show the order of their rows. With the
// index one takes a millisecond or so and a cold page can make it ten: the median of many.
// Without it each of them reads the whole price table, and the same time every time.
constexpr std::size_t kAmostras = 15, kAmostrasSemIndice = 1;
constexpr std::size_t kReveladoras = 2, kReveladorasSemIndice = 1;
// What a committed transaction costs beyond its statements' own work (loopback, InnoDB).
constexpr double kSegundosPorTransacao = 0.0014;

// One Unimed price row the run could reach.
struct LinhaPreco {
    db::Value chave;       // the price row's primary key
    db::Value convenio;    // CONVENcodigo
    db::Value referencia;  // the catalogue item it prices
    std::string codigo;    // the insurer item code, as it would stand at this point of the run
    db::Value valor;       // price (medicines), as the look-up would read it
    bool catalogo = false; // the look-up finds it only with a catalogue row
    db::Value descricao;   // catalogue name
};

int comparaValor(const db::Value& a, const db::Value& b) {
    using K = db::Value::Kind;
    if (a.kind() == K::Integer && b.kind() == K::Integer) {
        const long long x = std::stoll(a.asString()), y = std::stoll(b.asString());
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::string x = a.asStringOrEmpty(), y = b.asStringOrEmpty();
    return x < y ? -1 : x > y ? 1 : 0;
}

// A catalogue name as the name's index orders it: NULL first, letters without regard to case.
int comparaNome(const db::Value& a, const db::Value& b) {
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

// The server compares codes by the column's collation: trailing blanks never count, and
// unless the collation is binary or case-sensitive, letters match either case.
struct Comparacao {
    bool exata = false;
    std::string chave(const std::string& codigo) const {
        std::string k = codigo.substr(0, codigo.find_last_not_of(' ') + 1);
        if (!exata)
            for (char& c : k)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        return k;
    }
};

[[noreturn]] void colunaAusente(const char* tabela, const char* coluna) {
    throw std::runtime_error(std::string("Coluna ") + tabela + "." + coluna +
                             " n\xE3o encontrada no banco de dados");
}

db::DefinicaoColuna exigeColuna(db::ConexaoZeos& c, const char* tabela, const char* coluna) {
    auto d = db::leColuna(c, tabela, coluna);
    if (!d)
        colunaAusente(tabela, coluna);
    return *d;
}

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
        return "  As linhas de " + nome(x) + " terminar\xE3o com o c\xF3"
               "digo " + pv.itens[fim].novo + (pv.comPreco ? " e o pre\xE7o" : "") + " de " +
               nome(fim) + ", e n\xE3o com " + pv.itens[x].novo +
               " como mostra a listagem.\n";
    }
    return {};
}

} // namespace

bool Previa::mudaSentido() const {
    for (const Achado& a : achados)
        if (a.tipo == TipoAchado::Cadeia || a.tipo == TipoAchado::Ciclo ||
            a.tipo == TipoAchado::Longo || a.tipo == TipoAchado::PrecoInvalido)
            return true;
    return false;
}

Previa PreveProcessamento(const ItemTable& tabela, int rgTipoProcessamento, bool alteraValor,
                          db::ConexaoZeos& conexao,
                          const std::function<bool(std::size_t, std::size_t)>& andamento) {
    using namespace db;
    Previa pv;
    pv.tipo = tabela.tipo();
    pv.avante = rgTipoProcessamento == 0;
    const bool medicamento = pv.tipo == TipoArquivo::Medicamento;
    pv.comPreco = medicamento && alteraValor;
    const EsquemaRamo& e = EsquemaDe(pv.tipo);

    // --- what the server's tables are ---------------------------------------------------
    const DefinicaoColuna defCodigo = exigeColuna(conexao, e.valores, e.codigo);
    const DefinicaoColuna defRegistro = exigeColuna(conexao, e.catalogo, e.registro);
    exigeColuna(conexao, e.valores, e.referencia);
    exigeColuna(conexao, e.valores, coluna::CONVENcodigo);
    exigeColuna(conexao, e.catalogo, e.chave);
    exigeColuna(conexao, e.catalogo, e.descricao);
    exigeColuna(conexao, tabela::convenios, coluna::CONVENunimed);
    std::optional<DefinicaoColuna> defValor;
    if (medicamento)
        defValor = exigeColuna(conexao, e.valores, e.valor);
    const bool estrito = modoEstrito(conexao);
    pv.indice = indiceComecaPor(conexao, e.valores, e.codigo);
    const std::vector<std::string> pk = chavePrimaria(conexao, e.valores);
    Comparacao cmp;
    {
        const std::string& c = defCodigo.collation;
        cmp.exata = c.size() > 4 && (c.compare(c.size() - 4, 4, "_bin") == 0 ||
                                     c.compare(c.size() - 3, 3, "_cs") == 0);
    }

    // --- the items -----------------------------------------------------------------------
    const std::size_t n = tabela.recordCount();
    pv.itens.reserve(n);
    std::vector<std::string> lidos;
    {
        std::unordered_map<std::string, bool> vistos;
        auto pede = [&](const std::string& codigo) {
            if (!codigo.empty() && vistos.emplace(cmp.chave(codigo), true).second)
                lidos.push_back(codigo);
        };
        for (std::size_t i = 0; i < n; ++i) {
            ItemPrevisto it;
            it.campos = LeCampos(tabela, i);
            it.antigo = CodigoAntigo(it.campos, pv.avante);
            it.novo = CodigoNovo(it.campos, pv.avante);
            // Rows move onto new codes that later items search for, so both are read.
            pede(it.antigo);
            pede(it.novo);
            pede(it.campos.codAnterior);
            pv.itens.push_back(std::move(it));
        }
    }

    // --- the rows, set-wise ----------------------------------------------------------------
    std::size_t passosFeitos = 0, passosPrevistos = 0;
    std::vector<LinhaPreco> linhas;
    const bool temChave = pk.size() == 1;
    {
        Query q(conexao, "qyPrevia");
        const std::string v = e.valores;
        const std::string inicio =
            "SELECT " + (temChave ? v + "." + pk[0] : std::string("NULL")) + ", " + v + "." +
            coluna::CONVENcodigo + ", " + v + "." + e.codigo + ", " + v + "." + e.referencia +
            ", " + (medicamento ? v + "." + e.valor : std::string("NULL")) + ", " + e.catalogo +
            "." + e.chave + ", " + e.catalogo + "." + e.descricao + " FROM " + v + " INNER JOIN " +
            tabela::convenios + " ON " + v + "." + coluna::CONVENcodigo + " = " +
            tabela::convenios + "." + coluna::CONVENcodigo + " LEFT JOIN " + e.catalogo + " ON " +
            e.catalogo + "." + e.chave + " = " + v + "." + e.referencia + " WHERE " +
            tabela::convenios + "." + coluna::CONVENunimed + " = \"" + unimedSim + "\" AND " + v +
            "." + e.codigo + " IN (";
        const std::size_t leituras = (lidos.size() + kCodigosPorLeitura - 1) / kCodigosPorLeitura;
        passosPrevistos = leituras + (pv.indice ? kReveladoras + kAmostras
                                                : kReveladorasSemIndice + kAmostrasSemIndice);
        if (andamento)
            andamento(0, passosPrevistos);
        for (std::size_t a = 0; a < lidos.size(); a += kCodigosPorLeitura) {
            std::string sql = inicio;
            const std::size_t b = std::min(lidos.size(), a + kCodigosPorLeitura);
            for (std::size_t k = a; k < b; ++k) {
                if (k > a)
                    sql += ',';
                sql += '"' + conexao.escape(lidos[k]) + '"';
            }
            sql += ')';
            q.setSQL(sql);
            q.open();
            const int total = q.recordCount();
            for (int r = 0; r < total; ++r) {
                const auto row = static_cast<std::size_t>(r);
                LinhaPreco l;
                l.chave = temChave ? q.valueAt(row, 0)
                                   : Value::integer(static_cast<long long>(linhas.size()));
                l.convenio = q.valueAt(row, 1);
                l.codigo = q.valueAt(row, 2).asString();
                l.referencia = q.valueAt(row, 3);
                l.valor = q.valueAt(row, 4);
                l.catalogo = !q.valueAt(row, 5).isNull();
                l.descricao = q.valueAt(row, 6);
                linhas.push_back(std::move(l));
            }
            if (andamento)
                andamento(++passosFeitos, passosPrevistos);
        }
    }
    std::sort(linhas.begin(), linhas.end(), [](const LinhaPreco& a, const LinhaPreco& b) {
        return comparaValor(a.chave, b.chave) < 0;
    });

    // Rows by code, each list in the look-up's order (positions in `linhas`).
    std::unordered_map<std::string, std::vector<std::uint32_t>> porCodigo;
    for (std::uint32_t r = 0; r < linhas.size(); ++r)
        porCodigo[cmp.chave(linhas[r].codigo)].push_back(r);
    auto linhasDe = [&](const std::string& codigo) -> std::vector<std::uint32_t>* {
        auto it = porCodigo.find(cmp.chave(codigo));
        return it == porCodigo.end() || it->second.empty() ? nullptr : &it->second;
    };

    // --- the look-up's order, and the time one look-up takes --------------------------------
    {
        constexpr OrdemBusca candidatas[] = {OrdemBusca::Convenio, OrdemBusca::Chave,
                                             OrdemBusca::Referencia, OrdemBusca::Descricao};
        auto catalogadas = [&](const std::vector<std::uint32_t>& rs) {
            std::vector<LinhaPreco> v;
            for (auto r : rs)
                if (linhas[r].catalogo)
                    v.push_back(linhas[r]);
            return v;
        };
        auto ordenadaPor = [](OrdemBusca o, const std::vector<LinhaPreco>& v) {
            return std::is_sorted(v.begin(), v.end(),
                                  [o](const LinhaPreco& a, const LinhaPreco& b) {
                                      return comparaLinha(o, a, b) < 0;
                                  });
        };
        // Codes whose rows would come out differently in different orders show which one the
        // server uses; a few others, spread over the file, are timed too.
        std::vector<std::string> amostra;
        for (const ItemPrevisto& it : pv.itens) {
            if (amostra.size() >= (pv.indice ? kReveladoras : kReveladorasSemIndice))
                break;
            auto* rs = linhasDe(it.antigo);
            if (!rs || std::find(amostra.begin(), amostra.end(), it.antigo) != amostra.end())
                continue;
            const auto v = catalogadas(*rs);
            const bool todas = std::all_of(std::begin(candidatas), std::end(candidatas),
                                           [&](OrdemBusca o) { return ordenadaPor(o, v); });
            if (!todas)
                amostra.push_back(it.antigo);
        }
        std::vector<std::size_t> comCodigo;
        for (std::size_t i = 0; i < pv.itens.size(); ++i)
            if (!pv.itens[i].antigo.empty())
                comCodigo.push_back(i);
        const std::size_t cronometradas = pv.indice ? kAmostras : kAmostrasSemIndice;
        for (std::size_t k = 0; k < cronometradas && k < comCodigo.size(); ++k)
            amostra.push_back(pv.itens[comCodigo[k * comCodigo.size() / cronometradas]].antigo);

        Query q(conexao, "qyPreviaBusca");
        std::vector<double> tempos;
        bool coerente[4] = {true, true, true, true};
        passosPrevistos = passosFeitos + amostra.size();
        bool segue = true;
        for (const std::string& codigo : amostra) {
            if (!segue)
                break;
            const auto t0 = std::chrono::steady_clock::now();
            q.setSQL(SqlBusca(pv.tipo, conexao.escape(codigo)));
            q.open();
            tempos.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (andamento)
                segue = andamento(++passosFeitos, passosPrevistos);
            if (!temChave || q.recordCount() < 2)
                continue;
            const std::size_t ic = indiceColuna(q, pk[0]),
                              iv = indiceColuna(q, coluna::CONVENcodigo),
                              ir = indiceColuna(q, e.referencia), id = indiceColuna(q, e.descricao);
            constexpr auto nenhuma = static_cast<std::size_t>(-1);
            if (ic == nenhuma || iv == nenhuma || ir == nenhuma || id == nenhuma)
                continue;
            std::vector<LinhaPreco> vistas;
            for (int r = 0; r < q.recordCount(); ++r) {
                const auto row = static_cast<std::size_t>(r);
                LinhaPreco l;
                l.chave = q.valueAt(row, ic);
                l.convenio = q.valueAt(row, iv);
                l.referencia = q.valueAt(row, ir);
                l.descricao = q.valueAt(row, id);
                vistas.push_back(std::move(l));
            }
            for (int k = 0; k < 4; ++k)
                coerente[k] = coerente[k] && ordenadaPor(candidatas[k], vistas);
        }
        // The median: one slow first statement must not make a minute an hour.
        if (!tempos.empty()) {
            std::sort(tempos.begin(), tempos.end());
            pv.segundosPorBusca = tempos[tempos.size() / 2];
        }
        // The server's own plan for a look-up that finds rows names the order; the samples
        // overrule it when they contradict it.
        std::string codigo;
        for (const ItemPrevisto& it : pv.itens)
            if (linhasDe(it.antigo)) {
                codigo = it.antigo;
                break;
            }
        if (!codigo.empty())
            pv.ordem = ordemDoPlano(conexao, pv.tipo, codigo);
        const int escolhida = static_cast<int>(pv.ordem);
        const bool informativa = !(coerente[0] && coerente[1] && coerente[2] && coerente[3]);
        if (!coerente[escolhida])
            for (int k = 0; k < 4; ++k)
                if (coerente[k]) {
                    pv.ordem = candidatas[k];
                    break;
                }
        pv.ordemObservada = informativa && coerente[static_cast<int>(pv.ordem)];
    }
    if (pv.ordem != OrdemBusca::Chave) {
        // Re-rank the rows so that every per-code list is in the server's order.
        std::stable_sort(linhas.begin(), linhas.end(),
                         [o = pv.ordem](const LinhaPreco& a, const LinhaPreco& b) {
                             return comparaLinha(o, a, b) < 0;
                         });
        porCodigo.clear();
        for (std::uint32_t r = 0; r < linhas.size(); ++r)
            porCodigo[cmp.chave(linhas[r].codigo)].push_back(r);
    }

    // --- findings that the file alone shows, against the rows as they are now --------------
    std::unordered_map<std::string, std::vector<std::size_t>> porAntigo;
    for (std::size_t i = 0; i < pv.itens.size(); ++i)
        if (!pv.itens[i].antigo.empty())
            porAntigo[cmp.chave(pv.itens[i].antigo)].push_back(i);
    {
        std::map<std::size_t, std::vector<std::size_t>> compartilhados; // by first item
        for (auto& [k, lista] : porAntigo)
            if (lista.size() > 1)
                compartilhados[lista.front()] = lista;
        for (auto& [primeiro, lista] : compartilhados)
            pv.achados.push_back({TipoAchado::AntigoCompartilhado, lista, {}});
    }
    {
        // Item X leads to item Y when X writes the code Y searches for.
        const std::size_t m = pv.itens.size();
        std::vector<std::vector<std::size_t>> arestas(m);
        for (std::size_t x = 0; x < m; ++x) {
            const ItemPrevisto& it = pv.itens[x];
            if (it.antigo.empty() || it.novo.empty() || cmp.chave(it.novo) == cmp.chave(it.antigo))
                continue;
            auto f = porAntigo.find(cmp.chave(it.novo));
            if (f != porAntigo.end())
                for (std::size_t y : f->second)
                    if (y != x)
                        arestas[x].push_back(y);
        }
        // Strongly connected components (iterative Tarjan): a component of two or more
        // items is a cycle; every other edge is a chain.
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
                    baixo[chamada.back().first] =
                        std::min(baixo[chamada.back().first], baixo[feito]);
            }
        }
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
    }
    for (std::size_t i = 0; i < pv.itens.size(); ++i) {
        const ItemPrevisto& it = pv.itens[i];
        if (it.antigo.empty() || it.novo.empty() || cmp.chave(it.novo) == cmp.chave(it.antigo))
            continue;
        if (linhasDe(it.novo))
            pv.achados.push_back({TipoAchado::NovoEmUso, {i}, {}});
    }

    // --- the run, replayed --------------------------------------------------------------
    for (const std::string& l : CabecalhoAlterados(pv.tipo))
        pv.listagem.push_back(l);
    auto longo = [&](std::size_t i, const char* tabelaNome, const char* colunaNome,
                     const std::string& limite) {
        pv.achados.push_back(
            {TipoAchado::Longo, {i}, std::string(tabelaNome) + "." + colunaNome + " " + limite});
    };
    for (std::size_t i = 0; i < pv.itens.size(); ++i) {
        ItemPrevisto& it = pv.itens[i];
        if (it.antigo.empty())
            continue; // the run sends nothing for it

        // The registration update reaches the catalogue through the rows carrying the
        // previous code right now, before this item's own code update.
        if (defRegistro.comprimento && it.campos.registro.size() > *defRegistro.comprimento &&
            !it.campos.codAnterior.empty()) {
            if (auto* rs = linhasDe(it.campos.codAnterior);
                rs &&
                std::any_of(rs->begin(), rs->end(), [&](auto r) { return linhas[r].catalogo; }))
                longo(i, e.catalogo, e.registro, std::to_string(*defRegistro.comprimento));
        }

        std::vector<std::uint32_t>* rs = linhasDe(it.antigo);
        if (!rs)
            continue;
        auto primeira =
            std::find_if(rs->begin(), rs->end(), [&](auto r) { return linhas[r].catalogo; });
        if (primeira == rs->end())
            continue; // the look-up finds nothing: no code update, no line

        std::optional<db::Value> preco;
        if (pv.comPreco) {
            const std::string sql = PrecoParaSQL(it.campos.preco);
            if (sql.empty()) {
                pv.achados.push_back({TipoAchado::PrecoInvalido, {i}, {}});
                continue;
            }
            const PrecoGravado g = gravaPreco(sql, *defValor, estrito);
            if (!g.cabe) {
                longo(i, e.valores, e.valor,
                      std::to_string(defValor->precisao.value_or(0)) + "," +
                          std::to_string(defValor->escala.value_or(0)));
                if (estrito)
                    continue; // the update fails and is rolled back
            }
            preco = g.valor;
        }
        std::string gravado = it.novo;
        if (defCodigo.comprimento && it.novo.size() > *defCodigo.comprimento) {
            longo(i, e.valores, e.codigo, std::to_string(*defCodigo.comprimento));
            if (estrito)
                continue;
            gravado.resize(*defCodigo.comprimento);
        }

        const LinhaPreco& p = linhas[*primeira];
        pv.listagem.push_back(
            LinhaAlterado(pv.tipo, it.campos, p.descricao, medicamento ? p.valor : db::Value()));
        it.alterado = true;
        it.linhas = rs->size();
        ++pv.alterados;
        pv.linhas += rs->size();

        std::vector<std::uint32_t> movidas = std::move(*rs);
        porCodigo.erase(cmp.chave(it.antigo));
        for (auto r : movidas) {
            linhas[r].codigo = gravado;
            if (preco)
                linhas[r].valor = *preco;
        }
        std::vector<std::uint32_t>& destino = porCodigo[cmp.chave(gravado)];
        std::vector<std::uint32_t> juntas;
        juntas.reserve(destino.size() + movidas.size());
        std::merge(destino.begin(), destino.end(), movidas.begin(), movidas.end(),
                   std::back_inserter(juntas));
        destino = std::move(juntas);
    }

    // --- how long the run would take ----------------------------------------------------
    std::size_t buscas = 0, registros = 0, trocas = 0;
    for (const ItemPrevisto& it : pv.itens) {
        if (it.antigo.empty())
            continue;
        ++buscas;
        if (!it.campos.codAnterior.empty())
            ++registros;
        if (it.alterado)
            ++trocas;
    }
    // The registration update and the code update find their rows the way the look-up does.
    pv.estimativaSegundos = static_cast<double>(buscas + registros + trocas) * pv.segundosPorBusca +
                            static_cast<double>(registros + trocas) * kSegundosPorTransacao;
    if (!pv.indice)
        pv.achados.push_back({TipoAchado::SemIndice, {}, std::string(e.valores) + "." + e.codigo});
    return pv;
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

bool PreviaPedeConfirmacao(const Previa& pv, double limiteSegundos) {
    return pv.mudaSentido() || pv.estimativaSegundos > limiteSegundos;
}

namespace {

std::size_t conta(const Previa& pv, TipoAchado t) {
    return static_cast<std::size_t>(std::count_if(pv.achados.begin(), pv.achados.end(),
                                                  [&](const Achado& a) { return a.tipo == t; }));
}

const char* nomeAchado(TipoAchado t) {
    switch (t) {
    case TipoAchado::Cadeia:
        return "Encadeamento";
    case TipoAchado::Ciclo:
        return "Ciclo";
    case TipoAchado::AntigoCompartilhado:
        return "C\xF3"
               "digo antigo repetido";
    case TipoAchado::NovoEmUso:
        return "C\xF3"
               "digo novo j\xE1 em uso";
    case TipoAchado::Longo:
        return "Valor longo demais";
    case TipoAchado::PrecoInvalido:
        return "Pre\xE7o inv\xE1lido";
    case TipoAchado::SemIndice:
        return "Sem \xEDndice";
    }
    return "";
}

} // namespace

std::string PerguntaPrevia(const Previa& pv, double limiteSegundos) {
    std::string s = "A pr\xE9via do processamento encontrou:\n";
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
    item(TipoAchado::Cadeia, "encadeamento(s) (o c\xF3"
                             "digo novo de um item \xE9 o antigo de outro)");
    s += desfechoCadeia(pv);
    item(TipoAchado::Ciclo, "ciclo(s) de c\xF3"
                            "digos");
    item(TipoAchado::Longo, "valor(es) maior(es) que a coluna do banco");
    item(TipoAchado::PrecoInvalido, "pre\xE7o(s) que n\xE3o ser\xE3o gravados");
    if (pv.estimativaSegundos > limiteSegundos)
        s += "- dura\xE7\xE3o estimada de " + DuracaoAproximada(pv.estimativaSegundos) +
             (pv.indice ? ""
                        : " (a coluna de c\xF3"
                          "digo n\xE3o tem \xEDndice)") +
             "\n";
    s += "\nSer\xE3o alterados " + std::to_string(pv.alterados) + " itens (" +
         std::to_string(pv.linhas) + " linhas de pre\xE7o regravadas). Processar assim mesmo?";
    return s;
}

std::vector<std::string> RelatorioPrevia(const Previa& pv) {
    std::vector<std::string> r{"Pr\xE9via do processamento (nada foi enviado)", ""};
    for (const Achado& a : pv.achados) {
        std::string s = std::string(nomeAchado(a.tipo)) + ":";
        for (std::size_t i : a.itens)
            s += " " + codigos(pv.itens[i]);
        if (a.tipo == TipoAchado::PrecoInvalido)
            s += " '" + pv.itens[a.itens.front()].campos.preco + "'";
        if (!a.detalhe.empty())
            s += " " + a.detalhe;
        r.push_back(s);
    }
    r.push_back("Itens: " + std::to_string(pv.itens.size()) +
                "  Alterados: " + std::to_string(pv.alterados) +
                "  Linhas de pre\xE7o: " + std::to_string(pv.linhas) +
                "  Dura\xE7\xE3o estimada: " + DuracaoAproximada(pv.estimativaSegundos));
    r.push_back("");
    r.insert(r.end(), pv.listagem.begin(), pv.listagem.end());
    return r;
}
