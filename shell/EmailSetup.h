#pragma once
// The "Email Setup" window: shows one dock's e-mail settings from its
// configuration record, read-only, and lets the user ask a network dock for a
// test e-mail ("TEM") and watch the dock's delivery reports ("EVTD"). A dock
// frame opens it modally for its dock (ShowFor). Created once at program
// start (the global frmEmailSetup names it). Layout: resources/EmailSetup.ui.
//
// What the frame binds: nothing. ShowFor points the dock's OnEmailDelivered
// at this window while the window is shown and afterwards gives the dock back
// the handler it had before (the frame's own, which logs later reports in the
// frame's memo). A frame that shows the window some other way binds
// NorvaleDock1EmailDelivered itself for that time.
//
// The retry notice timer stops when the window closes, and every showing
// starts with an empty test line, so no notice of an earlier showing appears
// in a later one.

#include "links/NorvaleDock.h"
#include "platform/Delays.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;
namespace Ui {
class TfrmEmailSetup;
}

class TfrmEmailSetup : public QDialog {
public:
    // Time from a failure report to the retry notice.
    static constexpr platform::NamedDelay RetryNoticeDelay{"EmailSetup.RetryNoticeDelay", 10000};

    explicit TfrmEmailSetup(QWidget* Parent = nullptr);
    ~TfrmEmailSetup() override;

    // The dock shown; nullptr: nothing to show.
    TNorvaleDock* TargetDock() const { return FTargetDock; }
    void SetTargetDock(TNorvaleDock* Dock) { FTargetDock = Dock; }
    // Sets the target dock, routes its delivery reports here, shows the
    // window modally and then restores the dock's previous handler; the
    // dialog's result.
    int ShowFor(TNorvaleDock* Dock);

    // The dock's delivery report of a test e-mail.
    void NorvaleDock1EmailDelivered(QObject* Sender, bool Sucessul);

    // The window's handlers; the buttons and the timer call them.
    void cmd_OKClick();
    void cmd_TestEmailClick();
    void tmr_EmailTestingTimer();
    QTimer* tmr_EmailTesting() const { return FRetryTimer; }

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void FormActivate();
    void SetTestLine(const QString& Text, const QColor& Colour);

    std::unique_ptr<Ui::TfrmEmailSetup> ui;
    QPointer<TNorvaleDock> FTargetDock;
    QTimer* FRetryTimer;
};

// The window created at program start; nullptr before and after it.
extern TfrmEmailSetup* frmEmailSetup;

// Texts of the window.
inline const QString EmailNoDockText = QStringLiteral("Could not read Email Setup");
inline const QString EmailInfoText = QStringLiteral(
    "The options for emailing are configured by the Setup>Options menu item in Database Manager.\r\n\r\n"
    "The dock must be connected by ethernet to send email.");
inline const QString EmailSendingText = QStringLiteral("Sending Test Email, Please Wait.....");
inline const QString EmailSentText = QStringLiteral("Sent at %1");
inline const QString EmailFailedText = QStringLiteral("Email FAILED at %1  (Retrying)");
inline const QString EmailResendingText = QStringLiteral("Resending Test Email, Please Wait (%1).....");
// The dock did not take the test request ("NAK" or no answer).
inline const QString EmailRefusedText = QStringLiteral("Test Email request FAILED at %1  (Dock did not accept it)");
