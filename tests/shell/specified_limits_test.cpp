// Every specified time-out, pause, poll count and retry limit of the device
// links, the ping, the settings and the worker, pinned to its literal value.
// Tests elsewhere shorten these through their names; this table makes sure
// the names still hold the specified numbers.

#include "links/DockEnumerator.h"
#include "links/DockProtocol.h"
#include "links/Icmp.h"
#include "links/NorvaleDock.h"
#include "links/OtherDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/QuilantLogRecords.h"
#include "links/USB.h"
#include "shell/EmailSetup.h"
#include "shell/GlobalOptions.h"

#include <gtest/gtest.h>

namespace {

// One row of the limits table: a label that gtest prints when the row fails, the value read
// through its name in code, and the literal it must equal. Both values are widened to long long,
// so millisecond counts, poll and retry counts and settings fields can share one column.
struct Pinned {
    const char* What;
    long long InCode;
    long long Specified;
};

}  // namespace

// Each row is checked against the literal written beside it. Tests elsewhere may shorten these
// limits through their names, so a changed number shows up here rather than as a silently
// different run time.
TEST(SpecifiedNumbers, EachNamedTimeOutPollCountAndRetryLimitHoldsItsLiteralValue)
{
    // Default-constructed and const, so the settings rows read only the constructor defaults and
    // not any loaded or changed settings.
    const TGlobalOptions options;
    // Some rows hold counts rather than times even though they read DefaultMs, such as the USB
    // disconnect wait counted in polls. Composite pauses follow their labels: for example, 101 x
    // 10 ms gives 1010 and 21 x 100 ms gives 2100.
    const Pinned table[] = {
        // USB device and pipes
        {"USB connect settle, ms", USBConnectSettle.DefaultMs, 500},
        {"USB disconnect wait, polls", USBDisconnectWait.DefaultMs, 65535},
        // Dock command protocol
        {"dock command time-out, ms", dockdelays::CommandTimeOut.DefaultMs, 10000},
        {"dock connect/close wait pause, ms", dockdelays::EnablePause.DefaultMs, 50},
        {"pause after a user-data piece, ms", dockdelays::UserDataPiecePause.DefaultMs, 100},
        {"dock socket flush time-out, ms", dockdelays::SocketFlushTimeOut.DefaultMs, 60000},
        // Dock test records
        {"command time-out added for the stored records, ms", TNorvaleDock::DownloadExtraTime.DefaultMs, 35000},
        // Dock kernel and firmware upload
        {"kernel output poll pause, ms", TNorvaleDock::KernelPollPause.DefaultMs, 10},
        {"kernel settle pause (101 x 10 ms), ms", TNorvaleDock::KernelSettlePause.DefaultMs, 1010},
        {"pause after PGR (11 x 100 ms), ms", TNorvaleDock::KernelProgramPause.DefaultMs, 1100},
        {"pause before LKR again, ms", TNorvaleDock::KernelRetryPause.DefaultMs, 100},
        {"LKR sends at most", TNorvaleDock::KernelSends, 6},
        {"kernel tail output poll pause, ms", TNorvaleDock::KernelTailPollPause.DefaultMs, 100},
        {"kernel tail pause (21 x 100 ms), ms", TNorvaleDock::KernelTailPause.DefaultMs, 2100},
        {"pause before ERS, ms", TNorvaleDock::FlashErasePause.DefaultMs, 1000},
        {"flash poll pause, ms", TNorvaleDock::FlashPollPause.DefaultMs, 100},
        {"flash output standing still, checks", TNorvaleDock::FlashStandStillChecks, 200},
        {"flash acknowledgement checks", TNorvaleDock::FlashAckChecks, 200},
        {"flash acknowledgements expected", TNorvaleDock::FlashAcksExpected, 1024},
        {"command time-out added for RST, ms", TNorvaleDock::ResetExtraTime.DefaultMs, 20000},
        // Other dock kinds
        {"other docks: connect wait pause, ms", otherdocks::EnablePause.DefaultMs, 100},
        {"other docks: connect wait, polls", otherdocks::EnablePolls, 50},
        // Network dock discovery
        {"discovery listening window, ms", DockEnumerationWindow.DefaultMs, 10000},
        // Instrument link
        {"link start-up step after creation, ms", pelkolink::StartUpDelay.DefaultMs, 100},
        {"pumps after enabling a dock", pelkolink::DockSettlePumps, 1001},
        {"slave-mode requests to a busy dock", pelkolink::MaxSlaveModeAttempts, 20},
        // Instrument command set and log download
        {"ENQ time-out, ms", quilant::EnqTimeOut.DefaultMs, 7000},
        {"STB time-out, ms", quilant::StbTimeOut.DefaultMs, 5000},
        {"log request repeats", quilantlog::MaxRetries, 5},
        // ICMP ping
        {"echo time-out, ms", IcmpDefaultTimeout, 4000},
        {"echo data size", IcmpDefaultSize, 56},
        {"echo time to live", IcmpDefaultTTL, 64},
        {"echo IP flags", IcmpDefaultFlags, 0},
        // Settings
        {"DockTimeout default, s", options.DockTimeout, 3},
        {"QuilantCommandTimeout default, s", options.QuilantCommandTimeout, 30},
        {"CalDueReminderInterval default, days", options.CalDueReminderInterval, 30},
        {"NetworkVerifyInterval default, minutes", options.NetworkVerifyInterval, 10},
        {"ListeningModeInterval default", options.ListeningModeInterval, 10},
        {"ListeningModeUnits default (minutes)", options.ListeningModeUnits, 1},
        {"QCPurgeTime default, s", options.QCPurgeTime, 90},
        {"QCGasTime default, s", options.QCGasTime, 60},
        {"QCO2PurgeTime default, s", options.QCO2PurgeTime, 90},
        {"QCO2GasTime default, s", options.QCO2GasTime, 60},
        // E-mail setup window
        {"test e-mail retry notice after a failure report, ms", TfrmEmailSetup::RetryNoticeDelay.DefaultMs, 10000},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets every wrong row be reported in one run. Streaming the
    // label into the message names the failing row, since the numbers alone would not.
    for (const Pinned& p : table)
        EXPECT_EQ(p.InCode, p.Specified) << p.What;
}
