#pragma once
// The program's message dialog. Every message gets a fresh dialog that lives only for the
// call; nothing carries over from one message to the next.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <deque>
#include <string>
#include <vector>

class TEvLabel3D;
class TFlatMemo;
class TFlatPanel;

class TFormShowMessage : public QDialog {
    Q_OBJECT
public:
    // The old modal results the buttons close with.
    enum Resultado { mrNone = 0, mrOk = 1, mrYes = 6, mrNo = 7 };

    explicit TFormShowMessage(QWidget* parent = nullptr);
    ~TFormShowMessage() override;

    // Kind letters: C caution, D deletion, E error, I information, Q question (any other:
    // information). Button codes: 0 Sim, 1 Não, anything else OK. True for Sim or OK.
    static bool ExibeMensagem(const std::string& Msg, char Tipo, std::vector<unsigned char> Botoes);

    // Scripted answers for flow tests: while any is queued, ExibeMensagem shows nothing,
    // records the call and returns the next answer.
    struct MensagemExibida {
        std::string texto;
        char tipo;
        std::vector<unsigned char> botoes;
    };
    static void programarRespostas(const std::vector<bool>& respostas);
    static std::size_t respostasPendentes();
    static const std::vector<MensagemExibida>& mensagensExibidas();
    static void limparMensagens();
    // Dialogs alive right now; none should outlive its call.
    static int instancias();

    TEvLabel3D* EvLabel3D2;
    TFlatPanel* pnIcones;
    QLabel* imDeletar;
    QLabel* imQuestao;
    QLabel* imCuidado;
    QLabel* imInformacao;
    QLabel* imErro;
    TFlatPanel* pnMensagens;
    TFlatMemo* mmMensagem;
    TFlatPanel* pnBotoes;
    QPushButton* btNao;
    QPushButton* btOK;
    QPushButton* btSim;

public slots:
    // Escape gives no answer: the user has to press a button. A close asked for by the
    // window manager answers No (closeEvent).
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ajustaAoTexto();
    QPushButton* criaBotao(const char* nome, const QString& caption, int esquerda,
                           Resultado resultado);
    QLabel* criaIcone(const char* nome, char tipo);
};
