/*
 * Simulates a dock's command protocol apart from any transport. Control bytes collect in Pending;
 * HostControl cuts whole commands using CommandLength, and Execute runs each one: hooks first,
 * then Answer builds the reply and Reply applies at most one armed fault before writing through
 * SendControl. User data go either to the upload state machine (kernel, then firmware blocks
 * acknowledged by a timer chain in FlushAcks) or to an attached instrument. The configuration
 * image is shared state: it sets the firmware version, the "WEE" length and the record words that
 * dockimage reads and writes.
 */
#include "sim/SimDock.h"

#include "sim/SimDockConfig.h"
#include "sim/SimInstrumentEndpoint.h"

#include <QTimer>

#include <algorithm>

namespace sim {

// Norvale, and any value outside the enum, get 5000/5001.
SimDockPorts PortsOf(SimDockKind Kind)
{
    switch (Kind) {
    case SimDockKind::DVNorvale: return {5002, 5003};
    case SimDockKind::HalvornVendal6: return {5004, 5005};
    case SimDockKind::Norvale: break;
    }
    return {5000, 5001};
}

// A value outside the enum gives an empty name.
QString FaultName(DockFault Fault)
{
    switch (Fault) {
    case DockFault::NoReply: return QStringLiteral("no reply");
    case DockFault::Nak: return QStringLiteral("NAK");
    case DockFault::DelayReply: return QStringLiteral("delayed reply");
    case DockFault::SplitReply: return QStringLiteral("split reply");
    case DockFault::MergeMessages: return QStringLiteral("merged messages");
    case DockFault::DropConnection: return QStringLiteral("dropped connection");
    case DockFault::ShortDownload: return QStringLiteral("short download");
    }
    return QString();
}

QString FaultName(FlashFault Fault)
{
    switch (Fault) {
    case FlashFault::EraseError: return QStringLiteral("erase error");
    case FlashFault::WriteError: return QStringLiteral("write error");
    case FlashFault::FewAcks: return QStringLiteral("too few acknowledgements");
    case FlashFault::DropMidUpload: return QStringLiteral("dropped connection mid-upload");
    case FlashFault::AcksOneByteAtATime: return QStringLiteral("acknowledgements one byte at a time");
    }
    return QString();
}

namespace {

// The high byte goes first: 700 writes 0x02 and then 0xBC.
void PutBig16(QByteArray& Out, uint16_t V)
{
    Out += char(V >> 8);
    Out += char(V & 0xFF);
}

// Fills Width bytes big-endian from the right: 610 with Width 2 sets Buf[Offset] to 0x02 and
// Buf[Offset+1] to 0x62. It only overwrites, so callers keep Offset plus Width within Buf.
void SetBig(QByteArray& Buf, int Offset, uint32_t V, int Width)
{
    for (int k = Width - 1; k >= 0; --k, V >>= 8)
        Buf[Offset + k] = char(V & 0xFF);
}

}  // namespace

SimNorvaleDock::SimNorvaleDock(QObject* Parent)
    : QObject(Parent), ConfigImage(DefaultConfigImage()), TestRecord(DefaultTestRecord())
{
    // Blank lines make "RLC" read 16 spaces before any "LCD" arrives.
    for (auto& l : Lcd)
        l = QByteArray(16, ' ');
}

QByteArray SimNorvaleDock::DefaultConfigImage()
{
    // A dock with serial 123456, firmware 6.10 and a gas setup of CO in slot 1;
    // every other byte holds a pattern so that a round trip shows each byte.
    QByteArray img(248, '\0');
    // Byte k holds (k*7+3) mod 256: byte 0 is 3, byte 1 is 10, byte 37 is 6.
    for (int k = 0; k < 248; ++k)
        img[k] = char((k * 7 + 3) & 0xFF);
    SetBig(img, 0, 123456, 4);   // dock serial
    // With 610 here, FirmwareVersion is at least 600, so "WEE" carries 248 data bytes.
    SetBig(img, 12, 610, 2);     // firmware version x 100
    // Bytes that look like frames inside the data: they are data, nothing else.
    img.replace(40, 3, "EVT");
    img.replace(60, 3, "NAK");
    img.replace(80, 3, "ACK");
    return img;
}

QByteArray SimNorvaleDock::DefaultTestRecord()
{
    QByteArray rec(34, '\0');
    SetBig(rec, 0, 123456, 4);            // instrument serial
    SetBig(rec, 4, 0x4C000000u | (5u << 22) | (17u << 17) | 45296u, 4);  // 2009-05-17 12:34:56
    SetBig(rec, 8, 612, 2);               // instrument firmware
    rec[18] = 9;                          // instrument type: single gas
    rec[19] = 1;                          // sensor: CO
    rec[22] = char(0x89);                 // pass/fail bits
    return rec;
}

// The device's clock is a wall clock without zone or daylight saving: the
// PC's local date and time, carried as UTC so that no zone rule moves them,
// plus the offset the last "STC" set.
QDateTime SimNorvaleDock::Clock() const
{
    const QDateTime pc = QDateTime::currentDateTime();
    // For example, a PC at 14:00 local time with an offset of 3600 gives 15:00, marked UTC.
    return QDateTime(pc.date(), pc.time(), Qt::UTC).addSecs(ClockOffsetSecs);
}

uint16_t SimNorvaleDock::FirmwareVersion() const
{
    // Big-endian word of bytes 12-13; the default image holds 0x02, 0x62 (610), and a successful
    // "RST" replaces them.
    return uint16_t(uint8_t(ConfigImage[12]) << 8 | uint8_t(ConfigImage[13]));
}

QStringList SimNorvaleDock::CommandNames() const
{
    QStringList names;
    // An unknown-command entry holds all the pending bytes, so its three letters need not be a
    // real name.
    for (const auto& c : Received)
        names << QString::fromLatin1(c.left(3));
    return names;
}

void SimNorvaleDock::ClearRecord()
{
    Received.clear();
    UserData.clear();
    UserDataPieces.clear();
}

// Armed faults are scanned in arming order, and the earliest match wins.
void SimNorvaleDock::ArmFault(DockFault Fault, int Count, const QByteArray& Command)
{
    Faults.push_back({Fault, Count, Command});
}

int SimNorvaleDock::FaultsApplied(DockFault Fault) const
{
    auto it = Applied.find(Fault);
    return it == Applied.end() ? 0 : it->second;
}

QByteArray SimNorvaleDock::EventFrame(char Code, const QByteArray& Data)
{
    return QByteArray("EVT") + Code + Data;
}

void SimNorvaleDock::SendEvent(char Code, const QByteArray& Data) { Write(EventFrame(Code, Data)); }

void SimNorvaleDock::Write(const QByteArray& Bytes)
{
    if (SendControl)
        SendControl(Bytes);
}

void SimNorvaleDock::HostUserData(const QByteArray& Bytes)
{
    UserData += Bytes;
    UserDataPieces.push_back(Bytes);
    // KernelLoaded falls to the default branch, so bytes sent between "PGR" and "LKR" go to the
    // instrument, not the kernel.
    switch (FStage) {
    case FlashStage::KernelFirst:
    case FlashStage::KernelSecond:
        FKernel += Bytes;
        break;
    case FlashStage::Firmware:
        TakeFirmware(Bytes);
        break;
    default:
        // Outside an upload the user data is the instrument's traffic.
        if (Endpoint)
            Endpoint->ReceiveFromHost(Bytes);
        break;
    }
}

void SimNorvaleDock::ArmFlashFault(FlashFault Fault, int AtBlock) { FlashFaults.push_back({Fault, AtBlock}); }

int SimNorvaleDock::FlashFaultsApplied(FlashFault Fault) const
{
    auto it = FlashApplied.find(Fault);
    return it == FlashApplied.end() ? 0 : it->second;
}

void SimNorvaleDock::TakeFirmware(const QByteArray& Bytes)
{
    // Only blocks completed by this write are handled. With 100 bytes held and 200 arriving,
    // before is 0 and after is 2, so blocks 0 and 1 are acknowledged.
    const int before = int(FFirmware.size()) / FlashBlockSize;
    FFirmware += Bytes;
    const int after = int(FFirmware.size()) / FlashBlockSize;
    for (int block = before; block < after; ++block) {
        char ack = 'A';
        bool drop = false;
        // Each fault armed at this block applies once and is removed.
        for (auto it = FlashFaults.begin(); it != FlashFaults.end();) {
            if (it->Block != block) {
                ++it;
                continue;
            }
            ++FlashApplied[it->Fault];
            switch (it->Fault) {
            case FlashFault::EraseError: ack = 'B'; break;
            case FlashFault::WriteError: ack = 'F'; break;
            // FewAcks and one-by-one mode stay set for all later blocks until the next "ERS".
            case FlashFault::FewAcks: FAcksStopped = true; break;
            case FlashFault::DropMidUpload: drop = true; break;
            case FlashFault::AcksOneByteAtATime: FAcksOneByOne = true; break;
            }
            it = FlashFaults.erase(it);
        }
        // A failure code or a withheld acknowledgement marks the upload faulty, so "RST" will not
        // install it.
        if (ack != 'A' || FAcksStopped)
            FFirmwareFaulty = true;
        // A drop clears the queue and resets the stage, so later blocks and queued
        // acknowledgements are never sent.
        if (drop) {
            FFirmwareFaulty = true;
            FStage = FlashStage::Idle;
            FAckQueue.clear();
            if (DropConnection)
                DropConnection();
            return;
        }
        if (!FAcksStopped)
            FAckQueue += ack;
    }
    // The pending flag keeps a single flush chain running; blocks that arrive later join the queue
    // it drains.
    if (!FAckQueue.isEmpty() && !FAckFlushPending) {
        FAckFlushPending = true;
        QTimer::singleShot(0, this, &SimNorvaleDock::FlushAcks);
    }
}

void SimNorvaleDock::FlushAcks()
{
    FAckFlushPending = false;
    if (FAckQueue.isEmpty())
        return;
    // Pieces are 16 bytes, or 1 byte once one-by-one mode is set.
    const QByteArray piece = FAckQueue.left(FAcksOneByOne ? 1 : FlashAckWriteSize);
    // AckPace sees the upload's total with this piece included; when it refuses, the same piece is
    // retried at least 1 ms later, so a zero gap cannot spin.
    if (AckPace && !AckPace(FUploadAcksSent + int(piece.size()))) {
        FAckFlushPending = true;
        QTimer::singleShot(std::max(platform::Ms(FlashAckGap), 1), this, &SimNorvaleDock::FlushAcks);
        return;
    }
    FAckQueue.remove(0, piece.size());
    FAcksSent += int(piece.size());
    FUploadAcksSent += int(piece.size());
    ++FAckWrites;
    if (SendUserData)
        SendUserData(piece);
    if (!FAckQueue.isEmpty()) {
        FAckFlushPending = true;
        QTimer::singleShot(platform::Ms(FlashAckGap), this, &SimNorvaleDock::FlushAcks);
    }
}

QByteArray SimNorvaleDock::FlashCommand(const QByteArray& Name)
{
    const QByteArray ack("ACK"), nak("NAK");
    // "LDK" is accepted in any stage and restarts the kernel from empty.
    if (Name == "LDK") {
        FStage = FlashStage::KernelFirst;
        FKernel.clear();
        return ack;
    }
    if (Name == "PGR") {
        // "PGR" needs at least 2304 kernel bytes; more are allowed.
        if (FStage != FlashStage::KernelFirst || FKernel.size() < KernelFirstPart)
            return nak;
        FStage = FlashStage::KernelLoaded;
        return ack;
    }
    if (Name == "LKR") {
        // "LKR" may repeat while the second part is arriving.
        if (FStage != FlashStage::KernelLoaded && FStage != FlashStage::KernelSecond)
            return nak;
        FStage = FlashStage::KernelSecond;
        return ack;
    }
    if (Name == "ERS") {
        // "ERS" needs exactly 4096 kernel bytes and resets every per-upload flag and counter.
        if (FStage != FlashStage::KernelSecond || FKernel.size() != KernelSize)
            return nak;
        FStage = FlashStage::Firmware;
        FFirmware.clear();
        FFirmwareFaulty = false;
        FAcksStopped = false;
        FAcksOneByOne = false;
        FAckQueue.clear();
        FUploadAcksSent = 0;
        return ack;
    }
    // "RST": the dock restarts into whatever it holds now.
    if (FStage == FlashStage::Firmware && FFirmware.size() == FlashImageSize && !FFirmwareFaulty) {
        ConfigImage[12] = FFirmware[2000];
        ConfigImage[13] = FFirmware[2001];
        const QByteArray field = FFirmware.mid(2012, 37);
        // The date field is at most 37 bytes and ends at its first NUL, if it has one.
        const int end = int(field.indexOf('\0'));
        FlashDate = end < 0 ? field : field.left(end);
    }
    FStage = FlashStage::Idle;
    ++FRestarts;
    return ack;
}

void SimNorvaleDock::AttachInstrument(SimInstrumentEndpoint* Instrument)
{
    // The previous instrument loses its WriteToHost, so it no longer writes through this dock.
    if (Endpoint && Endpoint != Instrument)
        Endpoint->WriteToHost = nullptr;
    Endpoint = Instrument;
    if (!Instrument)
        return;
    // The QPointer makes the instrument's writes no-ops once this dock is destroyed.
    QPointer<SimNorvaleDock> self(this);
    Instrument->WriteToHost = [self](const QByteArray& Wire) {
        if (self && self->SendUserData)
            self->SendUserData(Wire);
    };
}

int SimNorvaleDock::CommandLength() const
{
    if (Pending.size() < 3)
        return 0;
    const QByteArray name = Pending.left(3);
    int len = -1;
    // "LCD" takes 20 bytes: the name, a line digit and 16 characters. The "WEE" length follows the
    // current image: 127 bytes in all below version 600, otherwise 251.
    if (name == "LCD")
        len = 4 + 16;
    else if (name == "RLC" || name == "TST")
        len = 4;
    else if (name == "PSS" || name == "CLT")
        len = 5;
    else if (name == "STC")
        len = 3 + 7;
    else if (name == "WEE")
        len = 3 + (FirmwareVersion() < 600 ? 124 : 248);
    else {
        // Every other known name is three bytes with no arguments.
        static const char* plain[] = {"DSC", "ADC", "PEK", "RAP", "SLV", "MST", "RTC", "REE", "STD", "GTR",
                                      "GST", "GFD", "TEM", "ENQ", "LDK", "PGR", "LKR", "ERS", "RST"};
        for (const char* p : plain)
            if (name == p)
                len = 3;
    }
    if (len < 0)
        return -1;
    // When the name is known but bytes are missing, 0 asks for more; for example, "STC" followed
    // by four bytes waits.
    return Pending.size() >= len ? len : 0;
}

void SimNorvaleDock::HostControl(const QByteArray& Bytes)
{
    Pending += Bytes;
    while (!Pending.isEmpty()) {
        const int len = CommandLength();
        if (len == 0)
            return;
        // Later commands in the same buffer are lost along with the unknown one, and only one
        // "NAK" goes out.
        if (len < 0) {
            // Not a command of this dock: refuse it and forget the bytes.
            Received << Pending;
            Pending.clear();
            Write("NAK");
            return;
        }
        const QByteArray cmd = Pending.left(len);
        Pending.remove(0, len);
        Received << cmd;
        Execute(cmd);
    }
}

void SimNorvaleDock::Execute(const QByteArray& Command)
{
    // A command taken by BeforeCommand gets no answer, no faults and no AfterCommand.
    if (BeforeCommand && BeforeCommand(Command))
        return;
    const QByteArray name = Command.left(3);
    if (name == "STD") {
        // Records first, on the data channel; the "ACK" follows once they are out.
        size_t sent = StoredRecords.size();
        // ShortDownload leaves out the last RecordsWithheld records, clamped to what is stored: 5
        // records with 1 withheld send the first 4, and a negative count withholds none.
        if (TakeShortDownload())
            sent -= std::min(sent, size_t(std::max(0, RecordsWithheld)));
        QByteArray all;
        for (size_t k = 0; k < sent; ++k)
            all += StoredRecords[k];
        auto send = [this, all] {
            if (SendUserData && !all.isEmpty())
                SendUserData(all);
        };
        if (platform::Ms(StdRecordsLag) > 0)
            QTimer::singleShot(platform::Ms(StdRecordsLag), this, send);
        else
            send();
        // This "ACK" passes through Reply, so other armed faults apply to it; AfterCommand is
        // never called for "STD".
        QTimer::singleShot(platform::Ms(StdAckDelay), this, [this, Command] { Reply(Command, "ACK"); });
        return;
    }
    const QByteArray answer = Answer(Command);
    // DelayReply, SplitReply and MergeMessages count as done, so the steps below run before
    // delayed bytes leave.
    const bool done = Reply(Command, answer);
    if (done && name == "DSC" && Endpoint && ReportDisconnectOnDsc)
        InstrumentLeaves();
    // Records are cleared only after an answered "CLT"; the value is in bytes 3-4, high byte
    // first.
    if (done && name == "CLT")
        ClearStoredRecords(uint16_t(uint8_t(Command[3]) << 8 | uint8_t(Command[4])));
    // A "NAK" answer, as from an invalid "STC" or a refused upload step, skips AfterCommand.
    if (done && AfterCommand && answer.startsWith("ACK"))
        AfterCommand(Command);
}

QByteArray SimNorvaleDock::Answer(const QByteArray& Command)
{
    const QByteArray name = Command.left(3);
    const QByteArray ack("ACK");
    auto arg = [&](int k) { return uint8_t(Command[3 + k]); };

    if (name == "ADC" || name == "PEK") {
        QByteArray out = ack;
        // Each answer is "ACK" plus four big-endian words, 11 bytes in all.
        for (uint16_t v : name == "ADC" ? Adc : AudioPeak)
            PutBig16(out, v);
        return out;
    }
    if ((name == "SLV" || name == "MST") && Kind == SimDockKind::DVNorvale)
        return ack;
    if (name == "SLV" || name == "MST" || name == "GST")
        return ack + (Busy ? 'B' : 'I');
    if (name == "LCD") {
        const int line = std::clamp(int(arg(0) - '0'), 0, 3);
        Lcd[line] = Command.mid(4, 16);
        return ack;
    }
    if (name == "RLC")
        return ack + Lcd[arg(0) != '0' ? 1 : 0].leftJustified(16, ' ', true);
    if (name == "PSS") {
        PumpSpeed = arg(0);
        PumpValve = arg(1);
        return ack;
    }
    if (name == "RTC") {
        const QDateTime c = Clock();
        QByteArray out = ack;
        out += char(c.time().second());
        out += char(c.time().minute());
        out += char(c.time().hour());
        out += char(c.date().day());
        out += char(c.date().month());
        out += char(0);
        out += char((c.date().year() - 2000) & 0xFF);
        return out;
    }
    if (name == "STC") {
        // The bytes read as second, minute, hour, day, month, an unused byte and the year after
        // 2000, in the same order as the "RTC" reply.
        const QDate d(2000 + arg(6), arg(4), arg(3));
        const QTime t(arg(2), arg(1), arg(0));
        if (!d.isValid() || !t.isValid())
            return QByteArray("NAK");
        // Removing the old offset gives the PC's current wall time, so the new offset is the
        // target minus now: at 12:00, setting 12:05 gives 300.
        ClockOffsetSecs = Clock().addSecs(-ClockOffsetSecs).secsTo(QDateTime(d, t, Qt::UTC));
        return ack;
    }
    if (name == "REE")
        return ack + ConfigImage.left(ConfigReplyLength);
    if (name == "WEE") {
        // The payload overwrites from byte 0, so a 124-byte write leaves bytes 124-247 as they
        // were.
        ConfigImage.replace(0, int(Command.size()) - 3, Command.mid(3));
        return ack;
    }
    if (name == "GTR")
        return ack + TestRecord;
    if (name == "GFD")
        return ack + FlashDate;
    if (name == "TST") {
        TestCodes.push_back(arg(0));
        return ack;
    }
    if (name == "CLT") {
        ClearedValues.push_back(uint16_t(arg(0) << 8 | arg(1)));
        return ack;
    }
    if (name == "LDK" || name == "PGR" || name == "LKR" || name == "ERS" || name == "RST")
        return FlashCommand(name);
    // DSC, RAP, TEM and ENQ carry no data.
    return ack;
}

bool SimNorvaleDock::TakeShortDownload()
{
    for (auto it = Faults.begin(); it != Faults.end(); ++it) {
        // The Command filter matches when it is empty or a prefix of "STD", so "S", "ST" and "STD"
        // all apply.
        if (it->Fault != DockFault::ShortDownload || it->Count <= 0 ||
            (!it->Command.isEmpty() && !QByteArray("STD").startsWith(it->Command)))
            continue;
        // The fault is erased when its count runs out; the loop returns at once, so the erased
        // iterator is not used again.
        if (--it->Count == 0)
            Faults.erase(it);
        ++Applied[DockFault::ShortDownload];
        return true;
    }
    return false;
}

void SimNorvaleDock::AddStoredRecord(const QByteArray& Wire)
{
    StoredRecords.push_back(Wire);
    uint16_t first = dockimage::FirstRecord(ConfigImage);
    // Past capacity the oldest record goes and the first slot moves on. The count stays at
    // RecordCapacity, while the next slot always advances and wraps after slot 1862.
    if (StoredRecords.size() > size_t(RecordCapacity)) {
        StoredRecords.erase(StoredRecords.begin());
        first = uint16_t((first + 1) % RecordCapacity);
    }
    dockimage::SetRecordWords(ConfigImage,
                              uint16_t(std::min(int(dockimage::RecordCount(ConfigImage)) + 1, RecordCapacity)),
                              first, uint16_t((dockimage::NextRecord(ConfigImage) + 1) % RecordCapacity));
}

void SimNorvaleDock::SetStoredRecords(const std::vector<QByteArray>& Records)
{
    StoredRecords = Records;
    // The next slot is the count modulo capacity, so a full memory of 1863 records has next slot
    // 0.
    const auto count = uint16_t(std::min(Records.size(), size_t(RecordCapacity)));
    dockimage::SetRecordWords(ConfigImage, count, 0, uint16_t(count % RecordCapacity));
}

void SimNorvaleDock::ClearStoredRecords(uint16_t Value)
{
    const uint16_t next = dockimage::NextRecord(ConfigImage);
    // In All mode, first and next both become the current next slot, so the next record lands
    // where it would have gone anyway.
    if (ClearMode == TClearMode::All) {
        StoredRecords.clear();
        dockimage::SetRecordWords(ConfigImage, 0, next, next);
        return;
    }
    // In Oldest mode, 10 records from slot 5 with next slot 15 and Value 3 become count 7 and
    // first slot 8; next stays 15.
    const size_t taken = std::min(size_t(Value), StoredRecords.size());
    StoredRecords.erase(StoredRecords.begin(), StoredRecords.begin() + ptrdiff_t(taken));
    const uint16_t count = dockimage::RecordCount(ConfigImage);
    dockimage::SetRecordWords(ConfigImage, uint16_t(count > taken ? count - taken : 0),
                              uint16_t((dockimage::FirstRecord(ConfigImage) + taken) % RecordCapacity), next);
}

bool SimNorvaleDock::Reply(const QByteArray& Command, const QByteArray& Bytes)
{
    // Only the first matching armed fault applies, at most one per reply; ShortDownload is left to
    // TakeShortDownload.
    for (auto it = Faults.begin(); it != Faults.end(); ++it) {
        if (it->Count <= 0 || it->Fault == DockFault::ShortDownload ||
            (!it->Command.isEmpty() && !Command.startsWith(it->Command)))
            continue;
        const DockFault f = it->Fault;
        if (--it->Count == 0)
            Faults.erase(it);
        ++Applied[f];
        switch (f) {
        case DockFault::NoReply:
            return false;
        case DockFault::Nak:
            Write("NAK");
            return false;
        case DockFault::DelayReply:
            QTimer::singleShot(ReplyDelayMs, this, [this, Bytes] { Write(Bytes); });
            return true;
        case DockFault::SplitReply: {
            // An 11-byte reply is cut at 5: five bytes go now, six after SplitGap.
            const int cut = int(Bytes.size()) / 2;
            Write(Bytes.left(cut));
            const QByteArray rest = Bytes.mid(cut);
            QTimer::singleShot(platform::Ms(SplitGap), this, [this, rest] { Write(rest); });
            return true;
        }
        case DockFault::MergeMessages:
            Write(Bytes + MergeEvent);
            return true;
        case DockFault::DropConnection:
            // Clearing Pending drops any commands still waiting from the same host write, which
            // ends the HostControl loop.
            Pending.clear();
            if (DropConnection)
                DropConnection();
            return false;
        case DockFault::ShortDownload:
            break;
        }
    }
    Write(Bytes);
    return true;
}

}  // namespace sim
