#pragma once
// TQuilant speaks the command set of the single-gas and the disposable
// instrument over one instrument link (TPelkoLink): the handshake that
// identifies the instrument, the two configuration pages, the clock, gas
// readings, raw counts and the disposable instrument's time in alarm.
//
// Every request is asynchronous: it binds the link's reply event to its own
// reply handler, sends one message and returns. The reply ends in one success
// event or one error event; with the link not connected the request's error
// event fires at once and nothing is sent. One request at a time: a second
// request takes over the reply event of the first. When no reply comes while
// online, the component's OnTimeOut fires (callers decide what to repeat).
//
// The handshake ("ENQ", "WHO", then "RSC" for the disposable instrument,
// "VFL" and, for some firmware, "FLV") starts again from "ENQ" when a step
// times out or its reply is refused or malformed; after MaxHandshakeAttempts
// starts it gives up with OnIsOnline (False). A refused or short "RSC" answer
// asks "RSC" again, up to MaxRscRepeats times, before that.

#include "links/Events.h"
#include "links/PelkoLink.h"
#include "links/QuilantLogChains.h"
#include "links/QuilantPages.h"
#include "platform/Delays.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

// Which page an EE error is about: 0 the unit page, 1 the sensor page, 9 the
// alarm time (the firmware upload passes its loader chunk number).
enum TEEType : uint8_t { eeUnit, eeO2, eeLEL, eeTox1, eeTox2, eeTox3, eeTox4, eeTox5, eeTox6, eeTox7 };

using TGotEE = std::function<void(QObject* Sender, const QByteArray& UnitData)>;
using TErrorGettingEE = std::function<void(QObject* Sender, TEEType EEType)>;
using TSentEE = std::function<void(QObject* Sender, int Error)>;
using TGotDateTime = std::function<void(QObject* Sender, const QDateTime& ClockData)>;
using TSentRTC = std::function<void(QObject* Sender, int Error)>;
using TGotAlmTime = std::function<void(QObject* Sender, uint32_t AlmTime)>;
using TOnGotGasReading = std::function<void(QObject* Sender, int Value)>;
using TErrorConvertingDateTime = std::function<void(QObject* Sender, const QString& Description)>;

class QTimer;

namespace quilant {
// A step of a firmware upload (a page, a loader chunk, "PFM") that has no
// valid answer this long after it was sent ends the upload as failed.
inline constexpr platform::NamedDelay FlashStepTimeOut{"Quilant.FlashStepTimeOut", 30000};
// OnProgFlashSent errors: 0 the instrument took "PFM" ("ACKBYE"), 1 it
// answered "PFM" with anything else, 2 the upload stopped before the
// instrument took "PFM" (a page or loader chunk failed or went unanswered,
// the instrument left the link, the owner took it offline or started a new
// handshake, or "PFM" could not be sent or went unanswered).
inline constexpr int FlashAccepted = 0;
inline constexpr int FlashNotAccepted = 1;
inline constexpr int FlashStopped = 2;
}  // namespace quilant

namespace quilant {
// Time-outs of "ENQ" and "STB" (the other requests use TimeOut).
inline constexpr platform::NamedDelay EnqTimeOut{"Quilant.EnqTimeOut", 7000};
inline constexpr platform::NamedDelay StbTimeOut{"Quilant.StbTimeOut", 5000};
// Handshake starts (the first included) before it gives up.
inline constexpr int MaxHandshakeAttempts = 5;
// Times "RSC" is asked again in one handshake after a refused or short answer.
inline constexpr int MaxRscRepeats = 3;

enum class THandshakeState : uint8_t { Idle, Enq, Who, Rsc, Vfl, Flv };
}  // namespace quilant

class TQuilant : public QObject {
    Q_OBJECT
public:
    explicit TQuilant(QObject* Owner = nullptr);
    ~TQuilant() override;

    // --- published properties and events --------------------------------------
    TPelkoLink* PelkoLink() const { return Link.data(); }
    void SetPelkoLink(TPelkoLink* Value) { Link = Value; }
    QString UnitEE() const { return UnitEEText; }  // kept, not used
    void SetUnitEE(const QString& Value) { UnitEEText = Value; }

    TGotEE OnGotUnitEE;             // data: the reply after "ACK"
    TGotEE OnGotSensorEE;
    TErrorGettingEE OnErrorReadingEE;
    TErrorGettingEE OnErrorWritingEE;
    TSentEE OnSentUnitEE;           // 0 written, 1 refused
    TSentEE OnSentSensorEE;
    TSentEE OnSentEEPage;
    TNotifyEvent OnErrorSendingEEPage;  // never raised
    TGotDateTime OnGotRTC;
    TNotifyEvent OnErrorReadingRTC;
    TNotifyEvent OnErrorReadingGas;
    TNotifyEvent OnErrorWritingRTC;
    TSentRTC OnSentRTC;             // always 0
    TLinkStatus OnIsOnline;
    TNotifyEvent OnTimeOut;         // the link's response timer ran out while online
    TGotAlmTime OnGotAlmTime;
    TNotifyEvent OnErrorRcvAlmTime;
    TOnGotGasReading OnGotGasReading;
    TOnGotGasReading OnGotCounts;
    TErrorConvertingDateTime OnErrorConvertingDateTime;
    TNotifyEvent OnErrorReadingCounts;
    TNotifyEvent OnInstIsShutdown;  // never raised
    TNotifyEvent OnShutdownError;   // never raised

    bool OnLine() const { return IsOnline; }
    QDateTime DateTime() const { return DateTimeValue; }
    void SetDateTime(const QDateTime& Value) { DateTimeValue = Value; }
    // Time-out of every request but "ENQ" and "STB", in the link's units
    // (seconds when positive, milliseconds when negative, none for 0).
    int TimeOut() const { return TimeOutValue; }
    void SetTimeOut(int Value) { TimeOutValue = Value; }
    QDateTime FerrindPowerOnDate() const { return PowerOnDate; }

    // Bits of the unit page's option word.
    bool StandardClamping() const { return UnitPage.OptionBit(quilantpage::optionbit::StandardClamping); }
    void SetStandardClamping(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::StandardClamping, V); }
    bool AlternateClamping() const { return UnitPage.OptionBit(quilantpage::optionbit::AlternateClamping); }
    void SetAlternateClamping(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::AlternateClamping, V); }
    bool AlarmLatchEnabled() const { return UnitPage.OptionBit(quilantpage::optionbit::AlarmLatchEnabled); }
    void SetAlarmLatchEnabled(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::AlarmLatchEnabled, V); }
    bool TwaAlarmEnabled() const { return UnitPage.OptionBit(quilantpage::optionbit::TwaAlarmEnabled); }
    void SetTwaAlarmEnabled(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::TwaAlarmEnabled, V); }
    bool PeakAlarmEnabled() const { return UnitPage.OptionBit(quilantpage::optionbit::PeakAlarmEnabled); }
    void SetPeakAlarmEnabled(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::PeakAlarmEnabled, V); }
    bool StelAlarmEnabled() const { return UnitPage.OptionBit(quilantpage::optionbit::StelAlarmEnabled); }
    void SetStelAlarmEnabled(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::StelAlarmEnabled, V); }
    bool GasIndicatorModeFER() const { return UnitPage.OptionBit(quilantpage::optionbit::GasIndicatorModeFER); }
    void SetGasIndicatorModeFER(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::GasIndicatorModeFER, V); }
    bool IsRussian() const { return UnitPage.OptionBit(quilantpage::optionbit::IsRussian); }
    void SetIsRussian(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::IsRussian, V); }
    bool AlarmAckEnabled() const { return UnitPage.OptionBit(quilantpage::optionbit::AlarmAckEnabled); }
    void SetAlarmAckEnabled(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::AlarmAckEnabled, V); }
    bool KarstShipMode() const { return UnitPage.OptionBit(quilantpage::optionbit::KarstShipMode); }
    void SetKarstShipMode(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::KarstShipMode, V); }
    bool DeadBattery() const { return UnitPage.OptionBit(quilantpage::optionbit::DeadBattery); }
    void SetDeadBattery(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::DeadBattery, V); }
    bool VibrPowerSavemode() const { return UnitPage.OptionBit(quilantpage::optionbit::VibrPowerSavemode); }
    void SetVibrPowerSavemode(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::VibrPowerSavemode, V); }
    bool MaxSensorResolution() const { return UnitPage.OptionBit(quilantpage::optionbit::MaxSensorResolution); }
    void SetMaxSensorResolution(bool V) { UnitPage.SetOptionBit(quilantpage::optionbit::MaxSensorResolution, V); }
    // Bits of the sensor page's status word.
    bool SensorNeedsZeroCal() const { return SensorPage.StatusBit(quilantpage::sensorbit::NeedsZeroCal); }
    void SetSensorNeedsZeroCal(bool V) { SensorPage.SetStatusBit(quilantpage::sensorbit::NeedsZeroCal, V); }
    bool SensorNeedsSpanCal() const { return SensorPage.StatusBit(quilantpage::sensorbit::NeedsSpanCal); }
    void SetSensorNeedsSpanCal(bool V) { SensorPage.SetStatusBit(quilantpage::sensorbit::NeedsSpanCal, V); }
    // Bits of the unit page's status byte.
    bool NeverTurnOffMode() const { return UnitPage.StatusBit(quilantpage::statusbit::NeverTurnOffMode); }
    void SetNeverTurnOffMode(bool V) { UnitPage.SetStatusBit(quilantpage::statusbit::NeverTurnOffMode, V); }
    bool VibratorInstalled() const { return UnitPage.StatusBit(quilantpage::statusbit::VibratorInstalled); }
    void SetVibratorInstalled(bool V) { UnitPage.SetStatusBit(quilantpage::statusbit::VibratorInstalled, V); }
    bool CalDueLockOut() const { return UnitPage.StatusBit(quilantpage::statusbit::CalDueLockOut); }
    void SetCalDueLockOut(bool V) { UnitPage.SetStatusBit(quilantpage::statusbit::CalDueLockOut, V); }
    bool DLStatus() const { return UnitPage.StatusBit(quilantpage::statusbit::DLStatus); }
    void SetDLStatus(bool V) { UnitPage.SetStatusBit(quilantpage::statusbit::DLStatus, V); }

    // --- public state ---------------------------------------------------------------
    // The two pages, read and written in place by callers; ReadEEPage and
    // WriteEEPage move them. Zero until the first read.
    TUnitEEImage UnitPage;
    TSensorEEImage SensorPage;
    QString FirmwareText() const { return FirmwareTextValue; }  // the "VFL" text
    char FlashVariant() const { return FlashVariantValue; }     // "FLV" letter or a blank
    int InstrumentTypeCode() const { return TypeCode; }         // "WHO": 9 or 10
    void SetInstrumentTypeCode(int Value) { TypeCode = Value; }
    bool GXMode() const { return GXModeValue; }                 // firmware 9 or above
    void SetGXMode(bool Value) { GXModeValue = Value; }
    quilant::THandshakeState HandshakeState() const { return Handshake; }
    int HandshakeAttempts() const { return Attempts; }

    // --- operations -----------------------------------------------------------------
    // True: connect the link when needed and run the handshake; False: send
    // "STB" (a connected link only) and close the link on "ACKBYE". Either
    // ends a firmware upload under way (OnProgFlashSent 2, no message).
    void SetOnline(bool Value);
    // 0 the unit page, 1 the sensor page, 9 the alarm time.
    void ReadEEPage(int EEType);
    // 0 the unit page, any other type the sensor page.
    void WriteEEPage(int EEType);
    void ReadClock();
    void SetClock(const QDateTime& Value);
    void ReadGas();
    void ReadCounts(uint8_t Selector);

    // The firmware text as a number ("." as decimal separator, else the
    // locale's, else 0).
    double FirmwareVersion() const;
    // An instrument time value: a packed date and time for the single-gas
    // instrument (type 9), else seconds since the disposable instrument's
    // power-on.
    QDateTime FromQuilantTime(uint32_t Value);

    // --- event log and datalog (links/QuilantLogs.cpp) ---------------------------------
    TNotifyEvent OnEventsDownloaded;
    TNotifyEvent OnEventLoggerCleared;
    TNotifyEvent OnDataloggerCleared;
    TNotifyEvent OnErrorDownloadingEvents;
    TNotifyEvent OnErrorClearingEvents;
    TNotifyEvent OnErrorClearingDatalogger;
    TOnProgress OnEvtDownloadProgress;   // events got, EventCounter
    TOnProgress OnSessDownloadProgress;  // headers got, SessionCounter
    TOnProgress OnRecDownloadProgress;   // next record number, RecordCounter
    TNotifyEvent OnErrorDownloadingSessions;
    TNotifyEvent OnIsBlackbox;           // the instrument has no datalog
    TDownloadComplete OnSessionsDownloaded;
    TNotifyEvent OnErrorDownloadingRecords;
    TDownloadComplete OnRecordsDownloaded;

    int EventCounter() const { return EventChain.EventCounter(); }
    int SessionCounter() const { return SessionChain.SessionCounter(); }
    int RecordCounter() const { return RecordChain.RecordCounter(); }
    int RecordsPerPacket() const { return RecordChain.RecordsPerPacket; }
    void SetRecordsPerPacket(int Value) { RecordChain.RecordsPerPacket = Value; }
    bool DownloadBlackBox() const { return SessionChain.DownloadBlackBox; }
    void SetDownloadBlackBox(bool Value) { SessionChain.DownloadBlackBox = Value; }
    // The downloaded tables, kept until the next download overwrites them.
    const TInstrumentEventList& Events() const { return EventChain.Events(); }
    const TSessionHeaderList& SessionHeaders() const { return SessionChain.SessionHeaders(); }
    const TDatalogRecordList& DatalogRecords() const { return RecordChain.DatalogRecords(); }

    void DownloadEvents();    // "CKE", then "DED" packets
    void ClearEvents();       // "CLE"
    void DownloadSessions();  // "CKD", then one "RSS" per session
    void ClearDatalogger();   // "CLD"
    // "DSD" packets of one session from record Start on.
    void DownloadRecords(int Session, int Start);

    // --- firmware upload (links/QuilantFlashUpload.cpp) --------------------------------
    // One instrument flash file per variant letter.
    QString FlashFileNameA() const { return FlashNames[0]; }
    void SetFlashFileNameA(const QString& V) { FlashNames[0] = V; }
    QString FlashFileNameB() const { return FlashNames[1]; }
    void SetFlashFileNameB(const QString& V) { FlashNames[1] = V; }
    QString FlashFileNameC() const { return FlashNames[2]; }
    void SetFlashFileNameC(const QString& V) { FlashNames[2] = V; }
    QString FlashFileNameU() const { return FlashNames[3]; }
    void SetFlashFileNameU(const QString& V) { FlashNames[3] = V; }
    QString FlashFileNameV() const { return FlashNames[4]; }
    void SetFlashFileNameV(const QString& V) { FlashNames[4] = V; }
    QString FlashFileNameP() const { return FlashNames[5]; }
    void SetFlashFileNameP(const QString& V) { FlashNames[5] = V; }
    QString FlashFileNameGXA() const { return FlashNames[6]; }
    void SetFlashFileNameGXA(const QString& V) { FlashNames[6] = V; }
    QString FlashFileNameGXB() const { return FlashNames[7]; }
    void SetFlashFileNameGXB(const QString& V) { FlashNames[7] = V; }
    QString FlashFileNameGXS() const { return FlashNames[8]; }
    void SetFlashFileNameGXS(const QString& V) { FlashNames[8] = V; }
    QString FlashFileNameGXD() const { return FlashNames[9]; }
    void SetFlashFileNameGXD(const QString& V) { FlashNames[9] = V; }

    // Reads FileName as a file of the layout of GXMode and takes its version,
    // type and date. False, with those fields unchanged and no image loaded,
    // when the file cannot be read whole or does not have the layout's size.
    bool LoadFlashFile(const QString& FileName);
    // LoadFlashFile with the file name of GXMode and FlashVariant.
    bool LoadFlashFileForInstrument();
    // FlashFileVersionText as a number; 0 when it is not one.
    double FlashFileVersion() const;
    // Starts the upload of the loaded image (pages, for GX instruments the
    // loader, then "PFM"); it ends with one OnProgFlashSent, also when the
    // instrument leaves the link or the owner stops it. False, with a
    // message and nothing sent, when no image of the current layout is
    // loaded or (GX) the loader file is missing.
    bool StartFlash();
    // The instrument has left the far end of a link that stays up (taken out
    // of the dock before the dock reports its link lost): an upload under way
    // ends here, as when the link drops, with OnProgFlashSent FlashStopped
    // and no message, instead of waiting out its step time-out. Nothing
    // happens without an upload.
    void StopFlash();
    // Sends the loader and then "PFM".
    void SendFlashLoader();
    void WriteFlashPage(int Page, const QByteArray& Data);   // "WEP"
    void SendLoaderChunk(int Chunk, const QByteArray& Data); // "WAE" + (Chunk + 3)

    // The loaded file, exactly as read (empty when none is loaded).
    QByteArray FlashImage() const { return FlashFileImage; }
    QString FlashFileVersionText() const { return FlashVersionText; }
    char FlashFileType() const { return FlashType; }
    QString FlashFileDateText() const { return FlashDateText; }
    char FlashFileExtra() const { return FlashExtra; }
    int FlashOffset() const { return FlashOffsetValue; }
    int FlashSize() const { return FlashSizeValue; }
    int FlashPageSize() const { return FlashPageSizeValue; }
    int FlashPageNumber() const { return FlashPageNumberValue; }
    int LoaderChunk() const { return LoaderChunkValue; }
    int PageNumber() const { return PageNumberValue; }
    QByteArray PageData() const { return PageDataValue; }
    bool FlashUploading() const { return Uploading; }

    // Firmware upload progress: the image offset reached and the image size.
    TOnProgress OnFlashProgress;
    // The end of an upload: quilant::FlashAccepted, FlashNotAccepted or
    // FlashStopped.
    TSentEE OnProgFlashSent;

protected:
    // Binds the link's reply event to Handler and sends Msg. False (nothing
    // sent) when there is no link or it is not connected (nothing bound
    // then), or the link refused the message. The binding takes effect as
    // the message leaves (see TPelkoLink::SendMsg): a reply to the request
    // before that arrives while a dock still holds this one back reaches
    // that request's handler.
    bool SendRequest(const QByteArray& Msg, int TimeOutValue, std::function<void(const QByteArray&)> Handler);
    // What binds the link's reply event to Handler when a message leaves;
    // nothing once this component is gone.
    std::function<void()> TakeReply(TReceiveMsg Handler);
    bool LinkConnected() const;
    // Fires Event when assigned, else shows Text.
    void RaiseOrShow(const TNotifyEvent& Event, const QString& Text);
    static QString Latin1(const QByteArray& Data) { return QString::fromLatin1(Data); }

private:
    void StartHandshake();
    void SendHandshakeStep(quilant::THandshakeState State, const QByteArray& Msg, int TimeOutValue);
    void HandshakeReply(const QByteArray& Reply);
    void HandshakeTimedOut();
    void RestartHandshake();
    void GiveUpHandshake();
    void GoOnline();
    void LinkUp(bool Status);
    void LinkDown(bool Status);
    void BindOnlineTimeOut();
    void StandByReply(const QByteArray& Reply);

    void PageReadReply(int EEType, const QByteArray& Reply);
    void PageReadFailed(int EEType, const QByteArray& Reply);
    void PageWriteReply(const QByteArray& Reply);
    void PageWriteNotSent(int EEType);
    void ClockReply(const QByteArray& Reply);
    void ClockWriteReply(const QByteArray& Reply);
    void GasReply(const QByteArray& Reply);
    void CountsReply(const QByteArray& Reply);

    QPointer<TPelkoLink> Link;
    QString UnitEEText;
    bool IsOnline = false;
    QDateTime DateTimeValue;
    int TimeOutValue = 0;
    QDateTime PowerOnDate;
    QString FirmwareTextValue;
    char FlashVariantValue = ' ';
    int TypeCode = 0;
    bool GXModeValue = false;

    quilant::THandshakeState Handshake = quilant::THandshakeState::Idle;
    int Attempts = 0;
    int RscRepeats = 0;  // "RSC" asked again in this handshake
    uint8_t EEPageType = 0;
    // Messages sent so far (a reply handler sees whether a nested one moved on).
    uint64_t SendCount = 0;
    // Handlers of this component are bound to the link.
    bool BoundLink = false;

    // The log downloads.
    void EventReply(const QByteArray& Reply);
    void SessionReply(const QByteArray& Reply);
    void RecordReply(const QByteArray& Reply);
    // Sends the chain's next request, or fires Failure when it cannot be sent.
    void SendLogRequest(const QByteArray& Msg, void (TQuilant::*Handler)(const QByteArray&),
                        const TNotifyEvent& Failure, const QString& FailureText);
    quilantlog::TEventDownload EventChain;
    quilantlog::TSessionDownload SessionChain;
    quilantlog::TRecordDownload RecordChain;

    // Firmware upload.
    enum class TFlashStep : uint8_t { None, Page, LoaderChunk, Program };
    void FlashPageReply(const QByteArray& Reply);
    void FlashPageTimedOut();
    void FlashPageDone(int Result);
    void FlashLoaderChunkReply(const QByteArray& Reply);
    void SendProgramFlash();
    void ProgramFlashReply(const QByteArray& Reply);
    void AwaitFlashStep(TFlashStep Step);
    void FlashStepExpired();
    // How an upload ends: on a link that stays, or because the link went
    // down or a new connection took it over.
    enum class TFlashEnd : uint8_t { LinkKept, LinkGone, LinkReplaced };
    void EndFlash(int Error, TFlashEnd How = TFlashEnd::LinkKept);
    // Runs Step from the event loop, outside the link's reply event (which the
    // next step rebinds).
    void Later(std::function<void()> Step);

    QString FlashNames[10];
    QByteArray FlashFileImage;
    bool FlashFileGX = false;  // layout of the loaded file
    QString FlashVersionText;
    char FlashType = ' ';
    QString FlashDateText;
    char FlashExtra = ' ';
    QByteArray FlashLoader;
    int FlashOffsetValue = 0;
    int FlashSizeValue = 0;
    int FlashPageSizeValue = 0;
    int FlashPageNumberValue = 0;
    int LoaderChunkValue = 0;
    int PageNumberValue = 0;
    QByteArray PageDataValue;
    bool Uploading = false;
    TFlashStep Awaiting = TFlashStep::None;  // the step whose answer is still due
    // SendCount after the upload's last message: when it has moved on, another
    // request (a handshake, going offline) holds the link's events.
    uint64_t FlashSendCount = 0;
    QTimer* FlashStepTimer = nullptr;
};
