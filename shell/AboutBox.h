#pragma once
// The about box: the program tab (name with the run mode's suffix, version,
// file date, copyright, the maker's web pages), the system tab and the tab
// of the newest instrument firmware files. Every showing fills it anew. A
// right click on the instrument picture opens the hidden run-mode menu,
// which changes GlobalOptions.SoftwareType in memory only (the main window
// stores it at the end; the program acts on it after the next start).
// Layout: resources/AboutBox.ui.

#include "shell/ExeVersionInfo.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
namespace Ui {
class TAboutBox;
}

// The suffix of the product name in a run mode, the beta suffix included
// (101: " (SHOP) (BETA)").
QString AboutProductSuffix(uint16_t SoftwareType);

// The system tab's lines for the given facts.
QStringList SystemInfoLines(const QString& OSName, const QString& OSVersion, const QString& ComputerName,
                            const QString& UserName);

// The running system's facts: description, major.minor.build of the
// kernel, host name, user name.
QString SystemOSName();
QString SystemOSVersion();
QString SystemComputerName();
QString SystemUserName();

inline const QString RunModeRestartNote = QStringLiteral(
    "Note: Restart the software to fully enable the special mode.  Remember to return the Normal mode when finished");

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* Parent = nullptr);
    ~TAboutBox() override;

    TExeVersionInfo AppInfo;

    QTabWidget* pge_AboutInfo() const;
    QLabel* lblProductName() const;
    QLabel* lblVersion() const;
    QLabel* lblExeDateTime() const;
    QLabel* lblCopyright() const;
    QLabel* lblComments() const;
    QLabel* lblUpdateWebsite() const;
    QLabel* lblCompWebsite() const;
    QLabel* lblCorpWebsite() const;
    QPlainTextEdit* memSysInfo() const;
    // The ten firmware labels: A, B, C, U, V, P, GX A, GX B, GX S, GX D.
    QList<QLabel*> FlashLabels() const;
    QLabel* imgQuilant() const;

    QMenu* pm_SpecialModes() const { return FSpecialModes; }
    QAction* mnuNormal1() const { return FNormal; }
    QAction* mnuFlashInstruments1() const { return FFlashOnly; }
    QAction* mnuDL_FlashInstr1() const { return FDownloadFlash; }
    QAction* mnu_FlashCalInstr1() const { return FFlashCal; }
    QAction* mnuInstrumentSerialNumberUpdate1() const { return FSerialUpdate; }

    // Fills the window (runs at every showing).
    void FormCreate();
    void LoadSoftwareInfo();
    void LoadSystemInfo();
    void LoadFlashFileInfo();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ChooseRunMode(QAction* Item);
    void CheckOnly(QAction* Item);

    std::unique_ptr<Ui::TAboutBox> ui;
    QMenu* FSpecialModes;
    QAction* FNormal;
    QAction* FFlashOnly;
    QAction* FDownloadFlash;
    QAction* FFlashCal;
    QAction* FSerialUpdate;
};

// The window created at program start; nullptr before and after it.
extern TAboutBox* AboutBox;
