#pragma once
// A simulated single-gas dock: the dock's own side of the command protocol,
// independent of the transport that carries it. The host's control bytes go
// in through HostControl() and its user data through HostUserData(); the
// dock's answers and events leave through the two output functions, which the
// network dock (SimNetworkDock) or the USB dock wire to their channels.
//
// It frames the host's commands itself (commands may arrive merged or split),
// answers every command of the single-gas dock with plausible data, keeps
// what it is sent (LCD lines, clock, configuration image, pump), sends event
// frames on demand, records everything it received, and applies named faults
// that a test arms and counts. It writes its own wire bytes.

#include "platform/Delays.h"
#include "sim/SimInstrumentEndpoint.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sim {

enum class DockFault {
    NoReply,         // the command is swallowed
    Nak,             // answered with "NAK"
    DelayReply,      // the reply goes out after ReplyDelayMs
    SplitReply,      // the reply goes out in two writes
    MergeMessages,   // the reply and an event frame go out in one write
    DropConnection,  // the dock drops its connection instead of answering
    // "STD" sends RecordsWithheld records fewer than it holds (the last ones)
    // and is acknowledged as usual; commands other than "STD" ignore it.
    ShortDownload,
};
QString FaultName(DockFault Fault);

// Faults of a firmware upload, each armed at a block of the image (blocks of
// FlashBlockSize bytes, counted from 0).
enum class FlashFault {
    EraseError,     // the block is acknowledged with "B" (erase failed)
    WriteError,     // the block is acknowledged with "F" (write failed)
    FewAcks,        // this block and every later one go unacknowledged
    DropMidUpload,  // the dock drops its connection when the block has arrived
    // From this block on each acknowledgement goes out as a write of its own
    // (one byte), FlashAckGap apart.
    AcksOneByteAtATime,
};
QString FaultName(FlashFault Fault);

// Where the dock is in a kernel and firmware upload.
enum class FlashStage {
    Idle,          // running its firmware
    KernelFirst,   // after "LDK": takes the kernel's first part
    KernelLoaded,  // after "PGR": waits for "LKR"
    KernelSecond,  // after "LKR": takes the kernel's second part
    Firmware,      // after "ERS": takes the image, acknowledging each block
};

// Pause between the two halves of a split reply, and before the "ACK" of
// "STD" (after the records went out on the data channel).
inline constexpr platform::NamedDelay SplitGap{"SimDock.SplitGap", 30};
inline constexpr platform::NamedDelay StdAckDelay{"SimDock.StdAckDelay", 30};
// How long the stored records of "STD" take to reach the data channel after
// the dock wrote them (a data connection that lags behind the control one);
// with a lag longer than StdAckDelay the "ACK" overtakes them.
inline constexpr platform::NamedDelay StdRecordsLag{"SimDock.StdRecordsLag", 0};
// Pause between two writes of flash acknowledgements (at most
// FlashAckWriteSize bytes each), so that they reach the host as short pieces.
inline constexpr platform::NamedDelay FlashAckGap{"SimDock.FlashAckGap", 1};

// The dock kinds the simulator stands in for. They share the command
// protocol; the multi-gas dock answers "SLV"/"MST" without a busy byte.
enum class SimDockKind { Norvale, DVNorvale, HalvornVendal6 };
struct SimDockPorts {
    quint16 Control;
    quint16 Data;
};
// TCP ports of a kind: 5000/5001, 5002/5003, 5004/5005.
SimDockPorts PortsOf(SimDockKind Kind);

class SimNorvaleDock : public QObject {
    Q_OBJECT
public:
    explicit SimNorvaleDock(QObject* Parent = nullptr);

    // Wiring to the transport.
    std::function<void(const QByteArray&)> SendControl;   // dock -> host, control channel
    std::function<void(const QByteArray&)> SendUserData;  // dock -> host, user-data channel
    std::function<void()> DropConnection;                 // transport drops the link

    // Bytes from the host.
    void HostControl(const QByteArray& Bytes);
    void HostUserData(const QByteArray& Bytes);
    // Forgets a partly received command (the link was dropped).
    void ResetInput() { Pending.clear(); }

    // --- the instrument behind the dock's infrared port ----------------------
    // The host's user data go to Instrument as they arrive (one delivery per
    // host write), and whatever it answers goes back on the user-data channel.
    // nullptr detaches it (user data are then only recorded). Not owned.
    void AttachInstrument(SimInstrumentEndpoint* Instrument);
    SimInstrumentEndpoint* Instrument() const { return Endpoint; }
    // The instrument comes into range and the dock links to it ("EVT1"), or
    // the dock loses it ("EVT2").
    void InstrumentArrives() { SendEvent('1'); }
    void InstrumentLeaves() { SendEvent('2'); }
    // While an instrument is attached, "DSC" makes the dock drop its link to
    // the instrument: "EVT2" follows the "ACK".
    bool ReportDisconnectOnDsc = true;

    // --- what the dock received ------------------------------------------
    QList<QByteArray> Commands() const { return Received; }       // whole commands in order
    QStringList CommandNames() const;                              // their three letters
    QByteArray UserDataReceived() const { return UserData; }
    std::vector<QByteArray> UserDataWrites() const { return UserDataPieces; }
    void ClearRecord();

    // --- faults ------------------------------------------------------------
    // The next Count commands (named Command, or any when empty) get Fault.
    void ArmFault(DockFault Fault, int Count = 1, const QByteArray& Command = QByteArray());
    int FaultsApplied(DockFault Fault) const;
    int ReplyDelayMs = 200;
    int RecordsWithheld = 1;  // records a ShortDownload leaves out
    // Event frame that a merged write carries after the reply.
    QByteArray MergeEvent = QByteArray("EVT4");

    // --- kernel and firmware upload ---------------------------------------------
    // "LDK" starts the kernel; "PGR" needs its first KernelFirstPart bytes;
    // "LKR" takes the rest; "ERS" needs the whole kernel and starts the
    // image, each block of which is acknowledged on the user-data channel
    // with one byte ("A", or "B"/"F" for an erase/write error); "RST" restarts
    // the dock, which then runs a whole, error-free image: its firmware version
    // and date are taken from the image (bytes 2000-2001 and from 2012).
    static constexpr int KernelSize = 4096;
    static constexpr int KernelFirstPart = 2304;
    static constexpr int FlashImageSize = 131072;
    static constexpr int FlashBlockSize = 128;
    static constexpr int FlashAckWriteSize = 16;
    void ArmFlashFault(FlashFault Fault, int AtBlock);
    int FlashFaultsApplied(FlashFault Fault) const;
    FlashStage Stage() const { return FStage; }
    QByteArray KernelReceived() const { return FKernel; }
    QByteArray FirmwareReceived() const { return FFirmware; }
    int FlashAcksSent() const { return FAcksSent; }
    int FlashAckWrites() const { return FAckWrites; }  // writes that carried them
    int Restarts() const { return FRestarts; }
    // When set, each write of flash acknowledgements waits until it answers
    // true for the acknowledgement bytes written since "ERS" with this write
    // included (checked again FlashAckGap later). A test uses it to keep the
    // bytes the host has not yet counted under 100, so that a host that
    // reads late never takes them as one long piece.
    std::function<bool(int UploadAcksSentWithThis)> AckPace;

    // --- events on demand ----------------------------------------------------
    // Sends "EVT" + Code + Data as one control write.
    void SendEvent(char Code, const QByteArray& Data = QByteArray());
    static QByteArray EventFrame(char Code, const QByteArray& Data = QByteArray());

    // --- docking-session hooks (SimDockSession installs them) -----------------
    // BeforeCommand sees each whole command (already recorded) before the dock
    // acts on it; when it returns true it has dealt with the command itself
    // and the dock neither answers it nor applies its faults. AfterCommand
    // sees each command the dock carried out and acknowledged.
    std::function<bool(const QByteArray& Command)> BeforeCommand;
    std::function<void(const QByteArray& Command)> AfterCommand;
    // The transport tells whether a host hears the dock's events now
    // (HostListening; unset: always, as the USB dock's pipes keep what the
    // host has not read yet) and raises HostArrived when one has connected.
    std::function<bool()> HostListening;
    std::function<void()> HostArrived;

    // --- the dock's state ------------------------------------------------------
    SimDockKind Kind = SimDockKind::Norvale;
    bool Busy = false;                                 // "GST", "SLV", "MST": 'B' or 'I'
    std::array<uint16_t, 4> Adc{512, 700, 620, 300};   // wire order: audio, battery, photo, pump
    std::array<uint16_t, 4> AudioPeak{420, 80, 0, 0};  // wire order, first value first
    std::array<QByteArray, 4> Lcd;                     // 16 characters each
    QByteArray FlashDate = QByteArray("Mar 03 2009");
    int PumpSpeed = 0, PumpValve = 0;
    qint64 ClockOffsetSecs = 0;                        // dock clock = now + offset
    QByteArray ConfigImage;                            // 248 bytes as on the wire
    int ConfigReplyLength = 248;                       // data bytes of the "REE" reply
    QByteArray TestRecord;                             // 34 bytes as on the wire
    std::vector<QByteArray> StoredRecords;             // sent by "STD", 34 bytes each
    std::vector<uint8_t> TestCodes;                    // "TST" codes received
    std::vector<uint16_t> ClearedValues;               // "CLT" values received (also refused ones)

    // --- the record memory ------------------------------------------------------
    // The dock keeps at most RecordCapacity records. The record words of the
    // configuration (count, first and next slot, as "REE" sends them) follow
    // the records kept through these calls; an accepted "CLT" N empties the
    // memory (whatever N) or, with ClearMode Oldest, takes its N oldest
    // records; the next record goes where the next one would have gone.
    static constexpr int RecordCapacity = 1863;
    // How the dock reads the value of "CLT": a dock may take every record,
    // or only as many of the oldest as the value says.
    enum class TClearMode { All, Oldest };
    TClearMode ClearMode = TClearMode::All;
    // The record of a test the dock ran (the oldest one goes when the memory is full).
    void AddStoredRecord(const QByteArray& Wire);
    // The memory holds exactly Records, from slot 0 on.
    void SetStoredRecords(const std::vector<QByteArray>& Records);
    // "CLT" Value as ClearMode reads it.
    void ClearStoredRecords(uint16_t Value);

    QDateTime Clock() const;
    uint16_t FirmwareVersion() const;  // wire bytes 12-13 of the configuration
    static QByteArray DefaultConfigImage();
    static QByteArray DefaultTestRecord();

private:
    // Length of the command at the start of Pending: > 0 complete, 0 need
    // more bytes, -1 unknown command.
    int CommandLength() const;
    void Execute(const QByteArray& Command);
    QByteArray Answer(const QByteArray& Command);
    // False when a fault kept the dock from doing what it was asked
    // (no reply, "NAK", dropped connection).
    bool Reply(const QByteArray& Command, const QByteArray& Bytes);
    // Takes an armed ShortDownload for "STD"; true when one applies.
    bool TakeShortDownload();
    void Write(const QByteArray& Bytes);
    QByteArray FlashCommand(const QByteArray& Name);
    void TakeFirmware(const QByteArray& Bytes);
    void FlushAcks();

    struct Armed {
        DockFault Fault;
        int Count;
        QByteArray Command;
    };
    std::vector<Armed> Faults;
    std::map<DockFault, int> Applied;
    QByteArray Pending;
    QList<QByteArray> Received;
    QByteArray UserData;
    std::vector<QByteArray> UserDataPieces;

    struct ArmedFlash {
        FlashFault Fault;
        int Block;
    };
    std::vector<ArmedFlash> FlashFaults;
    std::map<FlashFault, int> FlashApplied;
    FlashStage FStage = FlashStage::Idle;
    QByteArray FKernel;
    QByteArray FFirmware;
    bool FFirmwareFaulty = false;   // an error or missing acknowledgement in this upload
    bool FAcksStopped = false;
    bool FAcksOneByOne = false;
    QByteArray FAckQueue;
    bool FAckFlushPending = false;
    int FAcksSent = 0;
    int FUploadAcksSent = 0;  // since "ERS"
    int FAckWrites = 0;
    int FRestarts = 0;
    QPointer<SimInstrumentEndpoint> Endpoint;
};

}  // namespace sim
