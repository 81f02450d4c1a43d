#include "core/desfazer/escritordesfazer.h"

#include "core/base/cp1252.h"
#include "core/base/erros.h"
#include "core/base/formatting.h"
#include "core/base/plataforma.h"
#include "db/Estrutura.h"
#include "db/Schema.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

EscritorDesfazer::EscritorDesfazer(std::string caminho) : caminho_(std::move(caminho)) {}

EscritorDesfazer::~EscritorDesfazer() {
    try {
        finaliza();
    } catch (...) {
    }
    if (arquivo_)
        std::fclose(arquivo_);
}

bool EscritorDesfazer::abre(bool exclusivo) {
    arquivo_ = plataforma::abre(caminho_, exclusivo ? "wbx" : "wb");
    if (!arquivo_) {
        erro_ = Cp1252("Não foi possível gravar \"") + caminho_ + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void EscritorDesfazer::grava(const std::string& texto) {
    if (!arquivo_ || std::fwrite(texto.data(), 1, texto.size(), arquivo_) != texto.size() ||
        std::fflush(arquivo_) != 0)
        throw ErroArquivo(Cp1252("Não foi possível gravar o script para desfazer \"") + caminho_ +
                          "\": " + std::strerror(errno));
}

std::string EscritorDesfazer::cabecalho(bool completo) const {
    return TextoCabecalho(
        {banco_, tipo_, avante_, comPreco_, quando_, completo, feitos_, total_, alterados_});
}

namespace {

// How the price column keeps a pasted number, as an expression around it ("%" stands for
// it), and how the column reads back; an empty conversion when not known.
struct LeituraPreco {
    std::string conversao;
    std::string leitura;
};

// A guard compares with what the column holds, not with the text the run pasted: "12." is
// 12 in a DOUBLE, 1234.567 something else in a FLOAT. The server converts the pasted number
// as its column would, and floating values travel as the shortest text that reads back as
// the same double (a FLOAT widened to DOUBLE first), both ways.
LeituraPreco leituraPreco(db::Query& q, const EsquemaRamo& e) {
    const std::string v = std::string(e.valores) + "." + e.valor;
    LeituraPreco r{std::string(), "CAST(" + v + " AS CHAR)"};
    q.setSQL("SELECT DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, COLUMN_TYPE FROM "
             "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
             std::string(e.valores) + "' AND COLUMN_NAME = '" + e.valor + "'");
    q.open();
    if (q.recordCount() == 0)
        return r;
    const std::string tipoColuna = q.valueAt(0, 0).asStringOrEmpty();
    const std::string precisao = q.valueAt(0, 1).asStringOrEmpty();
    const std::string escala = q.valueAt(0, 2).asStringOrEmpty();
    const bool semSinal = q.valueAt(0, 3).asStringOrEmpty().find("unsigned") != std::string::npos;
    auto arredonda = [&](const std::string& x) {
        return escala.empty() ? x : "ROUND(" + x + ", " + escala + ")";
    };
    if (tipoColuna == "decimal") {
        r.conversao = "CAST(CAST(% AS DECIMAL(" + precisao + ", " + escala + ")) AS CHAR)";
    } else if (tipoColuna == "double") {
        r.conversao = "CAST(" + arredonda("CAST(% AS DOUBLE)") + " AS CHAR)";
        r.leitura = "CAST(CAST(" + v + " AS DOUBLE) AS CHAR)";
    } else if (tipoColuna == "float") {
        r.conversao =
            "CAST(CAST(CAST(" + arredonda("CAST(% AS DOUBLE)") + " AS FLOAT) AS DOUBLE) AS CHAR)";
        r.leitura = "CAST(CAST(" + v + " AS DOUBLE) AS CHAR)";
    } else if (tipoColuna.find("int") != std::string::npos) {
        r.conversao =
            std::string("CAST(CAST(% AS ") + (semSinal ? "UNSIGNED" : "SIGNED") + ") AS CHAR)";
    }
    return r;
}

// Without a key, a row is told from its neighbours by every column the run leaves alone;
// rows equal in all of them are interchangeable, and each statement restores one.
std::vector<std::string> colunasIdentidade(db::Query& q, const EsquemaRamo& e, bool comPreco) {
    q.setSQL("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
             "DATABASE() AND TABLE_NAME = '" +
             std::string(e.valores) + "' ORDER BY ORDINAL_POSITION");
    q.open();
    std::vector<std::string> colunas;
    for (int r = 0; r < q.recordCount(); ++r) {
        const std::string c = q.valueAt(r, 0).asString();
        if (c != e.codigo && !(comPreco && e.valor && c == e.valor))
            colunas.push_back(c);
    }
    return colunas;
}

// The columns the run's locking read of a code update's rows brings back for the script.
std::string colunasTroca(const EsquemaRamo& e, const std::vector<std::string>& identidade,
                         bool semChave, const std::string& lePreco) {
    const std::string v = std::string(e.valores) + ".";
    std::string colunas;
    for (const std::string& c : identidade)
        colunas += semChave ? "CAST(" + v + c + " AS CHAR), " : v + c + ", ";
    colunas += v + e.codigo;
    if (!lePreco.empty())
        colunas += ", " + lePreco;
    return colunas;
}

} // namespace

void EscritorDesfazer::inicio(TipoArquivo tipo, bool avante, bool comPreco, std::size_t total) {
    total_ = total;
    if (!conexao_)
        throw std::logic_error(Cp1252("EscritorDesfazer: usaConexao() antes da execução"));
    tipo_ = tipo;
    avante_ = avante;
    comPreco_ = comPreco;
    quando_ = DataHoraAgora();
    const EsquemaRamo& e = EsquemaDe(tipo);

    // Read on a connection of its own: the run's session sends the run's statements first,
    // as it always did.
    leitura_ = std::make_unique<db::ConexaoZeos>(conexao_->settings());
    leitura_->connect();
    db::Query q(*leitura_, "qyEsquemaDesfazer");
    q.setSQL("SELECT DATABASE()");
    q.open();
    banco_ = q.valueAt(0, 0).asStringOrEmpty();
    // The key as the server reports it: Clovia's tables are not ours to assume things of.
    chavePrimaria_ = db::chavePrimaria(*leitura_, e.valores);

    LeituraPreco preco;
    if (comPreco && e.valor)
        preco = leituraPreco(q, e);
    conversaoPreco_ = preco.conversao;
    precosGravados_.clear();
    identidade_ = chavePrimaria_.empty() ? colunasIdentidade(q, e, comPreco) : chavePrimaria_;
    colunasTroca_ = colunasTroca(e, identidade_, chavePrimaria_.empty(), preco.leitura);

    grava(cabecalho(false));
}

std::string EscritorDesfazer::precoGravado(const std::string& colado) {
    auto achado = precosGravados_.find(colado);
    if (achado != precosGravados_.end())
        return achado->second;
    std::string literal = LiteralDecimal(colado);
    if (!conversaoPreco_.empty() && leitura_) {
        std::string expressao = conversaoPreco_;
        // `colado` is PrecoParaSQL's plain number: safe to paste, as the run itself does.
        for (std::size_t p; (p = expressao.find('%')) != std::string::npos;)
            expressao.replace(p, 1, colado);
        db::Query q(*leitura_, "qyPrecoDesfazer");
        q.setSQL("SELECT " + expressao);
        q.open();
        const db::Value gravado = q.valueAt(0, 0);
        literal = gravado.isNull() ? "NULL" : LiteralDecimal(gravado.asString());
    }
    precosGravados_[colado] = literal;
    return literal;
}

void EscritorDesfazer::registroAnterior(const ItemExecucao& item, const db::Query& q) {
    const EsquemaRamo& e = EsquemaDe(tipo_);
    std::vector<LinhaDesfeita> linhas;
    const std::string escrito = LiteralTexto(item.campos.registro);
    for (int r = 0; r < q.recordCount(); ++r) {
        LinhaDesfeita l;
        l.tabela = e.catalogo;
        l.chave = {{e.chave, LiteralValor(q.valueAt(r, 0))}};
        l.colunas = {{e.registro, LiteralValor(q.valueAt(r, 1)), escrito}};
        if (l.colunas[0].anterior != escrito)
            linhas.push_back(std::move(l));
    }
    pendentes_.try_emplace(item.indice, -1, -1).first->second.first =
        escreveBloco(item, "registro", std::move(linhas));
}

void EscritorDesfazer::linhasTroca(const ItemExecucao& item, const db::Query& q) {
    const EsquemaRamo& e = EsquemaDe(tipo_);
    std::vector<LinhaDesfeita> linhas;
    const std::size_t nChave = identidade_.size();
    const std::string codigoEscrito = LiteralTexto(item.novo);
    std::string precoEscrito;
    if (comPreco_ && item.preco)
        precoEscrito = precoGravado(*item.preco);
    for (int r = 0; r < q.recordCount(); ++r) {
        LinhaDesfeita l;
        l.tabela = e.valores;
        l.limite = chavePrimaria_.empty();
        for (std::size_t c = 0; c < nChave; ++c)
            l.chave.push_back({identidade_[c], LiteralValor(q.valueAt(r, c))});
        l.colunas.push_back({e.codigo, LiteralValor(q.valueAt(r, nChave)), codigoEscrito});
        if (!precoEscrito.empty()) {
            db::Value antes = q.valueAt(r, nChave + 1);
            l.colunas.push_back({e.valor,
                                 antes.isNull() ? "NULL" : LiteralDecimal(antes.asString()),
                                 precoEscrito});
        }
        bool muda = false;
        for (const ColunaDesfeita& c : l.colunas)
            muda = muda || c.anterior != c.escrito;
        if (muda)
            linhas.push_back(std::move(l));
    }
    pendentes_.try_emplace(item.indice, -1, -1).first->second.second =
        escreveBloco(item, "codigo", std::move(linhas));
}

void EscritorDesfazer::registroEfetivado(const ItemExecucao& item) {
    if (auto p = pendentes_.find(item.indice); p != pendentes_.end())
        encerraBloco(p->second.first, nullptr);
}

void EscritorDesfazer::trocaEfetivada(const ItemExecucao& item, unsigned long long,
                                      const std::string&) {
    ++alterados_;
    if (auto p = pendentes_.find(item.indice); p != pendentes_.end())
        encerraBloco(p->second.second, nullptr);
}

void EscritorDesfazer::falha(const FalhaItem& f) {
    if (auto p = pendentes_.find(f.indice); p != pendentes_.end())
        encerraBloco(f.etapa == EtapaFalha::Registro ? p->second.first : p->second.second, &f);
}

// A rolled-back transaction's block leaves the finished script. One whose COMMIT got no
// answer stays: it may have been applied, and its guards leave a row that still holds its
// old value alone.
void EscritorDesfazer::encerraBloco(int& bloco, const FalhaItem* falha) {
    if (bloco >= 0 && falha) {
        if (falha->estadoDesconhecido)
            blocos_[bloco].incerto = true;
        else
            blocos_[bloco].desfeito = true;
    }
    bloco = -1;
}

void EscritorDesfazer::itemConcluido(const ItemExecucao& item) {
    ++feitos_;
    pendentes_.erase(item.indice);
}

// Its group's transaction went back as a whole: what was recorded for it never happened.
void EscritorDesfazer::envioRepetido(const ItemExecucao& item) {
    auto p = pendentes_.find(item.indice);
    if (p == pendentes_.end())
        return;
    for (int b : {p->second.first, p->second.second})
        if (b >= 0)
            blocos_[static_cast<std::size_t>(b)].desfeito = true;
    pendentes_.erase(p);
}

int EscritorDesfazer::escreveBloco(const ItemExecucao& item, const char* etapa,
                                   std::vector<LinhaDesfeita> linhas) {
    if (linhas.empty())
        return -1;
    Bloco b;
    b.dados = {static_cast<int>(blocos_.size()) + 1, static_cast<int>(item.indice) + 1, etapa,
               std::move(linhas)};
    b.comentario = ComentarioBloco(item.campos, b.dados.etapa);
    grava(TextoBloco(b.dados, b.comentario, false));
    blocos_.push_back(std::move(b));
    return static_cast<int>(blocos_.size()) - 1;
}

void EscritorDesfazer::finaliza() {
    if (finalizado_ || !arquivo_)
        return;
    finalizado_ = true;
    std::error_code semErro;
    leitura_.reset();
    std::fclose(arquivo_);
    arquivo_ = nullptr;
    if (quando_.empty()) {
        // The run never started (a preview stopped it, say): no run, no script.
        std::filesystem::remove(plataforma::caminho(caminho_), semErro);
        return;
    }
    const std::string temporario = caminho_ + ".tmp";
    std::FILE* t = plataforma::abre(temporario, "wb");
    auto falhou = [&] {
        const std::string motivo = std::strerror(errno);
        if (t)
            std::fclose(t);
        std::filesystem::remove(plataforma::caminho(temporario), semErro);
        throw ErroArquivo(Cp1252("Não foi possível terminar o script para desfazer \"") + caminho_ +
                          "\": " + motivo);
    };
    if (!t)
        falhou();

    std::vector<BlocoDesfazer> efetivados;
    std::map<int, const Bloco*> porNumero;
    for (const Bloco& b : blocos_)
        if (!b.desfeito) {
            efetivados.push_back(b.dados);
            porNumero[b.dados.numero] = &b;
        }
    const std::vector<BlocoDesfazer> juntos =
        JuntaLinhas(efetivados, [&](int n) { return !porNumero.at(n)->incerto; });

    std::string texto = cabecalho(true);
    int linhas = 0;
    for (const BlocoDesfazer& j : juntos) {
        const Bloco& b = *porNumero.at(j.numero);
        texto += TextoBloco(j, b.comentario, b.incerto);
        linhas += static_cast<int>(j.linhas.size());
    }
    texto += TextoFim(juntos.size(), linhas);
    if (std::fwrite(texto.data(), 1, texto.size(), t) != texto.size() || std::fflush(t) != 0)
        falhou();
    if (std::fclose(t) != 0) {
        t = nullptr;
        falhou();
    }
    t = nullptr;
    if (!plataforma::substitui(temporario, caminho_))
        falhou();
}
