/*
 * Simulates an instrument that answers three-letter requests over a framed endpoint. The endpoint
 * asks RequestLength how many bytes a pending request needs and hands each complete one to Answer.
 * Answer looks the name up in a table of handlers and lengths that the constructor fills and
 * SetCommand can replace; log requests go to Logs and firmware upload requests to Flash. Before
 * the handler, Answer takes at most one armed fault, which refuses, silences, garbles or cuts the
 * reply. The unit and sensor pages are state that "RAE" reads and "WAE" overwrites, and the
 * firmware text sets both GX mode and the unit page's firmware word.
 */
#include "sim/SimQuilant.h"

namespace sim {

namespace {

constexpr int PageBytes = 64;
constexpr int LoaderChunkBytes = 128;

// Page bytes 3 to 6 of "WAE" are firmware loader chunks rather than configuration pages.
bool IsLoaderChunk(uint8_t PageByte) { return PageByte >= 3 && PageByte <= 6; }
const QByteArray Ack = QByteArrayLiteral("ACK");
const QByteArray Nak = QByteArrayLiteral("NAK");

// Writes Width bytes low byte first over bytes already in Page, so the caller sizes it first.
void PutLE(QByteArray& Page, int Offset, uint32_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Page[Offset + i] = char((Value >> (8 * i)) & 0xFF);
}

QByteArray LE32(uint32_t Value)
{
    QByteArray out(4, '\0');
    PutLE(out, 0, Value, 4);
    return out;
}

// High byte first: 0x1234 gives 0x12 0x34, as "GGR" and "RAC" send their values.
QByteArray BE16(uint16_t Value)
{
    return QByteArray(1, char(Value >> 8)) + char(Value & 0xFF);
}

// The instrument's packed date and time: seconds of the day in bits 0-16,
// day 17-21, month 22-25, year - 1990 in 26-31.
uint32_t Packed(int Year, int Month, int Day, int SecondsOfDay)
{
    // Seconds of the day reach at most 86399, which fits the 17 bits; year 2009 is stored as 19 in
    // the top six bits.
    return uint32_t(SecondsOfDay) | uint32_t(Day) << 17 | uint32_t(Month) << 22 | uint32_t(Year - 1990) << 26;
}

int FirmwareTimesTen(const QByteArray& Text)
{
    // Leading digits and one decimal digit: "9.5a" -> 95, "10.2" -> 102.
    int whole = 0, tenth = 0;
    qsizetype i = 0;
    // Leading spaces are skipped and only the first digit after the point counts, so "9.05" gives
    // 90; text without leading digits gives 0.
    while (i < Text.size() && Text[i] == ' ')
        ++i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9')
        whole = whole * 10 + (Text[i++] - '0');
    if (i + 1 < Text.size() && Text[i] == '.' && Text[i + 1] >= '0' && Text[i + 1] <= '9')
        tenth = Text[i + 1] - '0';
    return whole * 10 + tenth;
}

// GX from 9.0 on: "8.9" gives 89 and is not GX, "9.0" gives 90 and is.
bool IsGXFirmware(const QByteArray& Text) { return FirmwareTimesTen(Text) >= 90; }

// The unit page's firmware word for a firmware text: tenths for the older
// instruments ("6.3" -> 63), hundredths for GX ones from 9.0 on ("9.5" and
// "9.50" -> 950, "9.01" -> 901).
int FirmwareWord(const QByteArray& Text)
{
    if (!IsGXFirmware(Text))
        return FirmwareTimesTen(Text);
    int whole = 0, hundredths = 0;
    qsizetype i = 0;
    while (i < Text.size() && Text[i] == ' ')
        ++i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9')
        whole = whole * 10 + (Text[i++] - '0');
    if (i < Text.size() && Text[i] == '.') {
        ++i;
        // At most two digits after the point are read, at scales 10 and 1: "9.567" gives 956, and
        // "10" with no point gives 1000.
        for (int scale = 10; scale >= 1 && i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; scale /= 10)
            hundredths += scale * (Text[i++] - '0');
    }
    return whole * 100 + hundredths;
}

}  // namespace

SimQuilant::SimQuilant(QObject* Parent)
    : QObject(Parent), Link(new SimInstrumentEndpoint(this)), Flash(new SimInstrumentFirmware(this))
{
    Link->SetFraming(SimInstrumentEndpoint::Framing::Framed);
    Link->Responder = [this](const QByteArray& Msg) { return Answer(Msg); };
    Link->MessageLength = [this](const QByteArray& Pending) { return RequestLength(Pending); };
    // Built from the TypeCode and FirmwareText the object starts with; SetKind later patches only
    // the type and firmware word.
    UnitPage = DefaultUnitPage(TypeCode, FirmwareWord(FirmwareText));
    SensorPage = DefaultSensorPage();
    AddBuiltInCommands();
    AddLogCommands();
    AddFirmwareCommands();
    Flash->SetGXMode(IsGXFirmware(FirmwareText));
}

void SimQuilant::AddFirmwareCommands()
{
    // Late replies from Flash, such as a delayed acknowledgement, go out through the endpoint
    // directly. A "WEP" request is 3 letters, 2 number bytes, the data and a 2-byte sum: 69 bytes,
    // or 133 in GX mode.
    Flash->Send = [this](const QByteArray& Msg) { Link->SendMessage(Msg); };
    // "WEP": page number (two bytes), the page's data bytes and their sum.
    SetCommand("WEP", [this](const QByteArray& R) { return Flash->Answer(R); },
               [this](const QByteArray&) { return 5 + (Flash->GXMode() ? 128 : 64); });
    SetCommand("PFM", [this](const QByteArray& R) { return Flash->Answer(R); });
}

void SimQuilant::AddLogCommands()
{
    // Argument bytes of each request: "DED" first and count, "RSS" session,
    // "DSD" session, record number (two bytes) and count.
    const std::pair<const char*, int> commands[] = {{"CKE", 0}, {"DED", 2}, {"CKD", 0}, {"RSS", 1},
                                                    {"DSD", 4}, {"CLE", 0}, {"CLD", 0}};
    // Each log request's length is its three letters plus its argument bytes, so 7 for "DSD".
    for (const auto& [name, extra] : commands)
        SetCommand(
            name,
            [this](const QByteArray& Request) -> std::optional<QByteArray> {
                const LogAnswer a = Logs.Answer(Request);
                // A lost reply becomes nullopt, so no bytes go back; these faults are armed on
                // Logs, separately from those Answer applies.
                if (a.Lost)
                    return std::nullopt;
                return a.Reply;
            },
            [n = 3 + extra](const QByteArray&) { return n; });
}

void SimQuilant::SetKind(int Type, const QByteArray& Firmware, char Variant)
{
    TypeCode = Type;
    FirmwareText = Firmware;
    Flash->SetGXMode(IsGXFirmware(Firmware));
    FlashVariant = Variant;
    // Only byte 0 and the firmware word at bytes 2 and 3 change, so the rest of the unit page,
    // including bytes a "WAE" wrote, stays; "9.5" writes 950 as 0xB6 0x03.
    UnitPage[0] = char(Type);
    PutLE(UnitPage, 2, uint32_t(FirmwareWord(Firmware)), 2);
}

QByteArray SimQuilant::DefaultUnitPage(int Type, int Word)
{
    // Bytes not set below stay zero.
    QByteArray p(PageBytes, '\0');
    p[0] = char(Type);
    PutLE(p, 2, uint32_t(Word), 2);
    PutLE(p, 4, 0x0412, 2);            // option word
    PutLE(p, 6, 60, 2);                // datalog interval
    PutLE(p, 14, 30, 2);               // security beep interval
    p[16] = char(0x05);                // status byte
    PutLE(p, 18, 123, 2);
    PutLE(p, 22, 4012345, 4);          // serial number
    PutLE(p, 34, 1, 2);                // sensor: CO
    p[44] = char(15);                  // STEL minutes
    p[45] = char(30);                  // bump reminder days
    PutLE(p, 46, Packed(2009, 3, 2, 10 * 3600 + 30 * 60), 4);  // last full calibration
    p[55] = char(180);                 // calibration due reminder
    PutLE(p, 58, 1234, 2);             // access PIN
    p[60] = char(2);                   // alarm tone
    return p;
}

QByteArray SimQuilant::DefaultSensorPage()
{
    QByteArray p(PageBytes, '\0');
    PutLE(p, 2, 350, 2);   // warning alarm
    PutLE(p, 4, 2000, 2);  // danger alarm
    PutLE(p, 6, 250, 2);   // TWA
    PutLE(p, 8, 1000, 2);  // STEL
    PutLE(p, 18, 1000, 2); // calibration gas
    PutLE(p, 20, Packed(2009, 3, 2, 10 * 3600), 4);
    PutLE(p, 24, Packed(2009, 3, 2, 10 * 3600 + 600), 4);
    PutLE(p, 32, 0, 2);    // sensor status
    return p;
}

// The device's clock is a wall clock without zone or daylight saving: the
// PC's local date and time, carried as UTC so that no zone rule moves them,
// plus the offset the last "STC" set.
QDateTime SimQuilant::Clock() const
{
    const QDateTime pc = QDateTime::currentDateTime();
    // ClockOffsetSecs, in seconds, is what the last accepted "STC" computed.
    return QDateTime(pc.date(), pc.time(), Qt::UTC).addSecs(ClockOffsetSecs);
}

void SimQuilant::SetCommand(const QByteArray& Name, Handler H, Length L)
{
    // Setting a name again replaces both its handler and its length; an empty Length makes the
    // request three bytes long.
    Table[Name] = std::move(H);
    Lengths[Name] = std::move(L);
}

SimQuilant::Length SimQuilant::CommandLength(const QByteArray& Name) const
{
    auto it = Lengths.find(Name);
    return it == Lengths.end() ? Length() : it->second;
}

int SimQuilant::RequestLength(const QByteArray& Pending) const
{
    // 0 while fewer than three bytes are pending, -1 when the three letters name no command, else
    // the command's length for these bytes.
    if (Pending.size() < 3)
        return 0;
    const QByteArray name = Pending.left(3);
    if (!Table.count(name))
        return -1;
    const Length l = CommandLength(name);
    return l ? l(Pending) : 3;
}

SimQuilant::Handler SimQuilant::Command(const QByteArray& Name) const
{
    auto it = Table.find(Name);
    // An empty Handler for an unknown name, so a test can fetch a command, wrap it and set it
    // again.
    return it == Table.end() ? Handler() : it->second;
}

void SimQuilant::ArmFault(QuilantFault Fault, int Count, const QByteArray& Command)
{
    // Faults are kept in the order armed; an empty Command matches any request.
    Faults.push_back({Fault, Count, Command});
}

int SimQuilant::FaultsApplied(QuilantFault Fault) const
{
    auto it = Applied.find(Fault);
    return it == Applied.end() ? 0 : it->second;
}

QStringList SimQuilant::CommandNames() const
{
    QStringList names;
    for (const QByteArray& r : Link->Requests())
        names << QString::fromLatin1(r.left(3));
    return names;
}

int SimQuilant::PageWrites(uint8_t PageByte) const
{
    auto it = Writes.find(PageByte);
    return it == Writes.end() ? 0 : it->second;
}

std::optional<QuilantFault> SimQuilant::TakeFault(const QByteArray& Name)
{
    // The first armed fault matching the name wins, even when later ones also match.
    for (auto it = Faults.begin(); it != Faults.end(); ++it) {
        if (!it->Command.isEmpty() && it->Command != Name)
            continue;
        const QuilantFault f = it->Fault;
        // Removed once its count drops to 0 or less, so an armed count of 0 still applies once;
        // the loop returns right after, so the erased iterator is never advanced.
        if (--it->Count <= 0)
            Faults.erase(it);
        ++Applied[f];
        return f;
    }
    return std::nullopt;
}

std::optional<QByteArray> SimQuilant::Answer(const QByteArray& Request)
{
    const QByteArray name = Request.left(3);
    const std::optional<QuilantFault> fault = TakeFault(name);
    // A Nak fault answers before the handler runs, so the request changes no state; a "WAE" page,
    // for one, is not stored.
    if (fault == QuilantFault::Nak)
        return Nak;
    auto it = Table.find(name);
    // Unknown names answer "NAK"; a handler's nullopt passes through untouched by any fault.
    std::optional<QByteArray> reply = it == Table.end() ? std::optional<QByteArray>(Nak) : it->second(Request);
    if (!reply || !fault)
        return reply;
    switch (*fault) {
    case QuilantFault::Nak:
        return Nak;
    // Silence runs the handler first, so its effects still happen though nothing goes back.
    case QuilantFault::Silence:
        return std::nullopt;
    case QuilantFault::Garbled: {
        QByteArray g = *reply;
        // Only the bytes after "ACK" are inverted; a reply that is just "ACK" or lacks the prefix
        // is inverted whole.
        const qsizetype from = g.startsWith(Ack) && g.size() > Ack.size() ? Ack.size() : 0;
        for (qsizetype i = from; i < g.size(); ++i)
            g[i] = char(~uint8_t(g[i]));
        return g;
    }
    case QuilantFault::Truncated: {
        // Keeps the "ACK" and half the data, rounding down: "ACK" with 7 data bytes keeps 3 of
        // them; a "NAK" reply keeps only "N".
        if (!reply->startsWith(Ack))
            return reply->left(reply->size() / 2);
        const qsizetype data = reply->size() - Ack.size();
        return reply->left(Ack.size() + data / 2);
    }
    }
    return reply;
}

void SimQuilant::AddBuiltInCommands()
{
    // A request of the three letters and Extra argument bytes.
    auto fixed = [](int Extra) { return [Extra](const QByteArray&) { return 3 + Extra; }; };

    // Commands set without a Length take requests of the three letters alone.
    SetCommand("ENQ", [](const QByteArray&) { return Ack; });
    SetCommand("WHO", [this](const QByteArray&) { return Ack + QByteArray::number(TypeCode); });
    SetCommand("RSC", [this](const QByteArray&) { return Ack + LE32(SecondsSincePowerOn); });
    SetCommand("VFL", [this](const QByteArray&) { return Ack + FirmwareText; });
    SetCommand("FLV", [this](const QByteArray&) { return Ack + FlashVariant; });
    SetCommand("STB", [this](const QByteArray&) {
        GotStandBy = true;
        return QByteArrayLiteral("ACKBYE");
    });

    SetCommand("RAE", [this](const QByteArray& R) -> std::optional<QByteArray> {
        if (R.size() != 4)
            return Nak;
        // The request must be exactly 4 bytes: page 1 is the unit page, 2 the sensor page and 7
        // the alarm time as 4 bytes low first.
        switch (uint8_t(R[3])) {
        case 1: return Ack + UnitPage;
        case 2: return Ack + SensorPage;
        case 7: return Ack + LE32(AlarmTime);
        default: return Nak;
        }
    }, fixed(1));
    // "WAE" carries a configuration page (1, 2) or a firmware loader chunk
    // (3..6, for the firmware part).
    SetCommand("WAE", [this](const QByteArray& R) -> std::optional<QByteArray> {
        // Loader chunks are checked before the page size because they carry 128 bytes, not 64.
        if (R.size() >= 4 && IsLoaderChunk(uint8_t(R[3])))
            return Flash->Answer(R);
        if (R.size() != 4 + PageBytes)
            return Nak;
        const uint8_t page = uint8_t(R[3]);
        if (page == 1)
            UnitPage = R.mid(4);
        else if (page == 2)
            SensorPage = R.mid(4);
        else
            return Nak;
        // Only accepted page writes are counted, per page byte, for PageWrites.
        ++Writes[page];
        return Ack;
    }, [](const QByteArray& P) {
        // 0 until the page byte has arrived, then 132 for a loader chunk, 68 for page 1 or 2, and
        // -1 for any other.
        if (P.size() < 4)
            return 0;
        const uint8_t page = uint8_t(P[3]);
        if (IsLoaderChunk(page))
            return 4 + LoaderChunkBytes;
        return page == 1 || page == 2 ? 4 + PageBytes : -1;
    });

    SetCommand("RTC", [this](const QByteArray&) -> std::optional<QByteArray> {
        // Seven preset ClockBytes are sent as they stand; otherwise the clock goes out as second,
        // minute, hour, day, month, weekday (1 is Monday), year after 2000.
        if (ClockBytes.size() == 7)
            return Ack + ClockBytes;
        const QDateTime now = Clock();
        QByteArray b;
        b.append(char(now.time().second()));
        b.append(char(now.time().minute()));
        b.append(char(now.time().hour()));
        b.append(char(now.date().day()));
        b.append(char(now.date().month()));
        b.append(char(now.date().dayOfWeek()));
        b.append(char(now.date().year() - 2000));
        return Ack + b;
    });
    SetCommand("STC", [this](const QByteArray& R) -> std::optional<QByteArray> {
        if (R.size() != 3 + 7)
            return Nak;
        // ClockSet keeps the request's seven bytes even when the date below is refused; byte 8,
        // the weekday, is not checked.
        ClockSet = R.mid(3);
        auto byte = [&R](int I) { return int(static_cast<uint8_t>(R[I])); };
        const QDate d(2000 + byte(9), byte(7), byte(6));
        const QTime t(byte(5), byte(4), byte(3));
        if (!d.isValid() || !t.isValid())
            return Nak;
        // Clearing preset ClockBytes makes "RTC" follow the computed clock again.
        ClockBytes.clear();
        // Clock() minus the old offset is the PC's wall time, so the new offset is the seconds
        // from it to the time set; a time one hour ahead gives 3600.
        ClockOffsetSecs = Clock().addSecs(-ClockOffsetSecs).secsTo(QDateTime(d, t, Qt::UTC));
        return Ack;
    }, fixed(7));

    SetCommand("GGR", [this](const QByteArray&) {
        // Each request takes the next scripted value; once the script is empty, the last value
        // repeats.
        if (!GasReadingScript.empty()) {
            GasReading = GasReadingScript.front();
            GasReadingScript.pop_front();
        }
        return Ack + 'R' + BE16(GasReading);
    });
    SetCommand("RAC", [this](const QByteArray& R) -> std::optional<QByteArray> {
        if (R.size() != 4)
            return Nak;
        auto it = Counts.find(uint8_t(R[3]));
        if (it == Counts.end())
            return Nak;
        // The entry for the requested byte: its first part, then its second part high byte first.
        return Ack + it->second.first + BE16(it->second.second);
    }, fixed(1));
}

}  // namespace sim

#include "moc_SimQuilant.cpp"
