#pragma once
// The application object and the start-up sequence.
#include <QApplication>
#include <QIcon>
#include <QTranslator>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Backstop for anything thrown outside a guarded handler: shown, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTranslator traducaoQt_;
};

// Qt's own Brazilian Portuguese texts (file and print dialogs, standard buttons), from the
// toolkit's translations folder. False when they are not installed: the dialogs stay in English.
bool carregaTraducaoQt(QTranslator& traducao);

// The program's icon, every size of it.
QIcon iconeCodrex();

// Font families the windows ask for that are missing on most Linux machines, mapped to ones
// with the same role (the listings must stay fixed-pitch).
void registraSubstituicoesDeFonte();

// False (with the reason printed) when a windowed program cannot run here.
bool temTela();

// Reads the configuration, creates the main window (maximised) and the hidden login window,
// runs the event loop.
int executaCodrex(int argc, char** argv);
