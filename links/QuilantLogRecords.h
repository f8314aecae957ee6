#pragma once
// The single-gas instrument's event log, session headers and datalog records
// as they come over the link, the requests that ask for them, the parsers of
// the replies and the tables the downloads fill.
//
// Entries, headers and records are little-endian. Request arguments (session
// and record numbers) go high byte first; the first record number of a "DSD"
// reply comes low byte first. Every parser here is a pure function over the
// reply bytes and checks lengths before it reads: a reply that announces more
// than it holds is a failed packet, never a read past its end.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Result of a session or record download.
enum TDownloadResult : uint8_t { ddNoError = 0, ddMissingData = 1, ddExtraData = 2, ddMisMatchedSession = 3 };

// One event log entry (10 bytes as the instrument sends it).
struct TInstrumentEventRecord {
    uint32_t StartTime = 0;   // instrument time: packed date and time or seconds since power-on
    int16_t PeakReading = 0;  // "pmax"
    int16_t AvgReading = 0;   // "pavg"
    int16_t Duration = 0;     // seconds, "duration"

    bool operator==(const TInstrumentEventRecord&) const = default;
};

// One session header: 66 bytes as stored, the letters "CK" (the tail of the
// reply's "ACK") followed by the instrument's 64-byte header. The fields are
// read from Stored through the accessors; header offset h is stored at h + 2.
struct TSessionHeaderRecord {
    std::array<uint8_t, 66> Stored{};

    int16_t FirstValue() const;        // header  0
    int16_t SecondValue() const;       // header  2
    int16_t NumOfPts() const;          // header  4: records of the session, "numofpts"
    uint32_t StartTime() const;        // header  6
    uint32_t StopTime() const;         // header 10
    uint32_t SerialNumber() const;     // header 14
    int16_t SampleInterval() const;    // header 18, seconds
    uint16_t Settings() const;         // header 20
    int16_t MinReading() const;        // header 22, "pmin"
    int16_t MaxReading() const;        // header 24, "pmax"
    int16_t AvgReading() const;        // header 26, "pavg"
    int16_t TWA() const;               // header 28
    int16_t STEL() const;              // header 30
    int16_t TempMin() const;           // header 32
    int16_t TempMax() const;           // header 34
    int16_t DangerAlarm() const;       // header 36, "dangeralmhigh"
    int16_t WarnAlarm() const;         // header 38, "warnalmhigh"
    int16_t TwaAlarm() const;          // header 40
    int16_t StelAlarm() const;         // header 42
    QByteArray SoftwareVersion() const;  // header 52, four characters
    uint16_t AlarmFlags() const;       // header 56
    uint8_t SensorCode() const;        // header 60

    bool operator==(const TSessionHeaderRecord&) const = default;
};

// One datalog record (8 bytes as sent).
struct TDatalogRecord {
    uint8_t Session = 0;
    uint8_t AlarmFlags = 0;
    int16_t MaxReading = 0;  // "pmax"
    int16_t MinReading = 0;  // "pmin"
    int16_t AvgReading = 0;  // "pavg"

    bool operator==(const TDatalogRecord&) const = default;
};

namespace quilantlog {

// Sizes and offsets of the layouts.
inline constexpr int EventSize = 10;
inline constexpr int EventStartAt = 0;
inline constexpr int EventPeakAt = 4;
inline constexpr int EventAvgAt = 6;
inline constexpr int EventDurationAt = 8;

inline constexpr int HeaderSize = 64;
inline constexpr int StoredHeaderSize = 66;
inline constexpr int StoredHeaderShift = 2;  // header offset h is stored at h + 2
inline constexpr int HeaderFirstValueAt = 0;
inline constexpr int HeaderSecondValueAt = 2;
inline constexpr int HeaderNumOfPtsAt = 4;
inline constexpr int HeaderStartTimeAt = 6;
inline constexpr int HeaderStopTimeAt = 10;
inline constexpr int HeaderSerialAt = 14;
inline constexpr int HeaderSampleIntAt = 18;
inline constexpr int HeaderSettingsAt = 20;
inline constexpr int HeaderMinAt = 22;
inline constexpr int HeaderMaxAt = 24;
inline constexpr int HeaderAvgAt = 26;
inline constexpr int HeaderTwaAt = 28;
inline constexpr int HeaderStelAt = 30;
inline constexpr int HeaderTempMinAt = 32;
inline constexpr int HeaderTempMaxAt = 34;
inline constexpr int HeaderDangerAlarmAt = 36;
inline constexpr int HeaderWarnAlarmAt = 38;
inline constexpr int HeaderTwaAlarmAt = 40;
inline constexpr int HeaderStelAlarmAt = 42;
inline constexpr int HeaderVersionAt = 52;
inline constexpr int HeaderVersionSize = 4;
inline constexpr int HeaderAlarmFlagsAt = 56;
inline constexpr int HeaderSensorCodeAt = 60;

inline constexpr int RecordSize = 8;
inline constexpr int RecordSessionAt = 0;
inline constexpr int RecordAlarmFlagsAt = 1;
inline constexpr int RecordMaxAt = 2;
inline constexpr int RecordMinAt = 4;
inline constexpr int RecordAvgAt = 6;

// Most records of one session that a download asks for.
inline constexpr int MaxRecordCount = 8184;
// Requests repeated after a failed packet before the download fails (6 tries in all).
inline constexpr int MaxRetries = 5;
// Events asked for per "DED" request.
inline constexpr int EventsPerPacket = 3;
// Records asked for per "DSD" request unless set otherwise.
inline constexpr int DefaultRecordsPerPacket = 4;

// Texts of the instrument's replies.
inline constexpr char AckText[] = "ACK";
inline constexpr char DataNotFoundText[] = "DataNotFound";
inline constexpr char InvalidSessionText[] = "Invalid Session Number";
inline constexpr char NotDataloggerText[] = "ACKNot a Datalogger";

// Decoders (nullopt unless given exactly the layout's size).
std::optional<TInstrumentEventRecord> DecodeEvent(std::span<const uint8_t> Wire);
std::optional<TSessionHeaderRecord> DecodeSessionHeader(std::span<const uint8_t> Header64);
std::optional<TDatalogRecord> DecodeDatalogRecord(std::span<const uint8_t> Wire);
// The bytes as the instrument sends them (for tests and tools).
std::array<uint8_t, EventSize> EncodeEvent(const TInstrumentEventRecord& Event);
std::array<uint8_t, RecordSize> EncodeDatalogRecord(const TDatalogRecord& Record);

// Requests.
QByteArray CountEventsRequest();                                  // "CKE"
QByteArray EventPacketRequest(int FirstEvent, int Wanted);         // "DED" first wanted
QByteArray CountSessionsRequest();                                // "CKD"
QByteArray SessionHeaderRequest(int Session);                     // "RSS" session
// "DSD" session, record number high byte first, records wanted.
QByteArray RecordPacketRequest(int Session, int FirstRecord, int Wanted);
QByteArray ClearEventsRequest();                                  // "CLE"
QByteArray ClearDataloggerRequest();                              // "CLD"

// The count reply of "CKE" or "CKD": it contains "ACK", is at most 4
// characters long and holds a byte after "ACK", which is the count.
std::optional<uint8_t> ParseCountReply(const QByteArray& Reply);
// A "CKD" reply of an instrument without datalog.
bool IsNotDataloggerReply(const QByteArray& Reply);
// The session count such a reply carries in its last byte.
std::optional<uint8_t> NotDataloggerCount(const QByteArray& Reply);
// A clear request succeeded.
bool IsClearedReply(const QByteArray& Reply);

enum class TPacketKind : uint8_t {
    Failed,        // no "ACK", or shorter than what it announces
    DataNotFound,  // "DataNotFound" ("DED", "DSD")
    InvalidSession,  // "Invalid Session Number" ("RSS", "DSD")
    Data,
};

// "DED" reply: "ACK", first event number, n, n entries of 10 bytes.
struct TEventPacket {
    TPacketKind Kind = TPacketKind::Failed;
    int FirstEvent = 0;
    std::vector<TInstrumentEventRecord> Entries;
};
TEventPacket ParseEventPacket(const QByteArray& Reply);

// "RSS" reply: "ACK" and the 64-byte header; stored from the "CK" on.
struct TSessionHeaderPacket {
    TPacketKind Kind = TPacketKind::Failed;
    TSessionHeaderRecord Header;
};
TSessionHeaderPacket ParseSessionHeaderPacket(const QByteArray& Reply);

// "DSD" reply: "ACK", first record number low byte first, n, n records of 8 bytes.
struct TRecordPacket {
    TPacketKind Kind = TPacketKind::Failed;
    int FirstRecord = 0;
    std::vector<TDatalogRecord> Records;
};
TRecordPacket ParseRecordPacket(const QByteArray& Reply);

// A header's record count as a download uses it: limited to 0..MaxRecordCount.
int LimitedRecordCount(const TSessionHeaderRecord& Header);

}  // namespace quilantlog

// The downloaded event log: entries numbered from 1 in the order they came.
// It holds every event the instrument reports (at most 255 by its count byte,
// plus the tail of a last packet), so no entry is dropped or written beyond
// the table.
class TInstrumentEventList {
public:
    void Clear() { Entries.clear(); }
    int Count() const { return int(Entries.size()); }
    // Appends the next entry; its number is the new Count().
    void Append(const TInstrumentEventRecord& Event) { Entries.push_back(Event); }
    // Entry N (1..Count()); nullopt outside.
    std::optional<TInstrumentEventRecord> At(int N) const;
    const std::vector<TInstrumentEventRecord>& All() const { return Entries; }

private:
    std::vector<TInstrumentEventRecord> Entries;
};

// The downloaded session headers, index 1..Count() (index 0 holds nothing).
class TSessionHeaderList {
public:
    // Sized for entries 1..Count; every entry empty.
    void Resize(int Count);
    int Count() const { return int(Entries.size()); }
    // Stores entry N; false (nothing written) when N is not in 1..Count().
    bool Set(int N, const TSessionHeaderRecord& Header);
    std::optional<TSessionHeaderRecord> At(int N) const;
    // Lowers the count to N (the headers actually got); never raises it.
    void Truncate(int N);

private:
    std::vector<TSessionHeaderRecord> Entries;
};

// The downloaded datalog records, indexed by record number from 1. The table
// only grows; it holds at most MaxRecordCount records (numbers above are not
// stored).
class TDatalogRecordList {
public:
    // Largest record number this table stores.
    static constexpr int Capacity = quilantlog::MaxRecordCount;

    // Stores record N (growing the table); false when N is not in 1..Capacity.
    bool Set(int N, const TDatalogRecord& Record);
    // Record N; nullopt when it was never stored.
    std::optional<TDatalogRecord> At(int N) const;
    // Highest record number the table has room for so far (0 when empty).
    int Size() const { return int(Entries.size()); }

private:
    std::vector<std::optional<TDatalogRecord>> Entries;
};
