/*
 * Builds the splash window. Its constructor lays out the form and then fills it under a wait
 * cursor: it shows two of the three logos, reads the program's version block and sets the version
 * globals from it.
 */
#include "shell/StartUp.h"

#include "ui_StartUp.h"

#include "shell/Pictures.h"
#include "shell/ShellGlobals.h"

#include <QApplication>
#include <QLocale>

TfrmStartUp1* frmStartUp1 = nullptr;

TfrmStartUp1::TfrmStartUp1(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TfrmStartUp1>())
{
    ui->setupUi(this);
    FormCreate();
}

TfrmStartUp1::~TfrmStartUp1()
{
    // Clears the global pointer only when it still names this window, so destroying another
    // instance leaves it alone.
    if (frmStartUp1 == this)
        frmStartUp1 = nullptr;
}

QLabel* TfrmStartUp1::lblStartUp() const { return ui->lblStartUp; }
QLabel* TfrmStartUp1::timgCompany() const { return ui->timgCompany; }
QLabel* TfrmStartUp1::timgNorvale() const { return ui->timgNorvale; }
QLabel* TfrmStartUp1::timgBrask() const { return ui->timgBrask; }

void TfrmStartUp1::FormCreate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui->timgCompany->setPixmap(CompanyLogoPicture());
    ui->timgNorvale->setPixmap(DockPicture());
    ui->timgCompany->setVisible(true);
    ui->timgNorvale->setVisible(true);
    ui->timgBrask->setVisible(false);  // the partner brand's logo is not shown
    // The version block is read from the running program's own file, and both the caption and the
    // version globals come from it.
    AppInfo.SetExeName(QCoreApplication::applicationFilePath());
    AppInfo.ReadVersionInfo();
    ui->lblStartUp->setText(QStringLiteral("Quilant Norvale ") + ShortVersionText(AppInfo) +
                            QStringLiteral(" Loading, Please Wait....."));
    SetVersionGlobals(AppInfo);
    QApplication::restoreOverrideCursor();
}
