#pragma once
// The login window: created once at start-up, shown modally by step 1 as often as asked.
// Its two queries run on the main window's session and stay open after it closes, because
// the main window reads their current rows.
#include "db/ConexaoZeos.h"

#include <QDialog>
#include <QLabel>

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

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFormConexao* FormConexao;
