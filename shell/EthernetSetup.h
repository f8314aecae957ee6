#pragma once
// The "Ethernet Setup" window: edits the network part of one dock's
// configuration record in place (IP address, subnet mask, gateway, MAC
// address, DHCP use and DHCP request delay). A dock frame opens it modally
// for its dock (ShowFor). The window changes only the record held by the dock
// component; the record reaches the dock when the frame writes the
// configuration ("WEE"), and the dock uses it after a power cycle. Created
// once at program start (the global frmEthernetSetup names it). Layout:
// resources/EthernetSetup.ui.
//
// Nothing reaches the record before OK, and OK copies either every field or,
// when an edit does not hold a byte, none. Without a target dock the window
// changes nothing.
//
// What the frame binds: nothing; it calls ShowFor with its dock component.

#include "links/NorvaleDock.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QLineEdit;
namespace Ui {
class TfrmEthernetSetup;
}

class TfrmEthernetSetup : public QDialog {
public:
    // Delay in seconds of each entry of the DHCP delay list.
    static constexpr std::array<uint8_t, 22> DhcpDelays{0,  5,  10, 15, 20, 25, 30, 35, 40,  45,  50,
                                                        55, 60, 65, 70, 75, 80, 85, 90, 100, 110, 120};
    // Entry chosen by "Set Defaults..." (60 s).
    static constexpr int DefaultDelayIndex = 12;

    explicit TfrmEthernetSetup(QWidget* Parent = nullptr);
    ~TfrmEthernetSetup() override;

    // The dock whose record is edited; nullptr: nothing to edit.
    TNorvaleDock* TargetDock() const { return FTargetDock; }
    void SetTargetDock(TNorvaleDock* Dock) { FTargetDock = Dock; }
    // Sets the target dock and shows the window modally; the dialog's result.
    int ShowFor(TNorvaleDock* Dock);

    // The byte an edit's text stands for: a whole number 0 to 255 in decimal
    // digits (blanks around it allowed); nullopt otherwise.
    static std::optional<uint8_t> OctetOf(const QString& Text);
    // The list entry of a delay; -1 for a delay that is not in the list.
    static int DelayIndexOf(uint8_t Seconds);
    // The three bytes of the shop-mode MAC prefix: the registry value
    // ShopMACPrefix under Software\Halvorn\Norvale, three hexadecimal bytes
    // separated by "-" or ":"; the default 02-00-00 when it is missing or
    // not of that form.
    static std::array<uint8_t, 3> ShopMacPrefix();

    // The window's handlers; the buttons call them, and leaving an edit runs
    // ValidateEthernetAddress on it.
    void cmd_SetDefaultsClick();
    void cmd_OKClick();
    void cmd_CancelClick();
    // False (after the beep and the message, with the focus back on Edit)
    // when Edit does not hold a byte.
    bool ValidateEthernetAddress(QLineEdit* Edit);

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormShow();
    void FormActivate();
    // The eighteen edits in the order OK copies them: MAC 0-5, IP 0-3,
    // subnet mask 0-3, gateway 0-3.
    std::array<QLineEdit*, 18> Edits() const;
    static bool IsShopMode();

    std::unique_ptr<Ui::TfrmEthernetSetup> ui;
    QPointer<TNorvaleDock> FTargetDock;
    bool FValidating = false;
};

// The window created at program start; nullptr before and after it.
extern TfrmEthernetSetup* frmEthernetSetup;

// Texts of the window.
inline const QString EthernetNoDockText = QStringLiteral("Could not read Ethernet Address Setup");
inline const QString EthernetInvalidOctetText = QStringLiteral("The address is invalid!  The valid range is 0 to 255");
inline const QString EthernetDefaultsText = QStringLiteral(
    "This assigns some common default address for testing the Ethernet connection.  These address should be "
    "changed to function within your network.\r\n\r\nUnique addresses must be assign to each Quilant Norvale Dock  "
    "or communications problems will result.  Please consult your IT Professional for guidance.");
inline const QString EthernetSaveQuestion = QStringLiteral(
    "WARNING: Changing the Ethernet Setup could cause problems with computer network especially if IP Addresses "
    "are duplicated!\r\n\r\nAre you sure you want to save the changes?");
inline const QString EthernetNotNumericText = QStringLiteral("One of the values is not numeric or is greater than 255");
inline const QString EthernetClosingNote = QStringLiteral(
    "Changes in Ethernet Setup will not take effect unless the configuration is uploaded and dock power is "
    "disconnected.");
