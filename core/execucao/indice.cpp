#include "core/execucao/indice.h"

#include "core/base/cp1252.h"
#include "core/execucao/regras.h"
#include "db/Errors.h"
#include "db/Estrutura.h"

#include <chrono>
#include <cstdio>
#include <mysqld_error.h>

namespace {

// What an item costs with the index, commits included, measured by bench/run.sh on
// loopback (about 4 ms one statement at a time, less when they travel together). A real
// network only adds to it, so the time saved is never overstated.
constexpr double kSegundosPorItemComIndice = 0.004;

// Look-ups timed for the estimate; each reads the whole table when there is no index.
constexpr std::size_t kAmostras = 3;

// Without the index the registration update, the look-up and the code update each read
// the whole price table; the look-up stands for all three.
constexpr double kLeiturasPorItem = 3;

// Building the index reads the table once and sorts it; a few scans' worth, plus a margin.
constexpr double kLeiturasPorCriacao = 5;
constexpr double kSegundosCriacaoFixos = 1;

bool conecta(db::ConexaoZeos& c) {
    try {
        c.connect();
        return true;
    } catch (const db::ErroConexao&) {
        return false;
    }
}

void executa(db::Query& q, const std::string& sql) {
    q.setSQL(sql);
    q.execSQL();
}

} // namespace

std::optional<SituacaoIndice> AvaliaIndice(const db::ConnectionSettings& servidor,
                                           const ItemTable& tabela, bool avante) {
    db::ConexaoZeos c(servidor);
    if (!conecta(c))
        return std::nullopt;
    const EsquemaRamo& e = EsquemaDe(tabela.tipo());
    SituacaoIndice s;
    s.itens = tabela.recordCount();
    try {
        s.temIndice = db::indiceComecaPor(c, e.valores, e.codigo);
        if (s.temIndice || s.itens == 0)
            return s;

        // The run's own look-up, for a few old codes spread over the file.
        const int coluna = tabela.indiceCampo(avante ? "CodAnterior" : "CodAtual");
        db::Query q(c, "qyEstimativa");
        double total = 0;
        std::size_t medidas = 0;
        for (std::size_t k = 0; k < kAmostras; ++k) {
            const std::string codigo = tabela.valor(k * s.itens / kAmostras, coluna);
            q.setSQL(SqlBusca(tabela.tipo(), c.escape(codigo)));
            const auto inicio = std::chrono::steady_clock::now();
            q.open();
            total +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            ++medidas;
        }
        const double leitura = total / static_cast<double>(medidas);
        const double itens = static_cast<double>(s.itens);
        s.segundosSem = itens * (kLeiturasPorItem * leitura + kSegundosPorItemComIndice);
        s.segundosCom = itens * kSegundosPorItemComIndice + kLeiturasPorCriacao * leitura +
                        kSegundosCriacaoFixos;
        return s;
    } catch (const db::SqlError&) {
        // Only advice: a server that does not answer leaves the run as it is.
        return std::nullopt;
    }
}

ResultadoCriacaoIndice CriaIndiceCodigo(const db::ConnectionSettings& servidor, TipoArquivo tipo,
                                        unsigned esperaSegundos) {
    ResultadoCriacaoIndice r;
    const EsquemaRamo& e = EsquemaDe(tipo);
    const std::string tabela = e.valores;
    const std::string espera = std::to_string(esperaSegundos);
    db::ConexaoZeos c(servidor);
    try {
        c.connect();
    } catch (const db::ErroConexao& ex) {
        r.mensagem =
            Cp1252("Não foi possível conectar para criar o índice:\n") + std::string(ex.what());
        return r;
    }
    db::Query q(c, "qyIndice");
    const std::string adiciona =
        "ALTER TABLE " + tabela + " ADD INDEX " + NomeIndiceCodrex + " (" + e.codigo + ")";
    try {
        // Both waits: for the table's definition (held by any open transaction that read
        // the table) and for row locks. Past them the server gives up with error 1205.
        executa(q, "SET SESSION lock_wait_timeout = " + espera);
        executa(q, "SET SESSION innodb_lock_wait_timeout = " + espera);
        try {
            // Built while the clinic keeps reading and writing the table.
            executa(q, adiciona + ", ALGORITHM=INPLACE, LOCK=NONE");
        } catch (const db::SqlError& ex) {
            if (ex.code() != ER_ALTER_OPERATION_NOT_SUPPORTED &&
                ex.code() != ER_ALTER_OPERATION_NOT_SUPPORTED_REASON)
                throw;
            // A table that cannot be built in place (not InnoDB): others may still read it.
            executa(q, adiciona + ", LOCK=SHARED");
        }
        r.criado = true;
    } catch (const db::SqlError& ex) {
        if (ex.code() == ER_DUP_KEYNAME) {
            // Ours, from an earlier run: it is there, which is all that matters.
            r.criado = true;
        } else if (ex.code() == ER_LOCK_WAIT_TIMEOUT || ex.code() == ER_LOCK_DEADLOCK) {
            r.mensagem = Cp1252("O índice não foi criado: a tabela ") + tabela +
                         Cp1252(" está em uso por outra conexão e a espera de ") + espera +
                         Cp1252(" s se esgotou. O processamento seguirá sem o índice.");
        } else {
            r.mensagem = Cp1252("O índice não foi criado: ") + std::string(ex.what()) +
                         Cp1252("\nO processamento seguirá sem o índice.");
        }
    }
    return r;
}

std::string DuracaoAproximada(double segundos) {
    const long s = segundos < 1 ? 1 : static_cast<long>(segundos + 0.5);
    char texto[32];
    const long minutos = (s + 30) / 60;
    if (minutos >= 60)
        std::snprintf(texto, sizeof texto, "%ld h %02ld min", minutos / 60, minutos % 60);
    else if (s >= 60)
        std::snprintf(texto, sizeof texto, "%ld min", minutos);
    else
        std::snprintf(texto, sizeof texto, "%ld s", s);
    return texto;
}

std::string PerguntaIndice(TipoArquivo tipo, const SituacaoIndice& s) {
    const EsquemaRamo& e = EsquemaDe(tipo);
    return Cp1252("A tabela de preços (") + e.valores +
           Cp1252(") não tem índice na coluna do código (") + e.codigo +
           "). Sem ele, o processamento de " + std::to_string(s.itens) +
           " itens deve levar cerca de " + DuracaoAproximada(s.segundosSem) +
           "; com ele, cerca de " + DuracaoAproximada(s.segundosCom) +
           Cp1252(" (criação do índice incluída).\n\nDeseja criar o índice agora? Com \"Não\", o "
                  "processamento começa em seguida sem o índice e leva cerca de ") +
           DuracaoAproximada(s.segundosSem) +
           Cp1252("; \"Parar\", no rodapé, o interrompe entre dois itens.");
}
