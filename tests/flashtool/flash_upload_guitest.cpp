// The flash upload window's state machine against the simulator: a network
// dock on a loopback address of its own, a USB dock on the simulated bus
// (the USB device hands its pipe data over by Synchronize), and the infrared
// driver's IrCOMM port on a pseudo-terminal; behind each the simulated
// instrument with its firmware upload.

#include "FlashRig.h"

#include "links/SerialPortSettings.h"
#include "links/SimDockFixture.h"
#include "sim/SimFdChannel.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "sim/SimUsbDock.h"
#include "support/PtyPair.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

using flash_testing::FlashWindowTest;
using sim::SimInstrumentFirmware;
using testing_support::Recorder;
namespace texts = flashtexts;

namespace {

// A dock LCD line as the dock keeps it: 16 characters.
QByteArray Lcd(const QString& Text) { return Text.toLatin1().leftJustified(16, ' ', true); }

// Drives the flash upload window end to end against a simulated dock or infrared port with a
// simulated instrument behind it, and checks the window's messages and labels, the dock's LCD
// lines and command log, and the firmware image the instrument ends up holding. Each fixture sets
// up only the simulated side in BeforeWindow and touches Form in AfterWindow. Tests queue the
// recorder's file choices and Yes/No answers before pressing Start, because the window takes them
// in the order it asks. Parameterised suites reuse the network fixture for refusals, file checks
// and cut-off uploads, and AtPage lets a test act in the middle of an upload.
class FlashThroughNetworkDock : public FlashWindowTest {
protected:
    void BeforeWindow() override
    {
        // StartOnFreeLoopback returns a null address when no loopback address could be bound; the
        // assertion stops setup there rather than leaving the window pointed at nothing.
        Address = dock_testing::StartOnFreeLoopback(Net);
        ASSERT_FALSE(Address.isNull()) << "no free loopback address";
        // Requests on the dock path are unframed, while the infrared fixture keeps the endpoint's
        // framing, as its first debug line shows.
        Instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        // This only attaches the instrument: the dock reports it once a test calls
        // InstrumentArrives, which StartAndInsert does after Start.
        Dock().AttachInstrument(&Instrument.Endpoint());
    }

    void AfterWindow() override
    {
        // No USB dock on the bus: the dock is reached over the network.
        Form->chkUseRadadad->setChecked(true);
        // The window connects to whatever IpAddr holds when Start is pressed;
        // AnotherDockAddressIsReachedOnTheNextStart relies on this by changing it between starts.
        Form->IpAddr->setText(Address.toString());
        // The simulated bus has no USB dock, so creating the window shows exactly this one
        // message; clearing the recorder lets every test count its messages from zero.
        ASSERT_EQ(Recorder().Messages(), QStringList{texts::NoUsbDocks});
        Recorder().Clear();
    }

    sim::SimNorvaleDock& Dock() { return Net.Dock(); }

    // Start; the dock is in slave mode when Start returns; the instrument is
    // placed in the dock.
    void StartAndInsert()
    {
        PressStart();
        // SLV in the dock's command log is the evidence that the dock went into slave mode.
        ASSERT_TRUE(Dock().CommandNames().contains("SLV"));
        ASSERT_EQ(Form->lblStatus->text(), texts::StatusConnecting);
        // The instrument is reported only now, so the handshake runs against a dock already in
        // slave mode.
        Dock().InstrumentArrives();
    }

    // Runs Do from the event loop once the instrument has received page
    // Page. Through a dock the upload runs nested inside the first page's
    // send, so a test acts on it from there, as a user's click would be
    // handled there.
    void AtPage(int Page, std::function<void()> Do)
    {
        // With &Instrument as the connection's context, the handler is dropped along with the
        // instrument; the lambda is mutable so that done can remember it has already fired.
        QObject::connect(&Instrument.Endpoint(), &sim::SimInstrumentEndpoint::RequestReceived, &Instrument,
                         [Page, Do = std::move(Do), done = false](const QByteArray& Msg) mutable {
                             // The page number is bytes 3 and 4 of a WEP request, high byte first:
                             // bytes 0x00 0xC8 give 200. Shorter requests and other commands are
                             // ignored.
                             if (done || !Msg.startsWith("WEP") || Msg.size() < 5 ||
                                 (uint8_t(Msg[3]) << 8 | uint8_t(Msg[4])) != Page)
                                 return;
                             // done is set before scheduling, so a repeated request for the same
                             // page cannot queue Do twice.
                             done = true;
                             // singleShot(0) runs Do after the request handler returns, from the
                             // event loop that the nested upload is spinning.
                             QTimer::singleShot(0, Do);
                         });
    }

    QList<QByteArray> RequestsStarting(const QByteArray& Prefix) const { return Instrument.Endpoint().RequestsStarting(Prefix); }

    // Owns the simulated dock that Dock() returns.
    sim::SimNetworkDock Net;
    sim::SimQuilant Instrument;
    QHostAddress Address;
};

// --- the refusals -------------------------------------------------------------------------

struct RefusalCase {
    const char* Name;
    int Type;
    QByteArray Firmware;
    char Variant;
    bool Refused;
    // Checked only when Refused is true; otherwise the only messages are the place-in-dock prompt
    // and the closed connection.
    QString Warning;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const RefusalCase& C, std::ostream* Out) { *Out << C.Name; }

class FlashRefusals : public FlashThroughNetworkDock, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FlashRefusals, RefusedInstrumentsGoOfflineOthersReachTheFileChoice)
{
    const RefusalCase& c = GetParam();
    Instrument.SetKind(c.Type, c.Firmware, c.Variant);
    // A refused instrument never reaches the file choice, so this Cancel stays queued and
    // FilePrompts stays 0.
    Recorder().QueueFile(std::nullopt);  // an instrument that is not refused: Cancel at the file choice
    StartAndInsert();
    // Refused or cancelled, both paths end with the closed-connection message.
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));

    QStringList expected{texts::PlaceInDock};
    // The refusal text falls between the two fixed messages.
    if (c.Refused)
        expected << c.Warning;
    expected << texts::ConnectionClosed;
    EXPECT_EQ(Recorder().Messages(), expected);
    EXPECT_EQ(Recorder().FilePrompts(), c.Refused ? 0 : 1);
    EXPECT_FALSE(Form->FileAccepted());
    // Offline ("STB") and the dock asks for the instrument's removal.
    EXPECT_TRUE(Instrument.StandBy());
    // No page was written in either case.
    EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
    EXPECT_EQ(Dock().Lcd[0], Lcd(" Please Remove  "));
    EXPECT_EQ(Dock().Lcd[1], Lcd("   Instrument   "));
    // The lower two LCD lines go back to the insert prompt for the next instrument.
    EXPECT_EQ(Dock().Lcd[2], Lcd("Insert Instr"));
    EXPECT_EQ(Dock().Lcd[3], Lcd("   To Flash   "));
    // The labels are back at their idle texts, and Stop can no longer be pressed.
    EXPECT_EQ(Form->lblStatus->text(), "Waiting");
    EXPECT_EQ(Form->lblInstrType->text(), "Type:");
    EXPECT_FALSE(Form->cbStop->isEnabled());
}

// The firmware version is written into the refusal, so this text matches firmware 0.3 only.
const QString OldFirmware03 = QStringLiteral(
    "The current Flash version (0.3) does not support Flash Upload via Infrared! Please contact Kestrane "
    "Radizivurizoruv.");

// The generator names each instance after Name; gtest allows only letters, digits and underscores
// there, which is why the names are run together.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashRefusals,
    ::testing::Values(RefusalCase{"DisposableOlderP", 10, "7.6", 'P', false, {}},
                      RefusalCase{"DisposableOlderA", 10, "7.6", 'A', true, texts::FerrindRefused},
                      RefusalCase{"DisposableGXD", 10, "9.5", 'D', false, {}},
                      RefusalCase{"DisposableGXS", 10, "9.5", 'S', true, texts::FerrindRefused},
                      RefusalCase{"Firmware03", 9, "0.3", 'A', true, OldFirmware03},
                      RefusalCase{"Firmware0", 9, "0", 'A', false, {}},
                      RefusalCase{"FirmwareNotANumber", 9, "x1", 'A', false, {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& I) { return std::string(I.param.Name); });

// --- the file choice ----------------------------------------------------------------------

struct FileCase {
    const char* Name;
    int Type;
    QByteArray Firmware;
    char Variant;
    QStringList Files;        // chosen in turn, then Cancel
    std::vector<bool> Answers;  // Yes/No answers in turn
    QStringList Errors;       // shown besides the start and end texts
    QStringList Questions;
    // True when a file is accepted in the end; the test then stops that upload at page 2.
    bool Uploads;
    QString NewFlash;         // lblNewFlash of an accepted file
};

void PrintTo(const FileCase& C, std::ostream* Out) { *Out << C.Name; }

class FlashFileChoice : public FlashThroughNetworkDock, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FlashFileChoice, FilesAreCheckedAgainstTheInstrument)
{
    const FileCase& c = GetParam();
    Instrument.SetKind(c.Type, c.Firmware, c.Variant);
    for (const QString& f : c.Files)
        Recorder().QueueFile(FilePath(f));
    // This closing Cancel ends the choice when every file is turned down; after an accepted file
    // it is never asked for.
    Recorder().QueueFile(std::nullopt);
    for (bool a : c.Answers)
        Recorder().QueueYesNo(a);
    StartAndInsert();

    if (c.Uploads) {
        bool seen = false;
        // Page 2 is early enough that the labels set when the file was accepted are still on show.
        AtPage(2, [&] {
            seen = true;
            EXPECT_TRUE(Form->FileAccepted());
            EXPECT_EQ(Form->lblNewFlash->text(), c.NewFlash);
            EXPECT_EQ(Form->lblFlashFileDate->text(), "(2012-01-02 03:04:05)");
            EXPECT_EQ(Form->lblStatus->text(), texts::StatusUploading);
            // No further file prompt follows the accepted file.
            EXPECT_EQ(Recorder().FilePrompts(), c.Files.size());
            Form->cbStop->click();  // ends the upload
        });
        ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
        EXPECT_TRUE(seen);
        // Fewer than 10 pages shows that Stop ended the upload soon after page 2.
        EXPECT_LT(Instrument.Firmware().PagesTaken(), 10);
    } else {
        ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
        EXPECT_FALSE(Form->FileAccepted());
        // Every queued file was offered, and so was the closing Cancel.
        EXPECT_EQ(Recorder().FilePrompts(), c.Files.size() + 1);
        EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
    }
    // Only error boxes fall between the two fixed messages; questions are recorded separately.
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::PlaceInDock} + c.Errors + QStringList{texts::ConnectionClosed});
    EXPECT_EQ(Recorder().Questions(), c.Questions);
    EXPECT_EQ(Recorder().PendingAnswers(), c.Uploads ? 1 : 0);  // an upload leaves the Cancel unused
    // Each expected error must have been shown with the Error kind.
    for (const auto& e : Recorder().Entries()) {
        if (c.Errors.contains(e.Text)) {
            EXPECT_EQ(e.Kind, platform::MsgKind::Error);
        }
    }
}

const QString TypeDiffersA =
    QStringLiteral("The flash file type that you are loading \"A\" is different then the instrument type!\rProceed anyway?");
// Asked only when the chosen file's version is below the instrument's.
const QString OlderQuestion =
    QStringLiteral("The flash version you are loading is older then the existing one!\rProceed anyway?");

// An older-format file is invalid for a GX instrument, a GX file is invalid for an older one, and
// short.bin is invalid for both. A variant mismatch is asked about before the upgrade question,
// the older-version question comes after it, and a No at any question returns to the file choice.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashFileChoice,
    ::testing::Values(
        FileCase{"CancelAtOnce", 9, "9.5", 'S', {}, {}, {}, {}, false, {}},
        FileCase{"NotValidQuilantGX", 9, "9.5", 'S', {"older615.bin"}, {}, {texts::NotValidQuilantGX}, {}, false, {}},
        FileCase{"NotValidFerrindGX", 10, "9.5", 'D', {"short.bin"}, {}, {texts::NotValidFerrindGX}, {}, false, {}},
        FileCase{"NotValidQuilant", 9, "6.10", 'A', {"gx96S.bin"}, {}, {texts::NotValidQuilant}, {}, false, {}},
        FileCase{"NotValidFerrindKJ", 10, "7.6", 'P', {"short.bin"}, {}, {texts::NotValidFerrind}, {}, false, {}},
        FileCase{"TypeDiffersDeclined", 9, "9.5", 'S', {"gx96A.bin"}, {false}, {}, {TypeDiffersA}, false, {}},
        FileCase{"UpgradeDeclined", 9, "9.5", 'S', {"gx96A.bin"}, {true, false}, {},
                 {TypeDiffersA, "Upgrade To Version 9.6"}, false, {}},
        FileCase{"OlderDeclined", 9, "9.6", 'S', {"gx95S.bin"}, {true, false}, {},
                 {"Upgrade To Version 9.5", OlderQuestion}, false, {}},
        FileCase{"InvalidThenOlderAccepted", 9, "9.6", 'S', {"short.bin", "gx95S.bin"}, {true, true},
                 {texts::NotValidQuilantGX}, {"Upgrade To Version 9.5", OlderQuestion}, true, "Upgrading to: 9.5 S"},
        FileCase{"DeclinedThenAccepted", 9, "9.5", 'S', {"gx96A.bin", "gx96S.bin"}, {false, true}, {},
                 {TypeDiffersA, "Upgrade To Version 9.6"}, true, "Upgrading to: 9.6 S"},
        FileCase{"DisposableGXTakesD", 10, "9.5", 'D', {"gx96D.bin"}, {true}, {}, {"Upgrade To Version 9.6"}, true,
                 "Upgrading to: 9.6 D"}),
    [](const ::testing::TestParamInfo<FileCase>& I) { return std::string(I.param.Name); });

// --- whole uploads and their faults -----------------------------------------------------------

TEST_F(FlashThroughNetworkDock, GXUploadCompletesAndTheReconnectedInstrumentIsCurrent)
{
    // Holds flashtool::ClockTick at 40 within this scope; ElapsedSeconds is checked at the end.
    platform::ScopedDelay clock{flashtool::ClockTick, 40};
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    // A snapshot of the idle window; a second one is taken in the middle of the upload.
    SnapWindow(QStringLiteral("idle"));
    bool seen = false;
    // Page 200 of 391 is in the middle of the image, where every label and the dock are in their
    // uploading state.
    AtPage(200, [&] {
        seen = true;
        // Page 200 has arrived: 199 were acknowledged, page 200 is reported.
        EXPECT_EQ(Form->gauProgress->value(), 51);  // 200 x 126 / 49154 x 99 = 50.75
        EXPECT_EQ(Form->lblFlashAdr->text(), "Address: 07370");  // 0x1100 + 25200
        EXPECT_EQ(Form->lblPageNum->text(), "Sending PAGE 196");  // 25200 div 128
        EXPECT_EQ(Form->lblStatus->text(), "Uploading Flash to Intrument");
        EXPECT_EQ(Form->lblInstrType->text(), "Type: Quilant");
        EXPECT_EQ(Form->lblInstFlashVer->text(), "Flash Version: 9.5 S");
        EXPECT_EQ(Form->lblNewFlash->text(), "Upgrading to: 9.6 S");
        EXPECT_EQ(Form->lblFlashFileDate->text(), "(2012-01-02 03:04:05)");
        EXPECT_TRUE(Form->cbStop->isEnabled());
        EXPECT_FALSE(Form->cbStart->isEnabled());
        EXPECT_FALSE(Form->chkUseRadadad->isEnabled());
        EXPECT_TRUE(Form->Uploading());
        // tmrDockLCDUpd is the timer that drives the upload clock.
        EXPECT_TRUE(Form->tmrDockLCDUpd->isActive());
        EXPECT_EQ(Dock().Lcd[2], Lcd("Loading Instr "));
        EXPECT_EQ(Dock().Lcd[3], Lcd("FLASH  "));
        EXPECT_EQ(Dock().PumpSpeed, 0);  // switched off when the instrument came online
        EXPECT_TRUE(Dock().CommandNames().contains("PSS"));
        SnapWindow(QStringLiteral("uploading"));
    });
    StartAndInsert();

    // Allows up to 60 s for all 391 pages.
    ASSERT_TRUE(WaitMessage(texts::CompletedGX, 60000));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Form->tmrDockLCDUpd->isActive());  // the clock stops with the upload
    EXPECT_TRUE(Instrument.Firmware().Programmed());
    // 49154 bytes in 126-byte steps: 390 × 126 = 49140 leaves 14 bytes over, so 391 pages.
    EXPECT_EQ(Instrument.Firmware().PagesTaken(), 391);
    // Compared only over the file's length; the image itself may be longer.
    EXPECT_EQ(Instrument.Firmware().Image().left(49154), flash_testing::GXFlashFile(960, 'S'));
    // The stored loader followed by 32 zero bytes.
    EXPECT_EQ(Instrument.Firmware().Loader(), Loader + QByteArray(32, '\0'));
    // The erase warning is the only OK/Cancel question, and it is asked once.
    EXPECT_EQ(Recorder().OkCancelQuestions(), QStringList{texts::EraseWarning});
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, texts::CompletedGX}));
    EXPECT_EQ(Recorder().Questions(), QStringList{"Upgrade To Version 9.6"});
    EXPECT_EQ(Dock().Lcd[0], Lcd(" FLASH Upload   "));
    EXPECT_EQ(Dock().Lcd[1], Lcd("   Completed    "));
    EXPECT_EQ(Dock().CommandNames().count("DSC"), 1);  // the link is let go once
    EXPECT_FALSE(Form->Uploading());
    // UploadCompleted is already reset once the window is idle, while FileAccepted and the
    // accepted version are kept for the reconnection below.
    EXPECT_FALSE(Form->UploadCompleted());
    EXPECT_TRUE(Form->FileAccepted());
    EXPECT_DOUBLE_EQ(Form->AcceptedFileVersion(), 9.6);
    EXPECT_EQ(Form->gauProgress->value(), 0);
    // The gauge and labels are back at idle.
    EXPECT_EQ(Form->lblStatus->text(), "Waiting");
    EXPECT_EQ(Form->lblNewFlash->text(), "Upgrading to:");
    EXPECT_GE(Form->ElapsedSeconds(), 1);

    // The instrument restarts with the new firmware and the dock reports it
    // again: already current, taken offline without a word.
    Recorder().Clear();
    // 9.6 equals AcceptedFileVersion, so the window treats this instrument as already current.
    Instrument.SetKind(9, "9.6", 'S');
    Dock().InstrumentArrives();
    ASSERT_TRUE(WaitFor([&] { return Instrument.StandBy(); }));
    // Being idle is not enough here: the link must also have been let go.
    ASSERT_TRUE(WaitFor([&] { return Idle() && !Form->PelkoLink1->Connected(); }));
    // A short pump lets any late message or request show up before the checks.
    platform::PumpFor(30);
    EXPECT_TRUE(Recorder().Entries().empty());
    // No message, no page sent, and AlreadyCurrent is false again.
    EXPECT_FALSE(Form->AlreadyCurrent());
    EXPECT_EQ(Dock().Lcd[0], Lcd(" Please Remove  "));
    EXPECT_EQ(Dock().Lcd[1], Lcd("   Instrument   "));
    EXPECT_EQ(Instrument.Firmware().PagesTaken(), 391);

    // Another version comes back: the file choice starts again.
    Recorder().QueueFile(std::nullopt);
    // 9.5 no longer matches the accepted 9.6, so the window asks for a file again.
    Instrument.SetKind(9, "9.5", 'S');
    Dock().InstrumentArrives();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    EXPECT_EQ(Recorder().FilePrompts(), 1);
    EXPECT_FALSE(Form->FileAccepted());
}

TEST_F(FlashThroughNetworkDock, RefusedPageFailsTheProgramCommandAndAborts)
{
    Instrument.SetKind(9, "9.5", 'S');
    // The firmware gets one page acknowledgement wrong; the window must show the send error and
    // abort rather than carry on.
    Instrument.Firmware().ArmFault(SimInstrumentFirmware::Fault::WrongPageAck, 7);
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::UnexpectedDisconnect));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, "Error sending Flash", texts::ProgramCommandFailed,
                                                  texts::UnexpectedDisconnect}));
    // Nothing is sent after the refused page: eight pages in all, and no PFM program request.
    EXPECT_EQ(Instrument.Firmware().PagesTaken(), 8);
    EXPECT_FALSE(Instrument.Firmware().Programmed());
    EXPECT_TRUE(RequestsStarting("PFM").isEmpty());
    // The dock link is released exactly once on this abort path too.
    EXPECT_EQ(Dock().CommandNames().count("DSC"), 1);
    EXPECT_FALSE(Form->Uploading());
}

TEST_F(FlashThroughNetworkDock, DroppedLinkAbortsOnceAndALaterRefusalIsNoAbort)
{
    // A 300 ms step time-out lets the component's own time-out run out within the 500 ms pump
    // below.
    platform::ScopedDelay step{quilant::FlashStepTimeOut, 300};
    Instrument.SetKind(9, "9.5", 'S');
    // At page 50 the firmware stops answering and calls DropConnection.
    Instrument.Firmware().ArmFault(SimInstrumentFirmware::Fault::DropAtPage, 50);
    // Deferred so that the dock reports the departure only after the firmware's request handling
    // has returned.
    Instrument.Firmware().DropConnection = [this] { QTimer::singleShot(0, [this] { Dock().InstrumentLeaves(); }); };
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::UnexpectedDisconnect));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    // The component's own page time-out passes; its late result adds nothing.
    platform::PumpFor(500);
    EXPECT_FALSE(Recorder().Contains(texts::ProgramCommandFailed));
    // Exactly one abort message, not one from the drop and another from the time-out.
    EXPECT_EQ(Recorder().Count(texts::UnexpectedDisconnect), 1);
    EXPECT_FALSE(Form->Uploading());
    // The gauge resets along with the abort.
    EXPECT_EQ(Form->gauProgress->value(), 0);

    // A refused instrument afterwards is a closed connection, not an abort.
    Recorder().Clear();
    // Type 10 with variant A on firmware 7.6 is refused, and this must still end as a closed
    // connection right after an abort.
    Instrument.SetKind(10, "7.6", 'A');
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, texts::FerrindRefused, texts::ConnectionClosed}));
}

TEST_F(FlashThroughNetworkDock, StopTakesTheInstrumentOfflineDuringTheUpload)
{
    platform::ScopedDelay step{quilant::FlashStepTimeOut, 300};
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    // Stop is clicked in the middle of the upload, from the event loop.
    AtPage(20, [this] {
        Form->cbStop->click();
        // Uploading drops to false within the click itself, and the dock is already asking for the
        // instrument's removal.
        EXPECT_FALSE(Form->Uploading());
        EXPECT_EQ(Dock().Lcd[0], Lcd(" Please Remove  "));
        EXPECT_EQ(Dock().Lcd[1], Lcd("   Instrument   "));
    });
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    // The wait runs past the 300 ms step time-out, so any late abort would have been recorded.
    platform::PumpFor(500);
    EXPECT_TRUE(Instrument.StandBy());
    EXPECT_FALSE(Instrument.Firmware().Programmed());
    EXPECT_FALSE(Recorder().Contains(texts::UnexpectedDisconnect));
    EXPECT_FALSE(Recorder().Contains(texts::ProgramCommandFailed));
    // Stop left the image incomplete.
    EXPECT_LT(Instrument.Firmware().PagesTaken(), 391);
}

// An upload cut off by Stop or by the instrument leaving the link ends there:
// one failed-upload event, no "Error sending Flash" box, and nothing more
// when the component's step time-out would have run out.
struct CutOffCase {
    const char* Name;
    bool Stop;       // Stop at page 20; else the instrument leaves the link there
    QString Ending;  // the window's last message
};

void PrintTo(const CutOffCase& C, std::ostream* Out) { *Out << C.Name; }

class FlashCutOff : public FlashThroughNetworkDock, public ::testing::WithParamInterface<CutOffCase> {};

TEST_P(FlashCutOff, EndsAtOnceWithOneEventAndNoBox)
{
    const CutOffCase& c = GetParam();
    // Used both for the component's time-out and for the waits below.
    constexpr int StepTimeOut = 400;
    platform::ScopedDelay step{quilant::FlashStepTimeOut, StepTimeOut};
    Instrument.SetKind(9, "9.5", 'S');
    std::vector<int> ends;
    // The window's own handler is kept so the wrapper can count each call and still forward it;
    // the assertion makes sure there is a handler to forward to.
    const TSentEE window = Form->Quilant1->OnProgFlashSent;
    ASSERT_TRUE(window);
    Form->Quilant1->OnProgFlashSent = [&](QObject* Sender, int Error) {
        ends.push_back(Error);
        window(Sender, Error);
    };
    // Both branches cut the upload at page 20: by the user's Stop, or by the firmware dropping the
    // link.
    if (c.Stop) {
        AtPage(20, [this] { Form->cbStop->click(); });
    } else {
        Instrument.Firmware().ArmFault(SimInstrumentFirmware::Fault::DropAtPage, 20);
        Instrument.Firmware().DropConnection = [this] {
            QTimer::singleShot(0, [this] { Dock().InstrumentLeaves(); });
        };
    }
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(c.Ending));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    // Exactly one event, carrying FlashStopped, in both cases, and the component has stopped
    // uploading.
    EXPECT_EQ(ends, std::vector<int>{quilant::FlashStopped});
    EXPECT_FALSE(Form->Quilant1->FlashUploading());
    EXPECT_FALSE(Form->Uploading());

    QElapsedTimer waited;
    waited.start();
    // Keeps the event loop running until 2 × 400 = 800 ms have passed, with a cap of 1600 ms, so a
    // late step time-out would have fired.
    platform::PumpUntil([&] { return waited.elapsed() > 2 * StepTimeOut; }, 4 * StepTimeOut);
    // Still only one event after the time-out would have expired.
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, c.Ending}));
    // The cut came at page 20, so at least 20 pages were taken, but fewer than the full 391.
    EXPECT_GE(Instrument.Firmware().PagesTaken(), 20);
    EXPECT_LT(Instrument.Firmware().PagesTaken(), 391);
    EXPECT_FALSE(Instrument.Firmware().Programmed());
}

INSTANTIATE_TEST_SUITE_P(Table, FlashCutOff,
                         ::testing::Values(CutOffCase{"Stop", true, texts::ConnectionClosed},
                                           CutOffCase{"LinkDrop", false, texts::UnexpectedDisconnect}),
                         [](const ::testing::TestParamInfo<CutOffCase>& I) { return std::string(I.param.Name); });

TEST_F(FlashThroughNetworkDock, StartAgainSoonAfterStopConnects)
{
    // With a 300 ms step time-out, the stopped upload's time-out would expire during the next
    // handshake.
    platform::ScopedDelay step{quilant::FlashStepTimeOut, 300};
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    AtPage(20, [this] { Form->cbStop->click(); });
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));

    // Started again at once; the instrument is slow to answer its first
    // "ENQ", so the handshake is still running when the stopped upload's own
    // time-out would have run out.
    Recorder().Clear();
    // The first ENQ goes unanswered, which stretches the handshake past that time-out.
    Instrument.ArmFault(sim::QuilantFault::Silence, 1, "ENQ");
    Recorder().QueueFile(std::nullopt);
    StartAndInsert();
    // Allows up to 5 s for the slow handshake.
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed, 5000));
    EXPECT_EQ(Recorder().FilePrompts(), 1);  // the handshake completed
    // The stopped upload's expired time-out must not come back as a failed program command.
    EXPECT_FALSE(Recorder().Contains(texts::ProgramCommandFailed));
}

TEST_F(FlashThroughNetworkDock, MissingLoaderFailsTheProgramCommand)
{
    // Without the loader image the program command fails; the assertion makes sure the file really
    // existed and was removed.
    ASSERT_TRUE(QFile::remove(deviceimages::ImagePath(deviceimages::TDeviceImage::QnLoader)));
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::UnexpectedDisconnect));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    const QStringList shown = Recorder().Messages();
    // Ensures that mid(size - 2) below reads two real entries, with at least one message before
    // them.
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.mid(shown.size() - 2), (QStringList{texts::ProgramCommandFailed, texts::UnexpectedDisconnect}));
    // The failure comes before any page is written.
    EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
    // The upload clock is not left running after the failure.
    EXPECT_FALSE(Form->tmrDockLCDUpd->isActive());
}

// Forwards to the test recorder; while the file is being chosen the
// instrument is taken out of the dock and the window sees the connection end.
class InstrumentLeavesDuringFileChoice : public platform::DialogService {
public:
    // When set, called at the start of every file prompt; left empty, the class only forwards.
    std::function<void()> Leave;
    void ShowMessage(const QString& Text, platform::MsgKind Kind) override { Recorder().ShowMessage(Text, Kind); }
    bool AskYesNo(const QString& Text, platform::MsgKind Kind) override { return Recorder().AskYesNo(Text, Kind); }
    std::optional<QString> AskText(const QString& Caption, const QString& Prompt, const QString& Initial) override
    {
        return Recorder().AskText(Caption, Prompt, Initial);
    }
    bool AskOkCancel(const QString& Text, platform::MsgKind Kind) override { return Recorder().AskOkCancel(Text, Kind); }
    std::optional<QString> AskFolder(const QString& Caption, const QString& Initial) override
    {
        return Recorder().AskFolder(Caption, Initial);
    }
    // Leave runs before the recorder answers, so the instrument has already gone and the window is
    // idle by the time the chosen file comes back.
    std::optional<QString> AskOpenFile(const QString& Caption, const QString& Filter, const QString& Folder) override
    {
        if (Leave)
            Leave();
        return Recorder().AskOpenFile(Caption, Filter, Folder);
    }
};

TEST_F(FlashThroughNetworkDock, InstrumentTakenOutDuringTheFileChoiceGetsNoUpload)
{
    InstrumentLeavesDuringFileChoice dialogs;
    // Removing the instrument while the file dialog is still open, then spinning until idle,
    // mimics a user who is slow to choose.
    dialogs.Leave = [this] {
        Dock().InstrumentLeaves();
        EXPECT_TRUE(WaitFor([&] { return Idle(); }));  // the user is still choosing
    };
    // For this test's scope, the window's dialogs go through the forwarding class instead of the
    // recorder.
    platform::ScopedDialogs installed(&dialogs);
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    StartAndInsert();
    // One file prompt was answered and the window is idle.
    ASSERT_TRUE(WaitFor([&] { return Recorder().FilePrompts() == 1 && Idle(); }));
    platform::PumpFor(50);
    // The queued file and Yes are never used: no upgrade question and no upload.
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, texts::ConnectionClosed}));
    EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
    EXPECT_FALSE(Form->Uploading());
    EXPECT_FALSE(Form->FileAccepted());
    EXPECT_FALSE(Form->tmrDockLCDUpd->isActive());
    // The labels are back at their idle texts, including the placeholder for the file date.
    EXPECT_EQ(Form->lblStatus->text(), "Waiting");
    EXPECT_EQ(Form->lblNewFlash->text(), "Upgrading to:");
    EXPECT_EQ(Form->lblFlashFileDate->text(), "(Flash Date)");
}

TEST_F(FlashThroughNetworkDock, CancelAtTheWarningSendsNothing)
{
    // The erase warning is answered with Cancel, so nothing reaches the dock.
    PressStart(false);
    EXPECT_EQ(Recorder().OkCancelQuestions(), QStringList{texts::EraseWarning});
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    platform::PumpFor(30);
    EXPECT_TRUE(Dock().Commands().isEmpty());
    // The dock component is never enabled, and Start stays available.
    EXPECT_FALSE(Form->NorvaleDock1->Enabled());
    EXPECT_TRUE(Form->cbStart->isEnabled());
    EXPECT_FALSE(Form->FileAccepted());
}

TEST_F(FlashThroughNetworkDock, DebugLinesListTheHandshake)
{
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(std::nullopt);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    const QStringList lines = DebugLines();
    // Through a dock a request's line follows its reply's: the send waits in
    // the event loop, and the reply (with the next request) is handled there.
    QStringList sorted = lines;
    // Both sides are sorted, so only the set of lines counts, not their order.
    sorted.sort();
    // Ten lines: ENQ, WHO, VFL, FLV and STB, each with its reply; the replies carry type 9,
    // version 9.5 and variant S as set above.
    QStringList expected{"SND#ENQ#", "RCV#ACK#", "SND#WHO#", "RCV#ACK9#", "SND#VFL#",
                         "RCV#ACK9.5#", "SND#FLV#", "RCV#ACKS#", "SND#STB#", "RCV#ACKBYE#"};
    expected.sort();
    EXPECT_EQ(sorted, expected);
    // Each line flips the RX LED (off at first) and sets TX to its opposite.
    EXPECT_EQ(Form->LedTXOn(), !Form->LedRXOn());
    // With the ten lines above, an even count, RX ends off and TX on.
    EXPECT_EQ(Form->LedRXOn(), lines.size() % 2 == 1);
}

TEST_F(FlashThroughNetworkDock, TimeOutWhileWaitingForTheInstrumentGivesStartBack)
{
    PressStart();
    // Through a dock the link waits for the instrument with the window's
    // time-out handler bound.
    ASSERT_TRUE(Form->PelkoLink1->OnTimeOut);
    Recorder().Clear();
    // Calls the bound handler directly, as the link would on a time-out, with 0 as the argument.
    Raise(Form->PelkoLink1->OnTimeOut, Form->PelkoLink1, uint16_t(0));
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::ConnectionTimeOut});
    // Start and the dock checkbox become usable again after the time-out message.
    EXPECT_TRUE(Form->cbStart->isEnabled());
    EXPECT_TRUE(Form->chkUseRadadad->isEnabled());
}

TEST_F(FlashThroughNetworkDock, ClosingTheWindowReleasesTheDock)
{
    Recorder().QueueFile(std::nullopt);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    // Closing the window puts the dock back into master mode (MST) and blanks the top two LCD
    // lines, the blanking LCD command being the last one sent.
    Form->close();
    EXPECT_EQ(Dock().CommandNames().last(), "LCD");
    EXPECT_TRUE(Dock().CommandNames().contains("MST"));
    EXPECT_EQ(Dock().Lcd[0], QByteArray(16, ' '));
    EXPECT_EQ(Dock().Lcd[1], QByteArray(16, ' '));
}

TEST_F(FlashThroughNetworkDock, AnotherDockAddressIsReachedOnTheNextStart)
{
    Recorder().QueueFile(std::nullopt);
    StartAndInsert();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));

    // A second dock on a loopback address of its own, while the first keeps running.
    sim::SimNetworkDock other;
    const QHostAddress otherAddress = dock_testing::StartOnFreeLoopback(other);
    ASSERT_FALSE(otherAddress.isNull());
    Form->IpAddr->setText(otherAddress.toString());
    Recorder().Clear();
    // The window now reaches the second dock: its command log shows SLV, and the dock component
    // holds the new address.
    PressStart();
    EXPECT_TRUE(other.Dock().CommandNames().contains("SLV"));
    EXPECT_EQ(Form->NorvaleDock1->EthernetAddress(), otherAddress.toString());
    EXPECT_TRUE(Form->NorvaleDock1->Enabled());
    Form.reset();  // before the other dock goes
}

// --- a USB dock ------------------------------------------------------------------------------------

class FlashThroughUsbDock : public FlashWindowTest {
protected:
    void BeforeWindow() override
    {
        // Announced on the simulated bus under this name, which the window's dock list must show.
        Usb = std::make_unique<sim::SimUsbDock>(Bus, QStringLiteral("sim-usb-dock-1"));
        Instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        Usb->Dock().AttachInstrument(&Instrument.Endpoint());
    }

    void AfterWindow() override
    {
        Recorder().QueueYesNo(true);
        Form->chkUseRadadad->setChecked(true);
        // Exactly one dock is on the bus, and it is chosen by index 0.
        ASSERT_EQ(Form->cboUSBDocks->count(), 1);
        Form->cboUSBDocks->setCurrentIndex(0);
        ASSERT_EQ(Form->USBDevice1->DeviceName(), QStringLiteral("sim-usb-dock-1"));
        Recorder().Clear();
    }
    // The base teardown runs first, so the window is gone before the simulated USB dock is
    // destroyed.
    void TearDown() override
    {
        FlashWindowTest::TearDown();
        Usb.reset();
    }

    std::unique_ptr<sim::SimUsbDock> Usb;
    sim::SimQuilant Instrument;
};

TEST_F(FlashThroughUsbDock, OlderUploadCompletesWithPipeDataBySynchronize)
{
    // Pipe data must not go through window messages on this path.
    ASSERT_FALSE(Form->USBDevice1->UseWindowsMsgs());
    Instrument.SetKind(9, "6.10", 'A');
    Recorder().QueueFile(FilePath("older615.bin"));
    Recorder().QueueYesNo(true);
    PressStart();
    // USB is not halted after Start.
    EXPECT_FALSE(Form->USBDevice1->USBHaltedFlag.load());
    ASSERT_TRUE(Usb->Dock().CommandNames().contains("SLV"));
    Usb->Dock().InstrumentArrives();

    ASSERT_TRUE(WaitMessage(texts::CompletedThroughDock, 60000));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(Instrument.Firmware().Programmed());
    // 32258 bytes in 62-byte steps: 520 × 62 = 32240 leaves 18 bytes over, so 521 pages.
    EXPECT_EQ(Instrument.Firmware().PagesTaken(), 521);
    EXPECT_EQ(Instrument.Firmware().Image().left(32258), flash_testing::OlderFlashFile("6.15"));
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInDock, texts::CompletedThroughDock}));
    // Only the upgrade question: 6.15 is above 6.10, so no older-version question is asked.
    EXPECT_EQ(Recorder().Questions(), QStringList{"Upgrade To Version 6.15"});
    EXPECT_EQ(Usb->Dock().Lcd[0], Lcd(" FLASH Upload   "));
    EXPECT_EQ(Usb->Dock().Lcd[1], Lcd("   Completed    "));
    EXPECT_TRUE(Recorder().Contains(texts::CompletedThroughDock));
    // No halt-and-restart message appeared along the way.
    EXPECT_FALSE(Recorder().Contains("Cant Send, USB Halted!, Restarting."));
}

// --- the infrared driver's IrCOMM port ---------------------------------------------------------------

class FlashThroughIrComm : public FlashWindowTest {
protected:
    void BeforeWindow() override
    {
        // The pseudo-terminal pair must have opened.
        ASSERT_TRUE(Pty.Ok());
        // Records the pty's slave side as the IrCOMM port in the machine registry, so the window's
        // link opens it.
        ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, serialports::IrCommValue,
                                                        Pty.SlavePath()));
        Channel = std::make_unique<sim::SimFdChannel>(Pty.MasterFd());
        Channel->Attach(&Instrument.Endpoint());  // framed, as on the infrared port
    }
    // The window goes first, then the channel on the master side.
    void TearDown() override
    {
        FlashWindowTest::TearDown();
        Channel.reset();
    }

    testing_support::PtyPair Pty;
    sim::SimQuilant Instrument;
    std::unique_ptr<sim::SimFdChannel> Channel;
};

TEST_F(FlashThroughIrComm, OlderUploadCompletes)
{
    // With no IrDA available, the link must be using the IrCOMM device, which is the pty's slave
    // path.
    ASSERT_FALSE(Form->PelkoLink1->IrdaAvailable());
    ASSERT_EQ(Form->PelkoLink1->IrCommDevice(), Pty.SlavePath());
    Instrument.SetKind(9, "6.10", 'A');
    Recorder().QueueFile(FilePath("older615.bin"));
    Recorder().QueueYesNo(true);
    PressStart();
    // At Start, the infrared path asks the user to hold the instrument in front of the port rather
    // than to dock it.
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::PlaceInFrontOfIrda});
    ASSERT_TRUE(WaitMessage(texts::CompletedThroughInfrared, 60000));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(Instrument.Firmware().Programmed());
    EXPECT_EQ(Instrument.Firmware().PagesTaken(), 521);
    EXPECT_EQ(Recorder().Messages(), (QStringList{texts::PlaceInFrontOfIrda, texts::CompletedThroughInfrared}));
    EXPECT_FALSE(Form->PelkoLink1->Connected());
    EXPECT_FALSE(Form->NorvaleDock1->Enabled());  // no dock was touched
    EXPECT_EQ(DebugLines().first(), QString::fromLatin1(QByteArray("SND#\xE6" "ENQ\xE7#")));  // framed on the port
}

TEST_F(FlashThroughIrComm, GXInstrumentGetsTheGXCompletionText)
{
    Instrument.SetKind(9, "9.5", 'S');
    Recorder().QueueFile(FilePath("gx96S.bin"));
    Recorder().QueueYesNo(true);
    PressStart();
    ASSERT_TRUE(WaitMessage(texts::CompletedGX, 60000));
    EXPECT_TRUE(Instrument.Firmware().Programmed());
    // The same loader check as in the network GX upload.
    EXPECT_EQ(Instrument.Firmware().Loader(), Loader + QByteArray(32, '\0'));
}

}  // namespace
