/*
 * Drives a gas instrument over an assigned link. SetOnline connects the link and runs a handshake,
 * after which requests read or write memory pages and the clock, and read gas readings and counts.
 * Every request goes out through SendRequest or SendHandshakeStep, which count the send and pass
 * the link a closure that, when called, makes the matching reply handler the link's single
 * OnReceiveMsg. The handshake walks ENQ, WHO, then RSC or VFL, and optionally FLV, restarting on a
 * bad answer or time-out up to a limit; it ends in GoOnline or GiveUpHandshake, which both point
 * the link's time-out at OnTimeOut. Failures raise the matching error event when one is set,
 * otherwise they show an error dialog.
 */
#include "links/Quilant.h"
#include "links/DeviceTime.h"
#include "links/Events.h"

#include "links/QuilantProtocol.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <algorithm>

using platform::Dialogs;
using quilant::THandshakeState;

namespace {

// Dialog texts for a missing link, a link reporting a contradictory status, and a clock reply
// holding an impossible date.
const QString NoLinkText = QStringLiteral("No PelkoLink Assigned!");
const QString LinkUpFalseText = QStringLiteral("Error on \"OnLinkIsUp\" Status=False");
const QString LinkDownTrueText = QStringLiteral("Error on \"OnLinkIsDown\" Status=True");
const QString EncodingDateTimeText = QStringLiteral("Error encoding date time!");

// A named delay as a link time-out: negative values are milliseconds. Never
// 0, which would arm no time-out at all.
int LinkMs(const platform::NamedDelay& Delay) { return -std::max(1, platform::Ms(Delay)); }

// Delphi's zero date: what the disposable instrument's power-on moment is
// until the handshake has read its seconds count.
QDateTime ZeroDate() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0)); }

}  // namespace

TQuilant::TQuilant(QObject* Owner) : QObject(Owner), PowerOnDate(ZeroDate()) {}

// Handlers are only cleared when this component installed them, which BoundLink records; a link
// never used here keeps its handlers.
TQuilant::~TQuilant()
{
    // The link may outlive this component: drop the handlers that point here.
    if (Link && BoundLink) {
        Link->OnReceiveMsg = nullptr;
        Link->OnTimeOut = nullptr;
        Link->OnLinkUp = nullptr;
        Link->OnLinkDown = nullptr;
    }
}

// --- helpers -----------------------------------------------------------------------

bool TQuilant::LinkConnected() const { return Link && Link->Connected(); }

// Returns false without sending when no link is assigned (after a dialog) or the link is down
// (silently); callers then report their own failure. Marks the link as bound for the destructor
// and bumps SendCount, which HandshakeReply uses to spot stale replies.
bool TQuilant::SendRequest(const QByteArray& Msg, int TimeOutValue, std::function<void(const QByteArray&)> Handler)
{
    if (!Link) {
        Dialogs().ShowMessage(NoLinkText, platform::MsgKind::Error);
        return false;
    }
    if (!Link->Connected())
        return false;
    BoundLink = true;
    ++SendCount;
    return Link->SendMsg(Msg, TimeOutValue, TakeReply([Handler = std::move(Handler)](QObject*, const QByteArray& Data) {
                             Handler(Data);
                         }));
}

// The QPointer makes the closure do nothing once this component is destroyed or has lost its link,
// so a link calling it late reaches no dead object.
std::function<void()> TQuilant::TakeReply(TReceiveMsg Handler)
{
    QPointer<TQuilant> self(this);
    return [self, Handler = std::move(Handler)]() mutable {
        if (self && self->Link)
            self->Link->OnReceiveMsg = std::move(Handler);
    };
}

// The text only feeds the dialog; a set event is raised without it.
void TQuilant::RaiseOrShow(const TNotifyEvent& Event, const QString& Text)
{
    if (Event)
        Raise(Event, this);
    else
        Dialogs().ShowMessage(Text, platform::MsgKind::Error);
}

double TQuilant::FirmwareVersion() const { return quilant::FirmwareVersionOf(FirmwareTextValue); }

// Single-gas instruments send a packed date and time; other types send seconds since power-on,
// added to PowerOnDate from the RSC step, so before that step the result counts from the zero
// date. An undecodable packed value is reported and replaced by the fallback moment.
QDateTime TQuilant::FromQuilantTime(uint32_t Value)
{
    if (TypeCode != quilant::SingleGasType)
        return quilantpage::SecondsSincePowerOn(PowerOnDate, Value);
    if (std::optional<QDateTime> moment = quilantpage::DecodePackedTime(Value))
        return *moment;
    const QString text = quilantpage::PackedTimeErrorText(Value);
    if (OnErrorConvertingDateTime)
        Raise(OnErrorConvertingDateTime, this, text);
    else
        Dialogs().ShowMessage(text, platform::MsgKind::Error);
    return quilantpage::PackedTimeFallback();
}

// --- online and offline ----------------------------------------------------------------

void TQuilant::SetOnline(bool Value)
{
    // SetOnline(false) asks a connected instrument to stand by; SetOnline(true) either starts
    // connecting, or, on a connected link, starts a fresh handshake with the attempt count reset.
    if (!Link) {
        Dialogs().ShowMessage(NoLinkText, platform::MsgKind::Error);
        return;
    }
    BoundLink = true;
    if (!Value) {
        // Going offline stops an upload under way: its pages are not
        // answered any more, and nothing is shown for it.
        if (Uploading)
            EndFlash(quilant::FlashStopped, TFlashEnd::LinkKept);
        if (!Link->Connected())
            return;
        ++SendCount;
        // STB has its own time-out; its reply only disconnects the link when it holds the goodbye
        // acknowledgement.
        Link->SendMsg(QByteArrayLiteral("STB"), LinkMs(quilant::StbTimeOut),
                      TakeReply([this](QObject*, const QByteArray& Data) { StandByReply(Data); }));
        return;
    }
    // A new connection or handshake replaces whatever an upload was waiting
    // for: that upload has ended.
    if (Uploading)
        EndFlash(quilant::FlashStopped, TFlashEnd::LinkReplaced);
    // Not connected yet: bind the link's up and down events and connect. LinkUp(true) calls back
    // into SetOnline, which then finds the link connected and starts the handshake.
    if (!Link->Connected()) {
        Link->SetInstrumentType(tpQuilant);
        Link->OnLinkUp = [this](QObject*, bool Status) { LinkUp(Status); };
        Link->OnLinkDown = [this](QObject*, bool Status) { LinkDown(Status); };
        // The link says why it could not even start connecting; the handshake
        // then ends here with its failure event instead of waiting for a
        // link that will not come up.
        if (!Link->Connect(Link->DefaultTimeOut()))
            GiveUpHandshake();
        return;
    }
    Attempts = 0;
    StartHandshake();
}

void TQuilant::LinkUp(bool Status)
{
    // A false status after connecting leaves the component offline with a dialog and raises no
    // OnIsOnline event.
    if (Status) {
        SetOnline(true);
        return;
    }
    IsOnline = false;
    Dialogs().ShowMessage(LinkUpFalseText, platform::MsgKind::Error);
}

void TQuilant::LinkDown(bool Status)
{
    // A link-down event with a true status is only shown as an error; the component's state stays
    // as it was.
    if (Status) {
        Dialogs().ShowMessage(LinkDownTrueText, platform::MsgKind::Error);
        return;
    }
    IsOnline = false;
    Handshake = THandshakeState::Idle;
    Raise(OnIsOnline, this, false);
    // The instrument left the link: an upload under way ends here, without a
    // message, instead of waiting out its step time-out. The owner hears of
    // the lost link first, then of the upload's end.
    if (Uploading)
        EndFlash(quilant::FlashStopped, TFlashEnd::LinkGone);
}

void TQuilant::StandByReply(const QByteArray& Reply)
{
    if (Reply.contains(quilant::AckBye) && Link)
        Link->Disconnect();
}

// --- the handshake ---------------------------------------------------------------------

void TQuilant::StartHandshake()
{
    // Each start counts as one attempt and gives the RSC step a fresh repeat budget; the link's
    // time-out now restarts the handshake instead of raising OnTimeOut.
    ++Attempts;
    RscRepeats = 0;
    Link->OnTimeOut = [this](QObject*, uint16_t) { HandshakeTimedOut(); };
    // Only the opening ENQ uses its named delay; the later steps use TimeOutValue.
    SendHandshakeStep(THandshakeState::Enq, QByteArrayLiteral("ENQ"), LinkMs(quilant::EnqTimeOut));
}

void TQuilant::SendHandshakeStep(THandshakeState State, const QByteArray& Msg, int TimeOutValue)
{
    // The state is set before sending, so a reply or time-out for this step finds it.
    Handshake = State;
    ++SendCount;
    if (!Link->SendMsg(Msg, TimeOutValue,
                       TakeReply([this](QObject*, const QByteArray& Data) { HandshakeReply(Data); })))
        GiveUpHandshake();  // the link is not connected: nothing more will come
}

void TQuilant::HandshakeReply(const QByteArray& Reply)
{
    // PumpOnce lets pending events run before this reply is acted on; the send count taken first
    // shows whether any of them sent a new request, and a link that went down meanwhile makes the
    // reply void.
    const uint64_t sent = SendCount;
    platform::PumpOnce();
    if (!LinkConnected())
        return;
    // A reply taken during the pump already moved the handshake on: this one
    // answered an earlier step.
    if (SendCount != sent)
        return;

    switch (Handshake) {
    case THandshakeState::Idle:
        return;
    case THandshakeState::Enq:
        if (!quilant::HasAck(Reply))
            return RestartHandshake();
        // WHO follows only an acknowledged ENQ; anything else restarts the handshake.
        return SendHandshakeStep(THandshakeState::Who, QByteArrayLiteral("WHO"), TimeOutValue);
    case THandshakeState::Who: {
        const std::optional<int> code = quilant::DecodeWhoAnswer(Reply);
        if (!code)
            return RestartHandshake();
        TypeCode = *code;
        // Single-gas instruments skip RSC: their times come packed, so FromQuilantTime never needs
        // PowerOnDate for them.
        if (TypeCode == quilant::SingleGasType)
            return SendHandshakeStep(THandshakeState::Vfl, QByteArrayLiteral("VFL"), TimeOutValue);
        return SendHandshakeStep(THandshakeState::Rsc, QByteArrayLiteral("RSC"), TimeOutValue);
    }
    case THandshakeState::Rsc: {
        const std::optional<uint32_t> seconds = quilant::DecodeSecondsCount(Reply);
        // With MaxRscRepeats at 2, a bad first and second answer each bring one more RSC and a
        // third restarts the handshake, so one attempt sends at most three RSC requests.
        if (!seconds) {
            // A refused or short seconds count is asked for again, a few times.
            if (RscRepeats >= quilant::MaxRscRepeats)
                return RestartHandshake();
            ++RscRepeats;
            return SendHandshakeStep(THandshakeState::Rsc, QByteArrayLiteral("RSC"), TimeOutValue);
        }
        // Example: a count of 3600 read at 12:00 sets the power-on moment to 11:00 the same day.
        PowerOnDate = QDateTime::currentDateTime().addSecs(-static_cast<qint64>(*seconds));
        return SendHandshakeStep(THandshakeState::Vfl, QByteArrayLiteral("VFL"), TimeOutValue);
    }
    case THandshakeState::Vfl: {
        const std::optional<QString> text = quilant::DecodeFirmwareText(Reply);
        if (!text)
            return RestartHandshake();
        FirmwareTextValue = *text;
        // GX mode follows the firmware version parsed from the text, and the link switches to
        // whole frames in that mode.
        GXModeValue = FirmwareVersion() >= quilant::GXFirmwareVersion;
        Link->SetWholeFrames(GXModeValue);
        if (quilant::AsksFlashVariant(FirmwareTextValue))
            return SendHandshakeStep(THandshakeState::Flv, QByteArrayLiteral("FLV"), TimeOutValue);
        // Firmware that asks no FLV gets a blank variant, so no variant from an earlier handshake
        // survives.
        FlashVariantValue = ' ';
        return GoOnline();
    }
    case THandshakeState::Flv: {
        const std::optional<char> variant = quilant::DecodeFlashVariant(Reply);
        if (!variant)
            return RestartHandshake();
        FlashVariantValue = *variant;
        return GoOnline();
    }
    }
}

void TQuilant::HandshakeTimedOut()
{
    // A time-out arriving once the state is back at Idle belongs to no handshake step and is
    // ignored.
    if (Handshake == THandshakeState::Idle)
        return;
    RestartHandshake();
}

void TQuilant::RestartHandshake()
{
    // With MaxHandshakeAttempts at 3, the third failed attempt gives up, since StartHandshake
    // already counted it; a dropped link gives up at once.
    if (!LinkConnected() || Attempts >= quilant::MaxHandshakeAttempts) {
        GiveUpHandshake();
        return;
    }
    StartHandshake();
}

void TQuilant::GiveUpHandshake()
{
    // Ends offline with OnIsOnline(false); from here the link's time-outs go to OnTimeOut, not to
    // the handshake.
    Handshake = THandshakeState::Idle;
    IsOnline = false;
    BindOnlineTimeOut();
    Raise(OnIsOnline, this, false);
}

void TQuilant::GoOnline()
{
    // The handshake has read the type code, the firmware text and variant, and for types other
    // than single-gas the power-on moment.
    Handshake = THandshakeState::Idle;
    IsOnline = true;
    BindOnlineTimeOut();
    Raise(OnIsOnline, this, true);
}

void TQuilant::BindOnlineTimeOut()
{
    if (!Link)
        return;
    // This covers every later request too, since SendRequest installs no time-out handler of its
    // own.
    Link->OnTimeOut = [this](QObject*, uint16_t) {
        Raise(OnTimeOut, this);
    };
}

// --- pages ----------------------------------------------------------------------------------

void TQuilant::ReadEEPage(int EEType)
{
    uint8_t pageByte = 0;
    // Each page type maps to the byte naming it in the read request; eeTox7 asks for the alarm
    // time rather than a data page.
    switch (EEType) {
    case eeUnit: pageByte = quilant::UnitPageByte; break;
    case eeO2: pageByte = quilant::SensorPageByte; break;
    case eeTox7: pageByte = quilant::AlarmTimeByte; break;
    default:
        // No page of that type: nothing to ask for.
        PageReadFailed(EEType, QByteArray());
        return;
    }
    // A request that could not be sent is reported like a failed read with no data.
    if (!SendRequest(quilant::ReadPageRequest(pageByte), TimeOutValue,
                     [this, EEType](const QByteArray& Reply) { PageReadReply(EEType, Reply); })) {
        PageReadFailed(EEType, QByteArray());
    }
}

void TQuilant::PageReadFailed(int EEType, const QByteArray& Reply)
{
    if (OnErrorReadingEE)
        Raise(OnErrorReadingEE, this, static_cast<TEEType>(EEType));
    else
        Dialogs().ShowMessage(QStringLiteral("Error Reading EE, Data=") + Latin1(Reply), platform::MsgKind::Error);
}

void TQuilant::PageReadReply(int EEType, const QByteArray& Reply)
{
    // The alarm-time reply has its own decoder and events; the other page types share the page
    // decoder.
    if (EEType == eeTox7) {
        if (const std::optional<uint32_t> seconds = quilant::DecodeAlarmTime(Reply)) {
            Raise(OnGotAlmTime, this, *seconds);
        } else {
            RaiseOrShow(OnErrorRcvAlmTime, QStringLiteral("Error Getting Time in Alarm"));
        }
        return;
    }
    const std::optional<QByteArray> data = quilant::DecodePageReply(Reply);
    if (!data) {
        PageReadFailed(EEType, Reply);
        return;
    }
    // Only eeUnit and eeO2 reach here, since ReadEEPage sends no other page request; the decoded
    // bytes are kept in the page object and passed to the event.
    if (EEType == eeUnit) {
        UnitPage.Assign(*data);
        Raise(OnGotUnitEE, this, *data);
    } else {
        SensorPage.Assign(*data);
        Raise(OnGotSensorEE, this, *data);
    }
}

void TQuilant::WriteEEPage(int EEType)
{
    // Stored because PageWriteReply has no type of its own and reads it to pick the unit or sensor
    // event; any type other than eeUnit writes the sensor page.
    EEPageType = static_cast<uint8_t>(EEType);
    const QByteArray msg = EEType == eeUnit
                               ? quilant::WritePageRequest(quilant::UnitPageByte, UnitPage.ToByteArray())
                               : quilant::WritePageRequest(quilant::SensorPageByte, SensorPage.ToByteArray());
    if (!SendRequest(msg, TimeOutValue, [this](const QByteArray& Reply) { PageWriteReply(Reply); }))
        PageWriteNotSent(EEType);
}

void TQuilant::PageWriteNotSent(int EEType)
{
    if (OnErrorWritingEE)
        Raise(OnErrorWritingEE, this, static_cast<TEEType>(EEType));
    else
        Dialogs().ShowMessage(EEType == eeUnit ? QStringLiteral("Send Unit EE NAK") : QStringLiteral("Send Sensor EE NAK"),
                              platform::MsgKind::Error);
}

void TQuilant::PageWriteReply(const QByteArray& Reply)
{
    // The sent event gets 0 for an acknowledged write and 1 otherwise; with no event set, only a
    // refused write shows a dialog, with the reply's text.
    const bool written = quilant::HasAck(Reply);
    const bool unit = EEPageType == eeUnit;
    const TSentEE& event = unit ? OnSentUnitEE : OnSentSensorEE;
    if (event)
        Raise(event, this, written ? 0 : 1);
    else if (!written)
        Dialogs().ShowMessage((unit ? QStringLiteral("Send Unit EE NAK") : QStringLiteral("Send Sensor EE NAK")) +
                                  Latin1(Reply),
                              platform::MsgKind::Error);
}

// --- clock ------------------------------------------------------------------------------------

void TQuilant::ReadClock()
{
    // A request that was not sent has no reply to show, so its error text ends at Data=.
    if (!SendRequest(QByteArrayLiteral("RTC"), TimeOutValue, [this](const QByteArray& Reply) { ClockReply(Reply); }))
        RaiseOrShow(OnErrorReadingRTC, QStringLiteral("Error Reading RTC, Data="));
}

void TQuilant::ClockReply(const QByteArray& Reply)
{
    const std::optional<quilant::TClockBytes> bytes = quilant::DecodeClockBytes(Reply);
    if (!bytes) {
        RaiseOrShow(OnErrorReadingRTC, QStringLiteral("Error Reading RTC, Data=") + Latin1(Reply));
        return;
    }
    const std::optional<QDateTime> moment = quilant::ClockDateTime(*bytes);
    if (!moment) {
        // An impossible date is a failed read: DateTime keeps its value and
        // the error event fires, never the success event with an old value.
        Dialogs().ShowMessage(EncodingDateTimeText, platform::MsgKind::Error);
        RaiseOrShow(OnErrorReadingRTC, QStringLiteral("Error Reading RTC, Data=") + Latin1(Reply));
        return;
    }
    DateTimeValue = *moment;
    Raise(OnGotRTC, this, DateTimeValue);
}

void TQuilant::SetClock(const QDateTime& Value)
{
    // DateTimeValue takes the device's wall-clock form of Value at once, before the instrument
    // answers; the request itself is built from Value.
    DateTimeValue = DeviceWallClock(Value);
    if (!SendRequest(quilant::SetClockRequest(Value), TimeOutValue,
                     [this](const QByteArray& Reply) { ClockWriteReply(Reply); }))
        RaiseOrShow(OnErrorWritingRTC, QStringLiteral("Error Sending RTC, Data="));
}

void TQuilant::ClockWriteReply(const QByteArray& Reply)
{
    // Only an acknowledged reply raises OnSentRTC with 0; anything else is an error carrying the
    // reply's text.
    if (quilant::HasAck(Reply)) {
        Raise(OnSentRTC, this, 0);
        return;
    }
    RaiseOrShow(OnErrorWritingRTC, QStringLiteral("Error Sending RTC, Data=") + Latin1(Reply));
}

// --- gas reading and counts ---------------------------------------------------------------------

void TQuilant::ReadGas()
{
    if (!SendRequest(QByteArrayLiteral("GGR"), TimeOutValue, [this](const QByteArray& Reply) { GasReply(Reply); }))
        RaiseOrShow(OnErrorReadingGas, QStringLiteral("Error Getting Gas Reading, Data="));
}

void TQuilant::GasReply(const QByteArray& Reply)
{
    // An empty decoder result marks a malformed reply, which goes to the error path with its
    // bytes.
    if (const std::optional<uint16_t> value = quilant::DecodeGasReading(Reply)) {
        Raise(OnGotGasReading, this, *value);
        return;
    }
    RaiseOrShow(OnErrorReadingGas, QStringLiteral("Error Getting Gas Reading, Data=") + Latin1(Reply));
}

void TQuilant::ReadCounts(uint8_t Selector)
{
    // Selector goes unchanged into the request; the reply carries no trace of it, so CountsReply
    // decodes every answer alike.
    if (!SendRequest(quilant::ReadCountsRequest(Selector), TimeOutValue,
                     [this](const QByteArray& Reply) { CountsReply(Reply); }))
        RaiseOrShow(OnErrorReadingCounts, QStringLiteral("Error Getting Counts, Data="));
}

void TQuilant::CountsReply(const QByteArray& Reply)
{
    if (const std::optional<uint16_t> value = quilant::DecodeCounts(Reply)) {
        Raise(OnGotCounts, this, *value);
        return;
    }
    RaiseOrShow(OnErrorReadingCounts, QStringLiteral("Error Getting Counts, Data=") + Latin1(Reply));
}

#include "moc_Quilant.cpp"
