#pragma once
// The application object of the programs. It installs the error handlers
// (ErrorLog.h) and catches every exception that escapes an event handler,
// which then goes to AppException: log file, error box, closing the main
// window. Create it before anything else; there is one per process.

#include <QApplication>

class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};
