#pragma once
// The "Options" window: edits the options of GlobalVars->GlobalOptions on four
// pages (dock, instrument, certificates, session download). Created once at
// program start (the global frmOptions1 names it) and shown without being
// modal by the main window. Every showing refills the controls from the
// options; OK writes them back, saves them to the registry and tells the main
// window through OnSettingsChanged; Cancel (or closing the window) discards
// the edits. Layout: resources/Options.ui.
//
// Threads: the options change only here, on the GUI thread, when OK is
// pressed. Worker tasks never see that change halfway: they read the copy of
// the options that the GUI thread took when it armed them.
//
// What the main window binds:
//   OnSettingsChanged  its GlobalDockUpdate: every live dock frame shows the
//                      new calibration override (CalNow, SkipCal texts).
// The other hooks have working defaults and are there for tests.

#include "shell/StockAudioPlayer.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QUrl;
namespace Ui {
class TfrmOptions1;
}

class TfrmOptions1 : public QDialog {
public:
    using TSettingsChanged = std::function<void(QObject* Sender, const QString& CalNow, const QString& SkipCal)>;

    explicit TfrmOptions1(QWidget* Parent = nullptr);
    ~TfrmOptions1() override;

    // Called by OK once the options are written back (before they are saved).
    TSettingsChanged OnSettingsChanged;

    // Folder of the program file with a trailing separator; the sounds
    // folder "Sounds" lies under it. Default: ProgramFolder().
    QString ProgramFolderPath;
    // Whether a printer is installed; default PrinterInstalled().
    std::function<bool()> PrinterInstalledCheck;
    // Opens a folder in the desktop's file manager; default
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl& Folder)> OpenFolder;
    // The sample player; replaced by tests. Never null.
    void SetAudioPlayer(std::unique_ptr<TStockAudioPlayer> Player);
    TStockAudioPlayer* StockAudioPlayer1() const { return FPlayer.get(); }

    // The sounds folder of the last showing, with a trailing separator, and
    // the sound file last chosen in the list.
    QString OptionsSoundFolder() const { return FSoundFolder; }
    QString ChosenSoundFile() const { return FChosenSoundFile; }

    // The window's handlers; the buttons and boxes call them.
    void LoadControls();
    bool LoadSoundList();
    void UpdateGlobalOptions();
    void cmbOKClick();
    void cmdCancelClick();
    void cb_PlayWAVClick();
    void CB_BrowseClick();
    void cmdShowDataClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void cbo_SoundListChange();
    void chk_CalibrateNowClick(bool Checked);
    void chk_SkipCalClick(bool Checked);
    void chk_UpgradeQuilantClick(bool Checked);
    void rdPKIISupportClick(bool Checked);
    void rdPKISupportClick(bool Checked);
    void SetupPellmarkIControls(bool Enabled);

    std::unique_ptr<Ui::TfrmOptions1> ui;
    std::unique_ptr<TStockAudioPlayer> FPlayer;
    QString FSoundFolder;
    QString FChosenSoundFile;
    bool FLoading = false;
    bool FSoundFileDropped = false;  // the last loading dropped a vanished sound file
};

// The window created at program start; nullptr before and after it.
extern TfrmOptions1* frmOptions1;

// Texts of the window.
inline const QString NoWavSelectedText = QStringLiteral("No WAV file selected!");
inline const QString NoInstrFlashText =
    QStringLiteral("Flash File for Quilant was not found, flashing can't be enabled!");
inline const QString NoPrinterText = QStringLiteral(
    "There is no defined default printer.  All print options will be disabled until a default printer is "
    "installed.");
