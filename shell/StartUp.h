#pragma once
// The splash window shown while the program starts. Creating it reads the
// program's version block and sets the version globals ShortVersion and
// LongVersion (ShellGlobals.h). It has no border; the main window shows it
// during start-up and closes it before the dock frames appear.
// Layout: resources/StartUp.ui.

#include "shell/ExeVersionInfo.h"

#include <QWidget>

#include <memory>

class QLabel;
namespace Ui {
class TfrmStartUp1;
}

class TfrmStartUp1 : public QWidget {
public:
    explicit TfrmStartUp1(QWidget* Parent = nullptr);
    ~TfrmStartUp1() override;

    QLabel* lblStartUp() const;
    QLabel* timgCompany() const;
    QLabel* timgNorvale() const;
    QLabel* timgBrask() const;

    TExeVersionInfo AppInfo;

private:
    void FormCreate();

    std::unique_ptr<Ui::TfrmStartUp1> ui;
};

// The window created at program start; nullptr before and after it.
extern TfrmStartUp1* frmStartUp1;
