/*
 * Builds the SQL text and listing lines of a code update run for both branches, medicines and
 * materials. montaPecas assembles each branch's fixed statement pieces once, and the Sql*
 * functions splice the item's already escaped values between them. The remaining helpers read an
 * item's fields, choose the old and new code by direction, check a price before it is pasted into
 * SQL, and lay out the altered listing's columns.
 */
#include "core/execucao/regras.h"

#include "core/base/cp1252.h"
#include "core/base/formatting.h"
#include "db/Schema.h"

#include <cctype>

namespace {

// Statements are pieces of fixed text around the pasted values, built once per branch.
struct Pecas {
    std::string registroInicio;  // ... SET <registration> = "
    std::string registroCodigo;  // WHERE's code column = "
    std::string registroJuncoes; // after the code's closing quote
    std::string anteriorInicio;  // SELECT <key>, <registration> FROM ... WHERE <code> = "
    std::string buscaInicio;     // SELECT ... WHERE <code column> = "
    std::string buscaJuncoes;
    std::string trocaInicio; // UPDATE ... SET <code column> = "
    std::string trocaCodigo; // WHERE's code column = "
    std::string trocaJuncoes;
};

// Joins a table and a column into the qualified name "table.column".
std::string q(const char* tabela, const char* coluna) {
    return std::string(tabela) + "." + coluna;
}

// Every piece stops just after an opening double quote or starts at a join, so the Sql* functions
// only append the value, its closing quote and the rest. anteriorInicio reuses registroCodigo, and
// SqlRegistroAnterior appends registroJuncoes, so it reads exactly the catalogue rows the
// registration update would match.
Pecas montaPecas(const EsquemaRamo& e, const std::string& nomeBusca) {
    using namespace db;
    const std::string unimed = FiltroUnimed();
    const std::string convenio = JuncaoConvenio(e.valores);
    Pecas p;
    p.registroInicio = std::string("UPDATE ") + e.catalogo + ", " + e.valores + ", " +
                       tabela::convenios + " SET " + q(e.catalogo, e.registro) + " = \"";
    p.registroCodigo = q(e.valores, e.codigo) + " = \"";
    p.registroJuncoes = convenio + " AND " + q(e.valores, e.referencia) + " = " +
                        q(e.catalogo, e.chave) + " AND " + unimed;
    p.anteriorInicio = "SELECT DISTINCT " + q(e.catalogo, e.chave) + ", " +
                       q(e.catalogo, e.registro) + " FROM " + e.catalogo + ", " + e.valores + ", " +
                       tabela::convenios + " WHERE " + p.registroCodigo;
    // The look-up's WHERE names the code column unqualified, while the update pieces qualify it
    // with the price table.
    p.buscaInicio = std::string("SELECT ") + e.valores + ".*, " + nomeBusca + ", " +
                    q(tabela::convenios, coluna::CONVENnome) + " FROM " + e.valores + ", " +
                    e.catalogo + ", " + tabela::convenios + " WHERE " + e.codigo + " = \"";
    p.buscaJuncoes = q(e.catalogo, e.chave) + " = " + q(e.valores, e.referencia) + " AND " +
                     convenio + " AND " + unimed;
    // The code update joins only the price table and the insurers, not the catalogue, so price
    // rows with no catalogue row are rewritten too.
    p.trocaInicio = std::string("UPDATE ") + e.valores + ", " + tabela::convenios + " SET " +
                    e.codigo + " = \"";
    p.trocaCodigo = q(e.valores, e.codigo) + " = \"";
    p.trocaJuncoes = convenio + " AND " + unimed;
    return p;
}

// Aggregate order follows EsquemaRamo: catalogue, key, registration, price table, reference, code,
// description, price column.
const EsquemaRamo kMedicamento{
    db::tabela::bras_medicamentos,   db::coluna::medi_codi,    db::coluna::medi_registroanvisa,
    db::tabela::valoresmedicamentos, db::coluna::MEDICAcodigo, db::coluna::VALMEDcodigoitemconvenio,
    db::coluna::medi_desc,           db::coluna::VALMEDvalor};
// The null price column marks the material branch, which never rewrites a price.
const EsquemaRamo kMaterial{db::tabela::materiais,
                            db::coluna::MATERIcodigo,
                            db::coluna::MATERIregistroanvisa,
                            db::tabela::valoresmateriais,
                            db::coluna::MATERIcodigo,
                            db::coluna::VALMATcodigoitemconvenio,
                            db::coluna::MATERInome,
                            nullptr};

// Function-local statics: each branch's pieces are built on first use and are then shared by every
// statement of that branch.
const Pecas& pecasDe(TipoArquivo tipo) {
    static const Pecas medicamento =
        montaPecas(kMedicamento, q(db::tabela::bras_medicamentos, db::coluna::medi_desc));
    static const Pecas material = montaPecas(kMaterial, db::coluna::MATERInome);
    return tipo == TipoArquivo::Medicamento ? medicamento : material;
}

// The dashed rule above and below the listing's column titles.
const std::string kTraco(119, '-');

// A price column of the listing: an unreadable text stands as it is, cut to its columns.
std::string colunaPreco(const std::string& texto, int decimais) {
    std::string formatado;
    try {
        // A text FormataNumero rejects is padded as it stands instead of aborting the listing
        // line.
        formatado = FormataNumero(texto, decimais);
    } catch (const FormatoNumeroInvalido&) {
        formatado = texto;
    }
    return CompletaEsquerda(formatado, " ", 8);
}

} // namespace

// Reads the table's current record. The price stays empty for materials because only medicine
// tables have the PF17+TaxaCustos column read here.
CamposItem LeCampos(const ItemTable& t) {
    CamposItem c;
    c.codAtual = t.campo("CodAtual");
    c.codAnterior = t.campo("CodAnterior");
    c.nomeComercial = t.campo("NomeComercial");
    if (t.tipo() == TipoArquivo::Medicamento)
        c.preco = t.campo("PF17+TaxaCustos");
    c.registro = t.campo("RegistroANVISA");
    return c;
}

CamposItem LeCampos(const ItemTable& t, std::size_t linha) {
    // Looks up the column index by name on every call and reads the cell at that row.
    auto campo = [&](const char* nome) { return t.valor(linha, t.indiceCampo(nome)); };
    CamposItem c;
    c.codAtual = campo("CodAtual");
    c.codAnterior = campo("CodAnterior");
    c.nomeComercial = campo("NomeComercial");
    if (t.tipo() == TipoArquivo::Medicamento)
        c.preco = campo("PF17+TaxaCustos");
    c.registro = campo("RegistroANVISA");
    return c;
}

const std::string& CodigoAntigo(const CamposItem& item, bool avante) {
    return avante ? item.codAnterior : item.codAtual;
}

const std::string& CodigoNovo(const CamposItem& item, bool avante) {
    return avante ? item.codAtual : item.codAnterior;
}

bool CodigoVazio(const std::string& codigo) {
    // An empty string also counts, since find_first_not_of then returns npos. Only spaces count as
    // blanks, so a tab is a code.
    return codigo.find_first_not_of(' ') == std::string::npos;
}

std::string FiltroUnimed() {
    return q(db::tabela::convenios, db::coluna::CONVENunimed) + " = \"" + db::unimedSim + "\"";
}

std::string JuncaoConvenio(const char* valores) {
    return q(valores, db::coluna::CONVENcodigo) + " = " +
           q(db::tabela::convenios, db::coluna::CONVENcodigo);
}

std::string SqlNaoAlterados(TipoArquivo tipo) {
    using namespace db;
    const EsquemaRamo& e = EsquemaDe(tipo);
    // The condition `code <> ""` keeps uncoded rows out, and GROUP BY key and code gives one row
    // per catalogue item and code, even when several insurers carry it.
    return "SELECT " + q(e.catalogo, e.chave) + ", " + q(e.catalogo, e.descricao) + ", " +
           q(e.valores, e.codigo) + ", " + q(tabela::convenios, coluna::CONVENsigla) + " FROM " +
           e.catalogo + ", " + e.valores + ", " + tabela::convenios + " WHERE " +
           JuncaoConvenio(e.valores) + " AND " + q(e.valores, e.referencia) + " = " +
           q(e.catalogo, e.chave) + " AND " + FiltroUnimed() + " AND " + q(e.valores, e.codigo) + " <> \"\" GROUP BY " + q(e.catalogo, e.chave) + ", " +
           q(e.valores, e.codigo) + " ORDER BY " + e.descricao;
}

std::string_view CodigoNovoDaLinha(std::string_view linha, bool avante) {
    // Column offsets match LinhaAlterado, whose first two fields are each padded to 9. Example:
    // backward, a 12-character line gives substr(9, 8), its last 3 characters; a line of 9 or
    // fewer gives an empty view.
    const std::size_t inicio = avante ? 0 : 9;
    return inicio < linha.size() ? linha.substr(inicio, 8) : std::string_view();
}

const EsquemaRamo& EsquemaDe(TipoArquivo tipo) {
    return tipo == TipoArquivo::Medicamento ? kMedicamento : kMaterial;
}

std::string SqlRegistro(TipoArquivo tipo, const std::string& registro,
                        const std::string& codAnterior) {
    const Pecas& p = pecasDe(tipo);
    // The registration is pasted without quoting here; callers pass values already escaped.
    return p.registroInicio + registro + "\" WHERE " + p.registroCodigo + codAnterior + "\" AND " +
           p.registroJuncoes;
}

std::string SqlRegistroAnterior(TipoArquivo tipo, const std::string& codAnterior) {
    const Pecas& p = pecasDe(tipo);
    return p.anteriorInicio + codAnterior + "\" AND " + p.registroJuncoes;
}

std::string SqlBusca(TipoArquivo tipo, const std::string& antigo) {
    const Pecas& p = pecasDe(tipo);
    return p.buscaInicio + antigo + "\" AND " + p.buscaJuncoes;
}

std::string SqlTroca(TipoArquivo tipo, const std::string& novo, const std::string& antigo,
                     const std::string* preco) {
    const Pecas& p = pecasDe(tipo);
    std::string sql = p.trocaInicio + novo + "\" ";
    // A price passed for a material is dropped, so that branch never writes a price.
    if (preco && tipo == TipoArquivo::Medicamento)
        sql += std::string(", ") + db::coluna::VALMEDvalor + " = " + *preco + " ";
    // The WHERE is the same as in SqlLinhasTroca, so the rows it locks are those this update
    // rewrites.
    sql += "WHERE " + p.trocaCodigo + antigo + "\" AND " + p.trocaJuncoes;
    return sql;
}

std::string SqlLinhasTroca(TipoArquivo tipo, const std::string& antigo,
                           const std::string& colunas) {
    const Pecas& p = pecasDe(tipo);
    // FOR UPDATE holds the locks until the enclosing transaction ends.
    return "SELECT " + colunas + " FROM " + EsquemaDe(tipo).valores + ", " + db::tabela::convenios +
           " WHERE " + p.trocaCodigo + antigo + "\" AND " + p.trocaJuncoes + " FOR UPDATE";
}

std::string SqlSavepoint(const char* nome) {
    return std::string("SAVEPOINT ") + nome;
}

std::string SqlVoltaSavepoint(const char* nome) {
    return std::string("ROLLBACK TO SAVEPOINT ") + nome;
}

std::string MensagemCodigoVazio() {
    return Cp1252("Item ignorado: código a substituir vazio");
}

std::string MensagemSemRegistro() {
    return Cp1252("Registro ANVISA não gravado: código anterior vazio");
}

std::string MensagemSemLinhas(const std::string& antigo) {
    return Cp1252("Nenhuma linha de preço com o código ") + antigo + " no momento da troca";
}

std::string PrecoParaSQL(const std::string& precoArquivo) {
    // Blanks around the number were harmless when the price went in as it stood; a padded
    // column in a code table must not cost the item its code update.
    std::string sql = FormataValorSQL(precoArquivo);
    // Trims spaces and tabs at both ends. Text made only of blanks becomes empty and fails the
    // check below.
    const std::size_t inicio = sql.find_first_not_of(" \t");
    sql = inicio == std::string::npos
              ? std::string()
              : sql.substr(inicio, sql.find_last_not_of(" \t") - inicio + 1);
    std::size_t i = 0;
    // Accepts one leading sign, then only digits and at most one dot, and requires at least one
    // digit. Examples: " 12.50 " gives "12.50", "12." and ".5" are accepted, while "1.2.3", "1e5",
    // "-" and "." all give "".
    if (i < sql.size() && (sql[i] == '-' || sql[i] == '+'))
        ++i;
    bool digito = false, ponto = false;
    for (; i < sql.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isdigit(c))
            digito = true;
        else if (c == '.' && !ponto)
            ponto = true;
        else
            return {};
    }
    return digito ? sql : std::string();
}

std::string MensagemPrecoInvalido(const std::string& precoArquivo) {
    return Cp1252("Preço inválido para o banco de dados: '") + precoArquivo + "'";
}

std::vector<std::string> CabecalhoAlterados(TipoArquivo tipo) {
    // Column widths must match LinhaAlterado. The medicine layout has two price columns; the
    // material layout has one title "Valor" that no material line fills.
    const std::string colunas =
        tipo == TipoArquivo::Medicamento
            ? "C.Atual |C.Anteri|" + CompletaDireita(Cp1252("Princípio Ativo"), " ", 39) + "|" +
                  CompletaDireita("Nome Clovia", " ", 40) + "| Vl.17%  | Vl.Clovi "
            : "C.Atual |C.Anteri|" + CompletaDireita("Nome Comercial", " ", 46) + "|" +
                  CompletaDireita("Nome Clovia", " ", 47) + "|Valor ";
    return {"Itens Encontrados e Alterados", kTraco, colunas, kTraco};
}

std::string LinhaAlterado(TipoArquivo tipo, const CamposItem& item, const db::Value& descricao,
                          const db::Value& valor) {
    // Each code is padded to 9 columns, so the current code is in columns 1-8 and the previous one
    // in 10-17, as CodigoNovoDaLinha expects.
    const std::string codigos =
        CompletaDireita(item.codAtual, " ", 9) + CompletaDireita(item.codAnterior, " ", 9);
    if (tipo == TipoArquivo::Medicamento)
        return codigos + CompletaDireita(item.nomeComercial, " ", 38) + "  " +
               CompletaDireita(descricao.asStringOrEmpty(), " ", 42) + colunaPreco(item.preco, 4) +
               "  " + (valor.isNull() ? std::string(8, ' ') : colunaPreco(valor.asString(), 2));
    // Material lines ignore `valor` and end after the catalogue name.
    return codigos + CompletaDireita(item.nomeComercial, " ", 46) + " " +
           CompletaDireita(descricao.asStringOrEmpty(), " ", 42);
}
