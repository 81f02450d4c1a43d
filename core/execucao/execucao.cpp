#include "core/execucao/execucao.h"

#include "core/base/cp1252.h"
#include "core/base/formatting.h"
#include "core/base/plataforma.h"
#include "core/execucao/lotes.h"
#include "core/execucao/vigiatrava.h"
#include "db/TravaExecucao.h"

#include <filesystem>

std::string MensagemBancoOcupado(const std::string& desde, const std::string& origem,
                                 const std::string& depois) {
    std::string texto =
        Cp1252("Outro processamento do Codrex está em andamento neste banco de dados");
    if (!desde.empty())
        texto += " desde " + DataBrasileira(desde);
    if (!origem.empty())
        texto += Cp1252(" (máquina ") + origem + ")";
    return texto + Cp1252(". Aguarde o término e ") + depois;
}

PassosExecucao::PassosExecucao(db::ConnectionSettings servidor, ItemTable& tabela, bool avante,
                               bool alteraValor)
    : servidor_(std::move(servidor)), tabela_(tabela), avante_(avante), alteraValor_(alteraValor) {}

bool PassosExecucao::previaAprovada(InterlocutorExecucao& interlocutor, ResultadoPassos& r) {
    if (!interlocutor.querPrevia())
        return true;
    // A connection of its own, so that the run's session sends exactly what it always sent.
    db::ConexaoZeos conexao(servidor_);
    conexao.setObserver(log_);
    conexao.connect();
    r.previa =
        PreveProcessamento(tabela_, avante_ ? Direcao::Avante : Direcao::Reverso, alteraValor_,
                           conexao, [&](std::size_t feitos, std::size_t total) {
                               return interlocutor.andamentoPrevia(feitos, total);
                           });
    conexao.disconnect();
    if (!interlocutor.seguePrevia(*r.previa))
        return false;
    if (!emLotes_ && interlocutor.querLotes(*r.previa))
        emLotes_ = true;
    return true;
}

void PassosExecucao::ofereceIndice(InterlocutorExecucao& interlocutor) {
    const auto s = AvaliaIndice(servidor_, tabela_, avante_);
    if (!s || s->temIndice || s->itens == 0 || !interlocutor.criaIndice(*s))
        return;
    interlocutor.criandoIndice();
    interlocutor.indiceCriado(CriaIndiceCodigo(servidor_, tabela_.tipo(), esperaIndice_));
}

namespace {

// Finishes the undo script on every way out of the run, a thrown one included.
class FimDesfazer {
public:
    FimDesfazer(EscritorDesfazer* escritor, InterlocutorExecucao& interlocutor)
        : escritor_(escritor), interlocutor_(interlocutor) {}
    ~FimDesfazer() {
        if (!escritor_)
            return;
        try {
            escritor_->finaliza();
        } catch (const std::exception& e) {
            interlocutor_.desfazerIncompleto(e.what());
            return;
        }
        // A run that never started leaves no script behind.
        std::error_code erro;
        if (std::filesystem::exists(plataforma::caminho(escritor_->caminho()), erro))
            interlocutor_.desfazerFinalizado(escritor_->caminho());
    }
    FimDesfazer(const FimDesfazer&) = delete;
    FimDesfazer& operator=(const FimDesfazer&) = delete;

private:
    EscritorDesfazer* escritor_;
    InterlocutorExecucao& interlocutor_;
};

} // namespace

ResultadoPassos PassosExecucao::executa(InterlocutorExecucao& interlocutor,
                                        const std::vector<ObservadorExecucao*>& observadores,
                                        std::vector<std::string>& listagem,
                                        ProgressSink& progresso) {
    ResultadoPassos r;
    // One run per database: nothing of these steps happens while another run holds it, not
    // even the preview; it is held until the run ends.
    db::TravaExecucao trava(servidor_);
    if (!trava.obtida()) {
        r.fim = FimPassos::BancoOcupado;
        r.ocupadoDesde = trava.desde();
        r.ocupadoOrigem = trava.origem();
        return r;
    }
    if (!previaAprovada(interlocutor, r)) {
        r.fim = FimPassos::RecusadoNaPrevia;
        return r;
    }
    ofereceIndice(interlocutor);

    std::unique_ptr<EscritorDesfazer> desfazer = interlocutor.abreDesfazer();
    FimDesfazer fimDesfazer(desfazer.get(), interlocutor);
    ConsultasProcessamento* consultas = interlocutor.consultas();
    if (!consultas) {
        r.fim = FimPassos::SemSessao;
        return r;
    }
    if (desfazer)
        desfazer->usaConexao(consultas->conexao);

    // Before each item the run confirms the lock is still its own.
    VigiaTrava vigia(trava);
    ObservadoresExecucao todos;
    for (ObservadorExecucao* o : observadores)
        todos.adiciona(o);
    todos.adiciona(desfazer.get());
    todos.adiciona(&vigia);
    std::optional<ModoLotes> lotes;
    if (emLotes_) {
        // Read under the lock, after the index, right before the run: what can reach a row
        // is what the run will find.
        lotes.emplace();
        db::ConexaoZeos conexao(servidor_);
        conexao.setObserver(log_);
        conexao.connect();
        lotes->alcance = AlcancePorItem(tabela_, avante_ ? Direcao::Avante : Direcao::Reverso,
                                        alteraValor_, conexao);
        conexao.disconnect();
    }
    listagem.clear();
    r.processamento =
        ProcessaItens(tabela_, avante_ ? Direcao::Avante : Direcao::Reverso, alteraValor_,
                      *consultas, listagem, progresso, &todos, lotes ? &*lotes : nullptr);
    r.travaPerdida = r.processamento.interrompido && vigia.perdida();
    if (r.travaPerdida)
        r.erroTrava = vigia.erro();
    return r;
}
