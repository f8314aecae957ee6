#pragma once
// The simulated single-gas instrument's logs: an event log, and a datalog of
// sessions, each with a header and any number of records. It answers the log
// requests ("CKE", "DED", "CKD", "RSS", "DSD", "CLE", "CLD") as the instrument
// does, request bytes in, reply bytes out, in packets of the size asked for,
// with the end texts "DataNotFound" and "Invalid Session Number". It writes
// its own wire bytes (entries, headers and records little-endian; the first
// record number of a "DSD" reply low byte first).
//
// Faults, armed per command and counted: a refusal ("NAK"), a lost reply, a
// packet that starts at the wrong number, a packet without entries, and a
// packet that announces more entries than it holds.

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

struct SimLogEvent {
    uint32_t Start = 0;  // instrument time
    int16_t Peak = 0;
    int16_t Average = 0;
    int16_t Duration = 0;  // seconds
};

struct SimSessionHeader {
    int16_t FirstValue = 0;
    int16_t SecondValue = 0;
    // The record count the header states; unset: the number of records held
    // (at most 32767).
    std::optional<int16_t> StatedRecords;
    uint32_t StartTime = 0;
    uint32_t StopTime = 0;
    uint32_t Serial = 0;
    int16_t SampleInterval = 0;
    uint16_t Settings = 0;
    int16_t Min = 0, Max = 0, Average = 0, Twa = 0, Stel = 0;
    int16_t TempMin = 0, TempMax = 0;
    int16_t DangerAlarm = 0, WarnAlarm = 0, TwaAlarm = 0, StelAlarm = 0;
    std::array<char, 4> Version{{'0', '0', '0', '0'}};
    uint16_t AlarmFlags = 0;
    uint8_t SensorCode = 0;
};

struct SimLogRecord {
    uint8_t AlarmFlags = 0;
    int16_t Max = 0;
    int16_t Min = 0;
    int16_t Average = 0;
};

struct SimSession {
    SimSessionHeader Header;
    std::vector<SimLogRecord> Records;
};

enum class LogFault : uint8_t {
    Refuse,       // answered "NAK"
    LoseReply,    // no answer at all
    WrongNumber,  // a packet that starts one number after the one asked for
    EmptyPacket,  // a packet with no entries or records (a header of 10 bytes)
    CutShort,     // a packet that announces one entry more than it holds
};

// What the logs make of one request.
struct LogAnswer {
    bool Handled = false;  // a log request
    bool Lost = false;     // the reply is lost (no bytes go back)
    QByteArray Reply;
};

class SimInstrumentLogs {
public:
    // True for the seven log requests (by their three letters).
    static bool IsLogRequest(const QByteArray& Request);

    LogAnswer Answer(const QByteArray& Request);

    // The event log (entries are numbered from 1; "CKE" reports at most 255).
    void SetEvents(std::vector<SimLogEvent> Value) { EventLog = std::move(Value); }
    void AddEvent(const SimLogEvent& Event) { EventLog.push_back(Event); }
    const std::vector<SimLogEvent>& Events() const { return EventLog; }
    // The count "CKE" reports instead of the number held (-1: the number held).
    void SetStatedEventCount(int Value) { StatedEvents = Value; }

    // The datalog. Sessions are listed from 1 ("RSS" j and "DSD" j ask for the
    // j-th); the instrument lists them in the reverse of their own numbers, so
    // the j-th of n sessions is the session numbered n + 1 - j and its records
    // carry that number (the session listed last carries 1).
    void AddSession(SimSession Session) { SessionLog.push_back(std::move(Session)); }
    std::vector<SimSession>& Sessions() { return SessionLog; }
    // The count "CKD" reports instead of the number held (-1: the number held).
    void SetStatedSessionCount(int Value) { StatedSessions = Value; }
    // An instrument without datalog answers "CKD" with "ACKNot a Datalogger"
    // and the session count as its last byte.
    void SetDatalogger(bool Value) { IsDatalogger = Value; }

    // The next Times requests of Command (three letters) get Fault.
    void ArmFault(const QByteArray& Command, LogFault Fault, int Times = 1);
    int FaultsApplied(LogFault Fault) const;

    // The 64 header bytes of a session as "RSS" sends them.
    static QByteArray EncodeHeader(const SimSession& Session);

    // Every log request received, in order.
    QList<QByteArray> Requests() const { return RequestLog; }
    void ClearRecord() { RequestLog.clear(); }

private:
    struct Armed {
        LogFault Fault;
        int Times;
    };
    std::optional<LogFault> TakeFault(const QByteArray& Command);

    QByteArray CountEvents() const;
    QByteArray EventPacket(const QByteArray& Request, std::optional<LogFault> Fault) const;
    QByteArray CountSessions() const;
    QByteArray SessionHeader(const QByteArray& Request, std::optional<LogFault> Fault) const;
    QByteArray RecordPacket(const QByteArray& Request, std::optional<LogFault> Fault) const;

    std::vector<SimLogEvent> EventLog;
    std::vector<SimSession> SessionLog;
    int StatedEvents = -1;
    int StatedSessions = -1;
    bool IsDatalogger = true;
    std::map<QByteArray, Armed> Faults;
    std::map<LogFault, int> Applied;
    QList<QByteArray> RequestLog;
};

}  // namespace sim
