/*
 * Turns the log protocol's bytes into records and back. Little-endian helpers read and write
 * fields at fixed offsets. Request builders make the commands, and the packet parsers find the
 * data after the first "ACK", check that enough bytes follow and decode the entries. A parsed
 * packet keeps its default Kind unless it is fully usable or names an invalid session or missing
 * data. Session headers are stored behind the letters "CK", so every header accessor adds
 * StoredHeaderShift to its offset. The lists use 1-based numbers and refuse numbers outside their
 * range.
 */
#include "links/QuilantLogRecords.h"

#include <algorithm>

namespace quilantlog {
namespace {

// Little-endian numbers at an offset; callers have checked the length.
uint16_t U16(std::span<const uint8_t> B, int At)
{
    // Example: the bytes 0x34 0x12 read as 0x1234.
    return uint16_t(B[At] | (B[At + 1] << 8));
}
// The 16 bits are taken as signed, so 0xFFFF reads as -1.
int16_t I16(std::span<const uint8_t> B, int At) { return int16_t(U16(B, At)); }
uint32_t U32(std::span<const uint8_t> B, int At)
{
    return uint32_t(B[At]) | (uint32_t(B[At + 1]) << 8) | (uint32_t(B[At + 2]) << 16)
        | (uint32_t(B[At + 3]) << 24);
}
void PutU16(std::span<uint8_t> B, int At, uint16_t V)
{
    B[At] = uint8_t(V);
    B[At + 1] = uint8_t(V >> 8);
}
// Writes the least significant byte first, the inverse of U32.
void PutU32(std::span<uint8_t> B, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = uint8_t(V >> (8 * i));
}

// A view over the array's own bytes as unsigned values; it holds only while A lives unchanged.
std::span<const uint8_t> Bytes(const QByteArray& A)
{
    return {reinterpret_cast<const uint8_t*>(A.constData()), size_t(A.size())};
}

QByteArray Command(const char* Letters, std::initializer_list<int> Args)
{
    // Each argument becomes one byte that keeps only its low 8 bits, so 300 would go out as 44;
    // wider numbers must be split by the caller.
    QByteArray m(Letters);
    for (int a : Args)
        m.append(char(uint8_t(a)));
    return m;
}

// Position of the first byte after the first "ACK"; -1 without "ACK".
int DataStart(const QByteArray& Reply)
{
    const int at = Reply.indexOf(AckText);
    // Three is the length of "ACK": for "xACK\x05" the match is at 1 and the data start at 4.
    return at < 0 ? -1 : at + 3;
}

// Where a packet reply's data start; -1 without "ACK", or when the reply
// says the session is invalid or the data were not found (each looked for
// only where the request can get that answer), with Packet.Kind set to say so.
template <class Packet>
int PacketDataStart(const QByteArray& Reply, Packet& P, bool InvalidSession, bool DataNotFound)
{
    const int at = DataStart(Reply);
    if (at < 0)
        return -1;
    // These texts are looked for only after an "ACK" is found, so a reply without "ACK" keeps the
    // default Kind.
    if (InvalidSession && Reply.contains(InvalidSessionText)) {
        P.Kind = TPacketKind::InvalidSession;
        return -1;
    }
    if (DataNotFound && Reply.contains(DataNotFoundText)) {
        P.Kind = TPacketKind::DataNotFound;
        return -1;
    }
    return at;
}

// The entries of a packet reply: the count byte at At + CountAt, then that
// many entries of Size bytes from At + EntriesAt. False, with Out unchanged,
// when the reply has no count or fewer bytes than the entries it announces.
template <class Entry>
bool CountedEntries(const QByteArray& Reply, int At, int CountAt, int EntriesAt, int Size,
                    std::optional<Entry> (*Decode)(std::span<const uint8_t>), std::vector<Entry>& Out)
{
    // CountAt lies before EntriesAt in both callers, so this check also proves that the count byte
    // is present.
    if (Reply.size() < At + EntriesAt)
        return false;
    const auto b = Bytes(Reply);
    const int n = b[At + CountAt];
    // Example: At 3, EntriesAt 2 and a count of 4 entries of 10 bytes need a reply of at least 45
    // bytes.
    if (Reply.size() - (At + EntriesAt) < n * Size)
        return false;
    for (int i = 0; i < n; ++i)
        Out.push_back(*Decode(b.subspan(At + EntriesAt + i * Size, Size)));
    return true;
}

}  // namespace

std::optional<TInstrumentEventRecord> DecodeEvent(std::span<const uint8_t> Wire)
{
    if (Wire.size() != size_t(EventSize))
        return std::nullopt;
    TInstrumentEventRecord e;
    e.StartTime = U32(Wire, EventStartAt);
    e.PeakReading = I16(Wire, EventPeakAt);
    e.AvgReading = I16(Wire, EventAvgAt);
    e.Duration = I16(Wire, EventDurationAt);
    return e;
}

std::array<uint8_t, EventSize> EncodeEvent(const TInstrumentEventRecord& Event)
{
    // Bytes that no field covers stay zero; DecodeEvent of the result gives back the same values.
    std::array<uint8_t, EventSize> w{};
    PutU32(w, EventStartAt, Event.StartTime);
    PutU16(w, EventPeakAt, uint16_t(Event.PeakReading));
    PutU16(w, EventAvgAt, uint16_t(Event.AvgReading));
    PutU16(w, EventDurationAt, uint16_t(Event.Duration));
    return w;
}

std::optional<TSessionHeaderRecord> DecodeSessionHeader(std::span<const uint8_t> Header64)
{
    if (Header64.size() != size_t(HeaderSize))
        return std::nullopt;
    TSessionHeaderRecord h;
    // The two letters put the header at the same offset that a parsed "RSS" reply gives it, so the
    // accessors read both kinds alike.
    h.Stored[0] = 'C';
    h.Stored[1] = 'K';
    std::copy(Header64.begin(), Header64.end(), h.Stored.begin() + StoredHeaderShift);
    return h;
}

std::optional<TDatalogRecord> DecodeDatalogRecord(std::span<const uint8_t> Wire)
{
    if (Wire.size() != size_t(RecordSize))
        return std::nullopt;
    TDatalogRecord r;
    r.Session = Wire[RecordSessionAt];
    r.AlarmFlags = Wire[RecordAlarmFlagsAt];
    r.MaxReading = I16(Wire, RecordMaxAt);
    r.MinReading = I16(Wire, RecordMinAt);
    r.AvgReading = I16(Wire, RecordAvgAt);
    return r;
}

std::array<uint8_t, RecordSize> EncodeDatalogRecord(const TDatalogRecord& Record)
{
    std::array<uint8_t, RecordSize> w{};
    w[RecordSessionAt] = Record.Session;
    w[RecordAlarmFlagsAt] = Record.AlarmFlags;
    PutU16(w, RecordMaxAt, uint16_t(Record.MaxReading));
    PutU16(w, RecordMinAt, uint16_t(Record.MinReading));
    PutU16(w, RecordAvgAt, uint16_t(Record.AvgReading));
    return w;
}

QByteArray CountEventsRequest() { return QByteArrayLiteral("CKE"); }
QByteArray EventPacketRequest(int FirstEvent, int Wanted) { return Command("DED", {FirstEvent, Wanted}); }
QByteArray CountSessionsRequest() { return QByteArrayLiteral("CKD"); }
QByteArray SessionHeaderRequest(int Session) { return Command("RSS", {Session}); }
QByteArray RecordPacketRequest(int Session, int FirstRecord, int Wanted)
{
    // The first record goes high byte first, so 300 is sent as 1 then 44, while a "DSD" reply
    // carries it low byte first.
    return Command("DSD", {Session, FirstRecord / 256, FirstRecord % 256, Wanted});
}
QByteArray ClearEventsRequest() { return QByteArrayLiteral("CLE"); }
QByteArray ClearDataloggerRequest() { return QByteArrayLiteral("CLD"); }

std::optional<uint8_t> ParseCountReply(const QByteArray& Reply)
{
    const int at = DataStart(Reply);
    // With at most four bytes and a byte after "ACK", only "ACK" at the start plus one count byte
    // passes: "ACK\x07" gives 7.
    if (at < 0 || Reply.size() > 4 || at >= Reply.size())
        return std::nullopt;
    return uint8_t(Reply[at]);
}

bool IsNotDataloggerReply(const QByteArray& Reply) { return Reply.contains(NotDataloggerText); }

std::optional<uint8_t> NotDataloggerCount(const QByteArray& Reply)
{
    if (Reply.isEmpty())
        return std::nullopt;
    // The count is the last byte of the reply, whatever text comes before it.
    return uint8_t(Reply.back());
}

bool IsClearedReply(const QByteArray& Reply) { return Reply.contains(AckText); }

TEventPacket ParseEventPacket(const QByteArray& Reply)
{
    TEventPacket p;
    const int at = PacketDataStart(Reply, p, /*InvalidSession=*/false, /*DataNotFound=*/true);
    if (at < 0)
        return p;
    // The layout after "ACK" is the first event number (one byte), the entry count, then the
    // entries.
    constexpr int FirstAt = 0, CountAt = 1, EntriesAt = 2;
    if (!CountedEntries(Reply, at, CountAt, EntriesAt, EventSize, DecodeEvent, p.Entries))
        return p;
    // FirstEvent and Kind are set only when every announced entry is present, so a short packet
    // keeps its default Kind.
    p.FirstEvent = Bytes(Reply)[at + FirstAt];
    p.Kind = TPacketKind::Data;
    return p;
}

TSessionHeaderPacket ParseSessionHeaderPacket(const QByteArray& Reply)
{
    TSessionHeaderPacket p;
    const int at = PacketDataStart(Reply, p, /*InvalidSession=*/true, /*DataNotFound=*/false);
    if (at < 0)
        return p;
    // Bytes after the header are ignored.
    if (Reply.size() - at < HeaderSize)
        return p;  // header cut short
    const auto b = Bytes(Reply);
    // Stored from the second letter of "ACK" on: "CK" and the 64 header bytes.
    std::copy_n(b.begin() + (at - StoredHeaderShift), StoredHeaderSize, p.Header.Stored.begin());
    p.Kind = TPacketKind::Data;
    return p;
}

TRecordPacket ParseRecordPacket(const QByteArray& Reply)
{
    TRecordPacket p;
    const int at = PacketDataStart(Reply, p, /*InvalidSession=*/true, /*DataNotFound=*/true);
    if (at < 0)
        return p;
    constexpr int FirstLowAt = 0, FirstHighAt = 1, CountAt = 2, RecordsAt = 3;
    if (!CountedEntries(Reply, at, CountAt, RecordsAt, RecordSize, DecodeDatalogRecord, p.Records))
        return p;
    const auto b = Bytes(Reply);
    // Low byte first: 0x2C 0x01 gives record 300.
    p.FirstRecord = b[at + FirstLowAt] | (b[at + FirstHighAt] << 8);
    p.Kind = TPacketKind::Data;
    return p;
}

int LimitedRecordCount(const TSessionHeaderRecord& Header)
{
    // NumOfPts is signed: a negative count becomes 0 and larger counts are capped at
    // MaxRecordCount.
    return std::clamp(int(Header.NumOfPts()), 0, MaxRecordCount);
}

}  // namespace quilantlog

using namespace quilantlog;

namespace {
std::span<const uint8_t> Stored(const TSessionHeaderRecord& H) { return H.Stored; }
int16_t HI16(const TSessionHeaderRecord& H, int HeaderAt)
{
    // Header offsets count from the first header byte, behind the two stored letters.
    const int at = HeaderAt + StoredHeaderShift;
    return int16_t(Stored(H)[at] | (Stored(H)[at + 1] << 8));
}
uint16_t HU16(const TSessionHeaderRecord& H, int HeaderAt) { return uint16_t(HI16(H, HeaderAt)); }
uint32_t HU32(const TSessionHeaderRecord& H, int HeaderAt)
{
    // Two 16-bit halves, low half first, which gives the same value as a little-endian 32-bit
    // read.
    return uint32_t(HU16(H, HeaderAt)) | (uint32_t(HU16(H, HeaderAt + 2)) << 16);
}
}  // namespace

int16_t TSessionHeaderRecord::FirstValue() const { return HI16(*this, HeaderFirstValueAt); }
int16_t TSessionHeaderRecord::SecondValue() const { return HI16(*this, HeaderSecondValueAt); }
int16_t TSessionHeaderRecord::NumOfPts() const { return HI16(*this, HeaderNumOfPtsAt); }
uint32_t TSessionHeaderRecord::StartTime() const { return HU32(*this, HeaderStartTimeAt); }
uint32_t TSessionHeaderRecord::StopTime() const { return HU32(*this, HeaderStopTimeAt); }
uint32_t TSessionHeaderRecord::SerialNumber() const { return HU32(*this, HeaderSerialAt); }
int16_t TSessionHeaderRecord::SampleInterval() const { return HI16(*this, HeaderSampleIntAt); }
uint16_t TSessionHeaderRecord::Settings() const { return HU16(*this, HeaderSettingsAt); }
int16_t TSessionHeaderRecord::MinReading() const { return HI16(*this, HeaderMinAt); }
int16_t TSessionHeaderRecord::MaxReading() const { return HI16(*this, HeaderMaxAt); }
int16_t TSessionHeaderRecord::AvgReading() const { return HI16(*this, HeaderAvgAt); }
int16_t TSessionHeaderRecord::TWA() const { return HI16(*this, HeaderTwaAt); }
int16_t TSessionHeaderRecord::STEL() const { return HI16(*this, HeaderStelAt); }
int16_t TSessionHeaderRecord::TempMin() const { return HI16(*this, HeaderTempMinAt); }
int16_t TSessionHeaderRecord::TempMax() const { return HI16(*this, HeaderTempMaxAt); }
int16_t TSessionHeaderRecord::DangerAlarm() const { return HI16(*this, HeaderDangerAlarmAt); }
int16_t TSessionHeaderRecord::WarnAlarm() const { return HI16(*this, HeaderWarnAlarmAt); }
int16_t TSessionHeaderRecord::TwaAlarm() const { return HI16(*this, HeaderTwaAlarmAt); }
int16_t TSessionHeaderRecord::StelAlarm() const { return HI16(*this, HeaderStelAlarmAt); }
QByteArray TSessionHeaderRecord::SoftwareVersion() const
{
    // The raw HeaderVersionSize bytes, not cut at a zero byte.
    return QByteArray(reinterpret_cast<const char*>(Stored.data()) + HeaderVersionAt + StoredHeaderShift,
                      HeaderVersionSize);
}
uint16_t TSessionHeaderRecord::AlarmFlags() const { return HU16(*this, HeaderAlarmFlagsAt); }
uint8_t TSessionHeaderRecord::SensorCode() const { return Stored[HeaderSensorCodeAt + StoredHeaderShift]; }

std::optional<TInstrumentEventRecord> TInstrumentEventList::At(int N) const
{
    // Numbers are 1-based: At(1) is the first entry and At(0) has no value.
    if (N < 1 || N > Count())
        return std::nullopt;
    return Entries[N - 1];
}

void TSessionHeaderList::Resize(int Count)
{
    // Replaces every entry with an empty header; a negative count leaves the list empty.
    Entries.assign(size_t(std::max(Count, 0)), TSessionHeaderRecord{});
}

bool TSessionHeaderList::Set(int N, const TSessionHeaderRecord& Header)
{
    if (N < 1 || N > Count())
        return false;
    Entries[N - 1] = Header;
    return true;
}

std::optional<TSessionHeaderRecord> TSessionHeaderList::At(int N) const
{
    if (N < 1 || N > Count())
        return std::nullopt;
    return Entries[N - 1];
}

void TSessionHeaderList::Truncate(int N)
{
    // Only shrinks the list: a negative N, or one not below Count, leaves it as it is.
    if (N >= 0 && N < Count())
        Entries.resize(size_t(N));
}

bool TDatalogRecordList::Set(int N, const TDatalogRecord& Record)
{
    // Set may grow the list up to Capacity. Example: with Size 2, Set(5, r) makes Size 5, and
    // records 3 and 4 stay default-constructed.
    if (N < 1 || N > Capacity)
        return false;
    if (N > Size())
        Entries.resize(size_t(N));
    Entries[N - 1] = Record;
    return true;
}

std::optional<TDatalogRecord> TDatalogRecordList::At(int N) const
{
    // At is bounded by the records set so far, not by Capacity.
    if (N < 1 || N > Size())
        return std::nullopt;
    return Entries[N - 1];
}
