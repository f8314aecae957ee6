/*
 * Turns the seven log requests into the instrument's reply bytes, built from an event log and a
 * list of sessions. Answer records the request and takes at most one armed fault for its three
 * letters. It then either stops (LoseReply, Refuse) or passes the fault to that command's builder,
 * which bends the packet it encodes (WrongNumber, EmptyPacket, CutShort). Faults are armed per
 * command with a repeat count and counted per kind once taken. "CLE" and "CLD" empty a log and
 * also undo any stated count set for it.
 */
#include "sim/SimInstrumentLogs.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int EventBytes = 10;
constexpr int HeaderBytes = 64;
constexpr int RecordBytes = 8;
// Counts travel in one byte, so a log of 300 events still reports 255.
constexpr int MaxByte = 255;

void Le16(QByteArray& Out, uint16_t V)
{
    Out.append(char(V & 0xFF));
    Out.append(char(V >> 8));
}
void Le32(QByteArray& Out, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        Out.append(char((V >> (8 * i)) & 0xFF));
}
// Overwrites bytes already in Out rather than appending, so the buffer must already be long
// enough; EncodeHeader sizes its 64 bytes first.
void Put16(QByteArray& Out, int At, uint16_t V)
{
    Out[At] = char(V & 0xFF);
    Out[At + 1] = char(V >> 8);
}
void Put32(QByteArray& Out, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        Out[At + i] = char((V >> (8 * i)) & 0xFF);
}
// The N-th argument byte after the three letters; every caller checks the request length before
// reading it.
uint8_t Arg(const QByteArray& Request, int N) { return uint8_t(Request[3 + N]); }

const QByteArray Ack = QByteArrayLiteral("ACK");
const QByteArray Nak = QByteArrayLiteral("NAK");
const QByteArray DataNotFound = QByteArrayLiteral("ACKDataNotFound");
const QByteArray InvalidSession = QByteArrayLiteral("ACKInvalid Session Number");

}  // namespace

bool SimInstrumentLogs::IsLogRequest(const QByteArray& Request)
{
    static const QList<QByteArray> commands{"CKE", "DED", "CKD", "RSS", "DSD", "CLE", "CLD"};
    return Request.size() >= 3 && commands.contains(Request.left(3));
}

void SimInstrumentLogs::ArmFault(const QByteArray& Command, LogFault Fault, int Times)
{
    Faults[Command.left(3)] = {Fault, Times};
}

int SimInstrumentLogs::FaultsApplied(LogFault Fault) const
{
    const auto it = Applied.find(Fault);
    return it == Applied.end() ? 0 : it->second;
}

// Times counts down on each use and the entry is removed when it reaches zero: armed with Times 2,
// the next two requests get the fault and the third none. An entry whose Times is already zero or
// less never fires.
std::optional<LogFault> SimInstrumentLogs::TakeFault(const QByteArray& Command)
{
    const auto it = Faults.find(Command);
    if (it == Faults.end() || it->second.Times <= 0)
        return std::nullopt;
    const LogFault f = it->second.Fault;
    if (--it->second.Times == 0)
        Faults.erase(it);
    ++Applied[f];
    return f;
}

LogAnswer SimInstrumentLogs::Answer(const QByteArray& Request)
{
    LogAnswer a;
    if (!IsLogRequest(Request))
        return a;
    a.Handled = true;
    // Recorded before any fault is taken, so refused and lost requests appear in Requests too.
    RequestLog.append(Request);
    const QByteArray command = Request.left(3);
    const auto fault = TakeFault(command);
    if (fault == LogFault::LoseReply) {
        a.Lost = true;
        return a;
    }
    if (fault == LogFault::Refuse) {
        a.Reply = Nak;
        return a;
    }
    if (command == "CKE")
        a.Reply = CountEvents();
    else if (command == "DED")
        a.Reply = EventPacket(Request, fault);
    else if (command == "CKD")
        a.Reply = CountSessions();
    else if (command == "RSS")
        a.Reply = SessionHeader(Request, fault);
    else if (command == "DSD")
        a.Reply = RecordPacket(Request, fault);
    else if (command == "CLE") {
        EventLog.clear();
        // Clearing also drops the stated count, so a later "CKE" reports the real number again,
        // which is now 0.
        StatedEvents = -1;
        a.Reply = Ack;
    } else if (command == "CLD") {
        SessionLog.clear();
        StatedSessions = -1;
        a.Reply = Ack;
    }
    return a;
}

QByteArray SimInstrumentLogs::CountEvents() const
{
    const int n = StatedEvents >= 0 ? StatedEvents : int(EventLog.size());
    return Ack + char(uint8_t(std::min(n, MaxByte)));
}

QByteArray SimInstrumentLogs::EventPacket(const QByteArray& Request, std::optional<LogFault> Fault) const
{
    // Needs the three letters plus the first-entry and count bytes.
    if (Request.size() < 5)
        return Nak;
    const int first = Arg(Request, 0);
    const int wanted = Arg(Request, 1);
    const int held = int(EventLog.size());
    // Entries are numbered from 1, so 0 or a number past the last held answers DataNotFound; an
    // empty log answers it for every request.
    if (first < 1 || first > held)
        return DataNotFound;
    // At most what remains from first on: with 10 held, first 8 and 5 wanted, 3 entries follow.
    // WrongNumber changes only the stated first number below, not which entries are sent.
    const int n = Fault == LogFault::EmptyPacket ? 0 : std::min(wanted, held - first + 1);
    QByteArray r = Ack;
    r.append(char(uint8_t(Fault == LogFault::WrongNumber ? first + 1 : first)));
    r.append(char(uint8_t(Fault == LogFault::CutShort ? n + 1 : n)));
    for (int i = 0; i < n; ++i) {
        const SimLogEvent& e = EventLog[size_t(first - 1 + i)];
        Le32(r, e.Start);
        Le16(r, uint16_t(e.Peak));
        Le16(r, uint16_t(e.Average));
        Le16(r, uint16_t(e.Duration));
    }
    return r;
}

QByteArray SimInstrumentLogs::CountSessions() const
{
    // The count is capped before either reply form is chosen, so both carry a single count byte.
    const int n = std::min(StatedSessions >= 0 ? StatedSessions : int(SessionLog.size()), MaxByte);
    if (!IsDatalogger)
        return QByteArrayLiteral("ACKNot a Datalogger") + char(uint8_t(n));
    return Ack + char(uint8_t(n));
}

QByteArray SimInstrumentLogs::EncodeHeader(const SimSession& Session)
{
    const SimSessionHeader& h = Session.Header;
    // Starts as 64 zero bytes; offsets 44 to 51, 58, 59 and 61 to 63 are never written and stay
    // zero.
    QByteArray b(HeaderBytes, '\0');
    Put16(b, 0, uint16_t(h.FirstValue));
    Put16(b, 2, uint16_t(h.SecondValue));
    // Capped at 32767 so the held count fits the signed 16-bit field.
    const int16_t records =
        h.StatedRecords ? *h.StatedRecords : int16_t(std::min<size_t>(Session.Records.size(), 32767));
    Put16(b, 4, uint16_t(records));
    Put32(b, 6, h.StartTime);
    Put32(b, 10, h.StopTime);
    Put32(b, 14, h.Serial);
    Put16(b, 18, uint16_t(h.SampleInterval));
    Put16(b, 20, h.Settings);
    Put16(b, 22, uint16_t(h.Min));
    Put16(b, 24, uint16_t(h.Max));
    Put16(b, 26, uint16_t(h.Average));
    Put16(b, 28, uint16_t(h.Twa));
    Put16(b, 30, uint16_t(h.Stel));
    Put16(b, 32, uint16_t(h.TempMin));
    Put16(b, 34, uint16_t(h.TempMax));
    Put16(b, 36, uint16_t(h.DangerAlarm));
    Put16(b, 38, uint16_t(h.WarnAlarm));
    Put16(b, 40, uint16_t(h.TwaAlarm));
    Put16(b, 42, uint16_t(h.StelAlarm));
    for (int i = 0; i < 4; ++i)
        b[52 + i] = h.Version[size_t(i)];
    Put16(b, 56, h.AlarmFlags);
    b[60] = char(h.SensorCode);
    return b;
}

QByteArray SimInstrumentLogs::SessionHeader(const QByteArray& Request, std::optional<LogFault> Fault) const
{
    if (Request.size() < 4)
        return Nak;
    const int session = Arg(Request, 0);
    if (session < 1 || session > int(SessionLog.size()))
        return InvalidSession;
    QByteArray header = EncodeHeader(SessionLog[size_t(session - 1)]);
    // Both faults keep only the first 10 bytes: the two values, the record count and the start
    // time.
    if (Fault == LogFault::EmptyPacket || Fault == LogFault::CutShort)
        header.truncate(10);
    return Ack + header;
}

QByteArray SimInstrumentLogs::RecordPacket(const QByteArray& Request, std::optional<LogFault> Fault) const
{
    if (Request.size() < 7)
        return Nak;
    const int session = Arg(Request, 0);
    // Request bytes 0x01 0x2C ask for record 300 on; the reply below states that number as 0x2C
    // 0x01.
    const int first = Arg(Request, 1) * 256 + Arg(Request, 2);  // high byte first
    const int wanted = Arg(Request, 3);
    if (session < 1 || session > int(SessionLog.size()))
        return InvalidSession;
    const std::vector<SimLogRecord>& records = SessionLog[size_t(session - 1)].Records;
    const int held = int(records.size());
    if (first < 1 || first > held)
        return DataNotFound;
    const int n = Fault == LogFault::EmptyPacket ? 0 : std::min(wanted, held - first + 1);
    const int stated = Fault == LogFault::WrongNumber ? first + 1 : first;
    // The session's own number: the one listed last is session 1.
    const int own = int(SessionLog.size()) + 1 - session;
    QByteArray r = Ack;
    Le16(r, uint16_t(stated));  // low byte first
    r.append(char(uint8_t(Fault == LogFault::CutShort ? n + 1 : n)));
    for (int i = 0; i < n; ++i) {
        const SimLogRecord& rec = records[size_t(first - 1 + i)];
        // Each record is 8 bytes: the session's own number, alarm flags, then Max, Min and Average
        // little-endian. With 3 sessions, records of the first one listed carry 3.
        r.append(char(uint8_t(own)));
        r.append(char(rec.AlarmFlags));
        Le16(r, uint16_t(rec.Max));
        Le16(r, uint16_t(rec.Min));
        Le16(r, uint16_t(rec.Average));
    }
    return r;
}

}  // namespace sim
