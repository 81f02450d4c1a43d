#pragma once
// The login window: created once at start-up, shown modally by step 1 as often as asked.
// Its two queries run on the main window's session and stay open after it closes, because
// the main window reads their current rows.
#include "db/ConexaoZeos.h"

#include <QDialog>
#include <QLabel>
#include <string>
#include <vector>

class TEvPanel;
class TEvFrameLabel;
class TFlatEdit;
class QPushButton;

class TFormConexao : public QDialog {
    Q_OBJECT
public:
    explicit TFormConexao(db::ConexaoZeos& conexao, QWidget* parent = nullptr);

    TEvPanel* pnEntrada;
    TEvPanel* EvPanel1;
    QLabel* Image1;
    TEvFrameLabel* EvFrameLabel1;
    QLabel* Label2;
    TFlatEdit* edNome;
    QLabel* Label3;
    TFlatEdit* edSenha;
    QPushButton* btOK;
    QPushButton* btCancelaClovia;

    db::ConexaoZeos& ConexaoZeos;
    db::Query qyParametros;
    db::Query qyUsuarios;

    void FormShow();
    void edNomeExit();
    void edSenhaExit();
    // Typed characters as Windows-1252 bytes; a handler may change Key, 0 discards it.
    void FormKeyPress(char& Key);
    void edNomeKeyPress(char& Key);
    void edSenhaKeyPress(char& Key);
    void btOKClick();
    void btCancelaCloviaClick();

    // The platform's plain message box: no icon, one OK button, the application's title.
    // texto is Windows-1252. While capturing, the text is recorded and no box opens, so a
    // flow test can go past it without a modal loop.
    static void MostraMensagem(const std::string& texto);
    static void capturarMensagens(bool ligado);
    static const std::vector<std::string>& mensagensCapturadas();
    static void limparMensagens();

public slots:
    // Closing the window by other means (the window manager) gives the outcome of "Cancelar".
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void montaCabecalho();
    void montaCampos(const QFont& campos);
    void montaBotoes(const QFont& campos);
    void conectaSemCongelar();
    // The checks "Entrar" shares with leaving the fields.
    bool localizaUsuario();
    bool senhaConfere();
    void recusaSenha();
    // Puts the focus back on a field without that move counting as leaving the control the
    // focus was on; queued when called from inside a focus change, which Qt must finish first.
    void devolveFoco(QWidget* campo, bool enfileirado);
    // The key preview chain: the window's filter, then the field's own. Returns the character
    // the field is to receive, 0 when it is swallowed.
    char filtraCaractere(QObject* alvo, char Key);
    bool filtraTecla(QObject* alvo, QKeyEvent* e);
    bool filtraTextoComposto(QObject* alvo, QEvent* e);

    bool devolvendoFoco_ = false;
};

extern TFormConexao* FormConexao;
