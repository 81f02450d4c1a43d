#pragma once
// The main window: three step tiles, the status row with the gauge, the work area of step 2,
// the grid and the listings. It owns the database session and every query the steps use.
#include "core/execucao/indice.h"
#include "core/execucao/previa.h"
#include "core/arquivo/itemtable.h"
#include "db/ConexaoZeos.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <memory>

class TFlatPanel;
class TFlatSpeedButton;
class TFlatEdit;
class TFlatGauge;
class TEvCheckBox;
class TEvDBGrid3D;
class TRadioGroup;
class TListaLinhas;
class ItemTableModel;
class TFormConexao;
class DialogoArquivo;
class EscritorDesfazer;
struct ExecucaoGravada;
struct ResultadoDesfazer;
namespace db {
class TravaExecucao;
}

class TFormPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TFormPrincipal(db::ConnectionSettings settings = {}, QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // Title bar, close panel and footer.
    TFlatPanel* FlatPanel1;
    TFlatPanel* FlatPanel5;
    TFlatPanel* pnRodape;
    QLabel* imIcone;
    QLabel* lbAndamento; // in the footer: items done of total and time left during a run
    // Where the last run's undo script went, and the button that applies it.
    QLabel* lbDesfazer;
    TFlatSpeedButton* btDesfazer;
    // Shown only during a long action (a run with its preview and index, an undo): stops it
    // between two items after asking. With the close mark, the only control that reacts then.
    TFlatSpeedButton* btParar;

    // Step tiles.
    TFlatPanel* pnConexao;
    TFlatSpeedButton* btConexao;
    TFlatPanel* pnProcessar;
    TFlatSpeedButton* btMedicamentos;
    TFlatPanel* pnFinalizar;
    TFlatSpeedButton* btFinalizar;

    // Status row.
    QLabel* lbConexao;
    QLabel* lbEmpresa;
    QLabel* lbUsuario;
    TFlatEdit* edConexao;
    TFlatEdit* edEmpresa;
    TFlatEdit* edUsuario;
    TFlatGauge* pbProgresso;

    // Work area.
    TFlatPanel* pnMenu1;
    QLabel* Label3;
    QLabel* Label9;
    QLabel* Label14;
    TFlatSpeedButton* FlatSpeedButton1;
    TFlatEdit* edLocalArquivoMed;
    TRadioGroup* rgTipo;
    QLabel* Label7;
    TFlatEdit* edMesRef;
    TFlatSpeedButton* btValidar;
    TFlatPanel* pnMenu2;
    QLabel* Label10;
    TRadioGroup* rgTipoProcessamento;
    TEvCheckBox* ckAlteraValor;
    TFlatSpeedButton* btProcessaMed;
    QLabel* lbPasso3;
    TFlatSpeedButton* btImprimeAlterados;
    TFlatSpeedButton* btMedNaoAlterados;
    TFlatSpeedButton* btMatNaoAlterados;

    // Right of the work area.
    TEvDBGrid3D* dgProdutos;
    TListaLinhas* lbItensAlterados;
    TListaLinhas* lbItensNaoAlterados;

    // Session and queries, live for the whole run.
    db::ConexaoZeos ConexaoZeos;
    db::Query qyBusca;
    db::Query qyTroca;
    db::Query qyTemp;
    db::Query qyMedicamentos;
    db::Query qyMateriais;

    // Before a run on a price table without an index on its code column: the estimated
    // duration beyond which the window offers to create it, and how long creating it may
    // wait for other sessions' locks on the table.
    double LimiteSegundosIndice = LimiteSegundosSemIndice;
    unsigned EsperaIndiceSegundos = 5;
    // A run estimated to last longer than this is offered in groups.
    double LimiteSegundosLotes = 60;

    ItemTable cdsMedicamento;
    ItemTable cdsMaterial;
    // The grid's data source; switch it with DataSource1->setTabela().
    ItemTableModel* DataSource1;
    // The folder button's file-open dialog; made on first use, then kept with the window.
    DialogoArquivo* OpenDialog1 = nullptr;

    // Handlers.
    void FormShow();
    void btConexaoClick();
    void btMedicamentosClick();
    void btFinalizarClick();
    void FlatPanel5Click();
    void FlatSpeedButton1Click();
    void btValidarClick();
    void btProcessaMedClick();
    void btImprimeAlteradosClick();
    void btMedNaoAlteradosClick();
    void btMatNaoAlteradosClick();
    void btDesfazerClick();
    void btPararClick();

    // Every run writes its undo script into this folder (made when needed); the last one
    // written is what btDesfazer applies.
    QString pastaDesfazer;
    QString ultimoDesfazer;
    void definePastaDesfazer(const QString& pasta);

    // A person's name with every word capitalised, as the users table stores it (Windows-1252).
    static std::string FormataTexto(const std::string& texto);

    // Above this estimated duration (seconds) "Processar Arquivo " asks before running.
    static double limitePreviaSegundos;

    // The preview of the run about to start: false when the user, told of findings that
    // change the run's meaning or of a long run, chose not to go on.
    bool respondePrevia(const Previa& previa);
    // The undo script of a run about to start, or none (the footer says why).
    std::unique_ptr<EscritorDesfazer> novoEscritorDesfazer(bool material, bool avante);
    // The run's script, in restoring order: the footer shows it as the one to undo.
    void desfazerFinalizado(const std::string& caminho);
    void desfazerIncompleto(const std::string& mensagem);
    // The database's run lock, taken for an undo; none, after saying so (and then what to
    // do: `depois`), when another run holds it.
    std::unique_ptr<db::TravaExecucao> tomaTrava(const std::string& depois);

    // A long action of the window. While one lives the footer offers "Parar", the window
    // repaints whenever the action lets it (mantemViva), and every other input to the window
    // is dropped, as it always was while an action held the event loop.
    class AcaoLonga {
    public:
        // pergunta: what "Parar" asks, for this action (Windows-1252).
        AcaoLonga(TFormPrincipal& w, const std::string& pergunta);
        ~AcaoLonga();
        void pergunta(const std::string& texto);
        AcaoLonga(const AcaoLonga&) = delete;
        AcaoLonga& operator=(const AcaoLonga&) = delete;

    private:
        TFormPrincipal& w_;
    };
    bool emAcaoLonga() const { return acaoLonga_ != nullptr; }
    // The user asked to stop the action under way (and, from the close mark, to end the
    // program once it has stopped).
    bool pararSolicitado() const { return pararSolicitado_; }
    bool fecharAoTerminar() const { return fecharAoTerminar_; }
    // Lets the window repaint and "Parar" be pressed; at most every few tens of milliseconds
    // unless `agora`. Only called where no transaction is open.
    void mantemViva(bool agora = false);
    void mostraAndamento(const QString& texto);
    // The script whose run's listing lbItensAlterados shows, if any.
    QString scriptDaListagem;

protected:

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void montaTitulo();
    void montaEtapas();
    void montaStatus();
    void montaAreaTrabalho();
    void montaPasso1(const QFont& passo, const QFont& texto);
    void montaPasso2(const QFont& passo, const QFont& texto);
    void montaPasso3(const QFont& passo);
    void montaGradeEListas();
    void conectaHandlers();
    TFlatPanel* criaEtapa(const char* painel, const char* botao, TFlatSpeedButton*& bt,
                          const QString& numero, const QString& nome, const QString& dica,
                          int esquerda);
    TFormConexao* formConexao();
    void montaDesfazer();
    void mostraDesfazer(const QString& texto);
    // False after showing why the script was refused.
    bool aplicaDesfazer(const ExecucaoGravada& e, ResultadoDesfazer& r);
    void mostraExecucaoDesfeita(const ExecucaoGravada& e, const QString& script,
                                const ResultadoDesfazer& r);

    void montaParar();
    bool perguntaParar();
    void atualizaDesfazer();

    class FiltroEntrada;
    FiltroEntrada* filtro_ = nullptr;
    AcaoLonga* acaoLonga_ = nullptr;
    std::string perguntaParar_;
    bool pararSolicitado_ = false, fecharAoTerminar_ = false;
    qint64 ultimaVez_ = 0;
    QString scriptDestaExecucao_; // the script of the run under way, once finished
    bool formShowFeito_ = false;
    QString textoDesfazer_; // what lbDesfazer shows, before cutting it to the footer
};

extern TFormPrincipal* FormPrincipal;

class QElapsedTimer;
// "Prévia do processamento: 1 de 3 leituras - restam 0:08": the footer's text for the steps
// of a long action, with the time left from the pace so far.
QString TextoPassos(const QString& rotulo, std::size_t feitos, std::size_t total,
                    const QString& unidade, const QElapsedTimer& relogio);
