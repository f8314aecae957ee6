#pragma once
// A simulated single-gas (type 9) or disposable (type 10) instrument: the
// instrument's side of its command set. It answers the handshake ("ENQ",
// "WHO", "RSC", "VFL", "FLV", "STB"), reads and writes its two 64-byte
// configuration pages and its time in alarm ("RAE", "WAE"), keeps a clock
// ("RTC", "STC"), gives a gas reading ("GGR") and raw counts ("RAC"), and
// serves its event log and datalog (Logs, sim/SimInstrumentLogs.h) and takes
// a firmware upload ("WEP" pages, "WAE" loader chunks 3..6, "PFM"; Firmware,
// sim/SimInstrumentFirmware.h). Anything else is answered with "NAK".
//
// Commands live in a table keyed by their three letters; SetCommand adds a
// command or replaces one (Command gives the current handler, so that a
// replacement can hand the cases it does not know to the one it replaced).
// Named faults ("NAK", silence, a garbled or a cut-short reply) are armed per
// command and counted. The instrument writes its own wire bytes; it sits on
// a SimInstrumentEndpoint, which frames them for a direct transport (a
// pseudo-terminal through SimFdChannel) or passes them unframed (behind a
// simulated dock).

#include "sim/SimInstrumentEndpoint.h"
#include "sim/SimInstrumentFirmware.h"
#include "sim/SimInstrumentLogs.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sim {

enum class QuilantFault {
    Nak,        // answered "NAK", the command is not carried out
    Silence,    // carried out, no reply
    Garbled,    // carried out; every byte after "ACK" (or of the whole reply) inverted
    Truncated,  // carried out; the reply cut to "ACK" and half of its data
};

class SimQuilant : public QObject {
    Q_OBJECT
public:
    explicit SimQuilant(QObject* Parent = nullptr);

    // The instrument's end of the link: framing (framed by default, for a
    // direct transport; unframed input is cut into requests by their
    // lengths), scripted replies that take precedence over the
    // command table, delays, and the record of requests.
    SimInstrumentEndpoint& Endpoint() { return *Link; }
    const SimInstrumentEndpoint& Endpoint() const { return *Link; }
    void ReceiveFromHost(const QByteArray& Bytes) { Link->ReceiveFromHost(Bytes); }

    // --- the command table ---------------------------------------------------
    // A handler gets the whole request and gives the reply (nullopt: none).
    using Handler = std::function<std::optional<QByteArray>(const QByteArray& Request)>;
    // The whole length of a request from its first bytes (at least the three
    // letters): 0 while more bytes are needed, -1 for "whatever has come".
    // Behind a dock, whose relay may cut a request into pieces, this is how
    // the instrument finds where a request ends. Unset: the three letters.
    using Length = std::function<int(const QByteArray& Pending)>;
    void SetCommand(const QByteArray& Name, Handler H, Length L = nullptr);
    Handler Command(const QByteArray& Name) const;
    Length CommandLength(const QByteArray& Name) const;

    // --- identity --------------------------------------------------------------
    // Type code 9 or 10 and the firmware text of "VFL" (sent as it stands, so
    // it may carry a trailing letter or blanks). The unit page's type code and
    // firmware word follow (tenths, "6.3" -> 63; from 9.0 on, GX, hundredths,
    // "9.5" -> 950), and so does the page layout of a firmware upload (GX
    // pages from firmware 9.0 on).
    void SetKind(int Type, const QByteArray& Firmware, char Variant = 'A');
    int TypeCode = 9;
    QByteArray FirmwareText = QByteArray("9.5");
    char FlashVariant = 'A';
    uint32_t SecondsSincePowerOn = 7200;  // "RSC"

    // --- memory ------------------------------------------------------------------
    QByteArray UnitPage;    // 64 bytes
    QByteArray SensorPage;  // 64 bytes
    uint32_t AlarmTime = 0; // "RAE" 7: seconds in alarm
    // FirmwareWord as the unit page keeps it (see SetKind).
    static QByteArray DefaultUnitPage(int Type, int FirmwareWord);
    static QByteArray DefaultSensorPage();

    // --- clock ---------------------------------------------------------------------
    qint64 ClockOffsetSecs = 0;   // clock = now + offset
    QByteArray ClockBytes;        // when 7 bytes: sent as they are by "RTC"
    QDateTime Clock() const;
    QByteArray LastClockSet() const { return ClockSet; }  // the 7 bytes of the last "STC"

    // --- readings ---------------------------------------------------------------------
    uint16_t GasReading = 0;
    // Readings that "GGR" gives before GasReading, one per request; each one
    // given becomes GasReading, so the last one stays.
    std::deque<uint16_t> GasReadingScript;
    // "RAC" selector -> the letter and the value of its answer.
    std::map<uint8_t, std::pair<char, uint16_t>> Counts{{1, {'S', 812}}, {2, {'B', 3020}}, {4, {'T', 2450}}};

    // --- event log and datalog ("CKE", "DED", "CKD", "RSS", "DSD", "CLE", "CLD") ------------
    // Its own faults (lost reply, wrong numbers, empty or cut-short packets)
    // are armed on it; the faults below apply on top.
    SimInstrumentLogs Logs;

    // --- firmware upload ------------------------------------------------------------------
    // The command table hands it "WEP", "PFM" and the loader chunks of "WAE"
    // (replacing one of those commands takes it over); its faults are armed
    // on it.
    SimInstrumentFirmware& Firmware() { return *Flash; }

    // --- faults -------------------------------------------------------------------------
    // The next Count requests of Command (any command when empty) get Fault.
    void ArmFault(QuilantFault Fault, int Count = 1, const QByteArray& Command = QByteArray());
    int FaultsApplied(QuilantFault Fault) const;

    // --- record ----------------------------------------------------------------------------
    QList<QByteArray> Requests() const { return Link->Requests(); }
    QStringList CommandNames() const;  // three letters of each request, in order
    int PageWrites(uint8_t PageByte) const;
    bool StandBy() const { return GotStandBy; }  // "STB" received

private:
    std::optional<QByteArray> Answer(const QByteArray& Request);
    std::optional<QuilantFault> TakeFault(const QByteArray& Name);
    int RequestLength(const QByteArray& Pending) const;
    void AddBuiltInCommands();
    void AddLogCommands();
    void AddFirmwareCommands();

    SimInstrumentEndpoint* Link;
    SimInstrumentFirmware* Flash;
    std::map<QByteArray, Handler> Table;
    std::map<QByteArray, Length> Lengths;
    struct Armed {
        QuilantFault Fault;
        int Count;
        QByteArray Command;
    };
    std::vector<Armed> Faults;
    std::map<QuilantFault, int> Applied;
    std::map<uint8_t, int> Writes;
    QByteArray ClockSet;
    bool GotStandBy = false;
};

}  // namespace sim
