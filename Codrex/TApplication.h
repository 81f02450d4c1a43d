#pragma once
// The application object and the start-up sequence.
#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Backstop for anything thrown outside a guarded handler: shown, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

// Font families the windows ask for that are missing on most Linux machines, mapped to ones
// with the same role (the listings must stay fixed-pitch).
void registraSubstituicoesDeFonte();

// False (with the reason printed) when a windowed program cannot run here.
bool temTela();

// Reads the configuration, creates the main window (maximised) and the hidden login window,
// runs the event loop.
int executaCodrex(int argc, char** argv);
