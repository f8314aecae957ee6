#pragma once
// TDockConfigPage: the dock tab of a frame. It shows the dock's configuration
// record (TNorvaleDock::Config, as last read with "REE") and the calibration
// gas setups of the gas setup file, lets an authorised user edit them and
// writes the record back with "WEE"; it keeps the change markers of the
// frame (ConfigChanged and the status bar).
//
// The page has two states. Editing, entered by every display: the groups
// enabled by run mode, "Set Config" enabled, "Change Config" disabled.
// Viewing, entered by a successful write: the groups and "Set Config"
// disabled, "Change Config" enabled.
//
// GUI thread only. Dock commands wait for their replies in the event loop;
// the frame's DockIdle is 0 meanwhile so that the main window's shutdown
// waits. Filling the controls runs their change handlers, as a user's edit
// would; the display guards against the nested displays they start
// (ShowingConfig) and clears the change mark they leave at its end.
//
// DockConfigPage.cpp: ShowDockConfiguration, cboDockGasTypeChange and the
// change markers. DockConfigEditing.cpp: Change Config, Set Config, the
// write-back and the handlers of the page's controls.

#include "dockframe/CalGasRanges.h"
#include "dockframe/DockConfigValues.h"
#include "dockframe/FrameSeams.h"
#include "links/DockConfigRecord.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QColor;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QWidget;
class TfraDockInfo;

inline const QString GasSetupIniName = QStringLiteral("NorvaleGasSetup.ini");

class TDockConfigPage : public TDockConfigSeam {
public:
    explicit TDockConfigPage(TfraDockInfo& Frame);
    ~TDockConfigPage() override;

    // --- the seam -------------------------------------------------------------------
    // Fills every control of the page from the record; also fills in the O2
    // slot's missing bump duration and T63 from the gas setup file and then
    // writes the record to the dock.
    void ShowDockConfiguration() override;
    // The record was written to the dock: ConfigChanged 0, the normal status bar.
    void DockConfigUpdated() override;
    // A control was edited (only while the frame's DockActive is set):
    // ConfigChanged 1, the status bar red.
    void DockConfigChanged() override;

    // --- commands and handlers ----------------------------------------------------
    // Applies the gas setup selected in cboDockGasType to the record's six
    // calibration slots and its setup name.
    void cboDockGasTypeChange();
    // "&Change Config": reads the record from the dock and shows it.
    void cbGetConfigClick();
    // "&Set Config": asks for a login by run mode, then UpdateDockConfig.
    void cbSetConfigClick();
    // Copies the controls into the record and writes it to the dock.
    bool UpdateDockConfig();
    // "Advanced" of the access PIN group: shows the group after a login, hides it.
    void cmd_AdvancedClick();
    void cboDockTypeSelect();
    void SupportedGasClick(int GasCode);
    void chkCheckPINClick();
    void chkUseDockCalIntervalClick();
    void cboDockCalIntervalChange();
    void chkCheckInstrRemovedClick();
    void pbsDockGasContChange(int Slot);  // slots 1-4
    void tbrBumpDurChange(int Slot);

    // --- state ----------------------------------------------------------------------
    bool ShowingConfig() const { return FShowingConfig; }
    // Lower and upper concentration limit of slot 1-4 as last shown (device units).
    std::pair<int, int> GasLimits(int Slot) const;
    // The record held in memory has changes the dock has not taken: it
    // differs from what last went over the wire, or the last write of it
    // failed (and nothing was exchanged since).
    bool RecordUnsent() const;

    // --- outside services (tests replace them) ----------------------------------------
    // Shows the security login window modally; the verdict is left in the
    // globals LoginResult and AccessLevel. By default the program's login window.
    std::function<void()> ShowSecurityLogin;
    // Automatic span limits of a gas for an instrument type; both 0 when
    // unknown. By default from the database: the row that every frame of the
    // program shares, read once (SharedCalGasRangeRow).
    std::function<void(int InstrumentType, const QString& GasName, int& Minimum, int& Maximum)> CalGasRanges;
    // The gas setup file; by default NorvaleGasSetup.ini in the program's folder.
    QString GasSetupFileName;

private:
    // The hourglass while the page works.
    class TBusyCursor {
    public:
        TBusyCursor();
        ~TBusyCursor();
        TBusyCursor(const TBusyCursor&) = delete;
        TBusyCursor& operator=(const TBusyCursor&) = delete;
    };
    static void SetTextColour(QWidget* Widget, const QColor& Colour);

    struct TSlot {
        QLabel* Label;
        QDoubleSpinBox* Spin;
        QSlider* Slider;
        QLabel* SliderLabel;
    };
    TSlot Slot(int Index) const;  // 0-3
    QCheckBox* GasBox(int GasCode) const;
    void Connect();

    // Display steps.
    void FillGasSetupList();
    void FillIdentity();
    void ResetSlots();
    bool FillSlots();  // true when the O2 slot was filled in from the file
    void FillSettings();
    void FillBattery();
    void EnableByRunMode();
    // Remembers which controls could not show their stored value.
    void NoteShownValues();
    QVariant ShownValue(dockpage::TShownControl Control) const;

    // Change markers.
    void ShowChanged();
    void ShowUpdated();
    void NoteWriteFailed();
    void SetGroupsEnabled(bool Enabled);

    TfraDockInfo& Frame;
    QObject FContext;  // owner of the connections to the page's controls
    bool FShowingConfig = false;
    std::array<std::pair<int, int>, 4> FLimits{};
    // A write of the record failed; valid while the wire image is still the
    // one it left behind.
    bool FWriteFailed = false;
    std::array<uint8_t, dockconfig::WireImageSize> FFailedImage{};
    dockpage::TShownSet FCannotShow;
    std::array<QVariant, size_t(dockpage::TShownControl::Count)> FShown;
};
