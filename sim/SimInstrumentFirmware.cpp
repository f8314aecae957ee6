/*
 * Plays an instrument receiving a firmware download. Answer checks and stores pages ("WEP") and
 * loader chunks ("WAE"), handles the program command ("PFM"), and returns a reply or nothing. The
 * endpoint constructor sends every received request through Answer and returns any reply as a
 * framed message; the other constructor sets up no link. Each armed fault names one page or chunk,
 * and Take uses it up once and counts it in Applied.
 */
#include "sim/SimInstrumentFirmware.h"

#include "sim/SimInstrumentEndpoint.h"

#include <QTimer>

namespace sim {

SimInstrumentFirmware::SimInstrumentFirmware(SimInstrumentEndpoint& Endpoint, QObject* Parent) : QObject(Parent)
{
    SimInstrumentEndpoint* peer = &Endpoint;
    Send = [peer](const QByteArray& Msg) { peer->SendMessage(Msg); };
    connect(peer, &SimInstrumentEndpoint::RequestReceived, this, [this](const QByteArray& Msg) {
        if (const std::optional<QByteArray> reply = Answer(Msg))
            Send(*reply);
    });
}

SimInstrumentFirmware::SimInstrumentFirmware(QObject* Parent) : QObject(Parent) {}

int SimInstrumentFirmware::FaultsApplied(Fault What) const
{
    auto it = Applied.find(What);
    return it == Applied.end() ? 0 : it->second;
}

bool SimInstrumentFirmware::Take(Fault What, int At)
{
    auto it = Faults.find(What);
    // A fault fires only on the exact page or chunk it was armed for and is erased when used, so
    // it fires once.
    if (it == Faults.end() || it->second != At)
        return false;
    Faults.erase(it);
    ++Applied[What];
    return true;
}

std::optional<QByteArray> SimInstrumentFirmware::Answer(const QByteArray& Msg)
{
    if (Msg.startsWith("WEP") && Msg.size() >= 5) {
        // The page number is big-endian: bytes 01 02 give page 258.
        const int page = uint8_t(Msg[3]) << 8 | uint8_t(Msg[4]);
        if (Take(Fault::DropAtPage, page)) {
            if (DropConnection)
                DropConnection();
            return std::nullopt;
        }
        // A page carries 126 data bytes when GX is set, else 62, followed by a two-byte big-endian
        // sum.
        const int dataSize = GX ? 126 : 62;
        const QByteArray body = Msg.mid(5);
        if (body.size() != dataSize + 2) {
            ++Bad;
            return QByteArray("NAK");
        }
        unsigned sum = 0;
        for (int k = 0; k < dataSize; ++k)
            sum += uint8_t(body[k]);
        const unsigned sent = uint8_t(body[dataSize]) << 8 | uint8_t(body[dataSize + 1]);
        if ((sum & 0xFFFF) != sent) {
            ++Bad;
            return QByteArray("NAK");
        }
        if (page != NextPage)
            ++OutOfOrder;
        NextPage = page + 1;
        ++Pages;
        // Pages land at page*dataSize: page 2 of 62-byte pages fills bytes 124 to 185, and any
        // gaps stay zero-filled.
        const int at = page * dataSize;
        if (Received.size() < at + dataSize)
            Received.resize(at + dataSize, '\0');
        Received.replace(at, dataSize, body.left(dataSize));
        if (Take(Fault::NoPageAck, page))
            return std::nullopt;
        // WrongPageAck acknowledges the next page number instead of this one.
        const int acked = Take(Fault::WrongPageAck, page) ? page + 1 : page;
        QByteArray ack("ACK");
        ack += char(acked >> 8);
        ack += char(acked & 0xFF);
        if (Take(Fault::BadPageAck, page)) {
            // One byte too many after the number: not an acknowledgement.
            SendLater(BadAckGapMs, ack);
            // The reply carries a trailing extra byte; the correct acknowledgement follows
            // BadAckGapMs later.
            return ack + char(0x00);
        }
        if (Take(Fault::LatePageAck, page)) {
            SendLater(LateAckMs, ack);
            return std::nullopt;
        }
        return ack;
    }
    if (Msg.startsWith("WAE") && Msg.size() >= 4) {
        // Chunk numbers arrive as byte values 3 to 6: byte 5 is chunk 2, stored at bytes 256 to
        // 383.
        const int chunk = uint8_t(Msg[3]) - 3;
        if (chunk < 0 || chunk > 3)
            return std::nullopt;  // a configuration page: not ours
        if (Take(Fault::RefuseChunk, chunk) || Msg.size() != 4 + 128)
            return QByteArray("NAK");
        if (LoaderBytes.size() < (chunk + 1) * 128)
            LoaderBytes.resize((chunk + 1) * 128, '\0');
        LoaderBytes.replace(chunk * 128, 128, Msg.mid(4));
        return QByteArray("ACK");
    }
    if (Msg == "PFM") {
        if (Take(Fault::NoProgramAck, 0))
            return std::nullopt;
        const int pages = GX ? 391 : 521;
        // Success requires the page count to equal 391 with GX or 521 without, no bad or
        // out-of-order page, and, with GX, all 512 loader bytes.
        const bool whole = Pages == pages && Bad == 0 && OutOfOrder == 0 && (!GX || LoaderBytes.size() == 512);
        ProgramDone = whole && !Take(Fault::RefuseProgram, 0);
        return ProgramDone ? QByteArray("ACKBYE") : QByteArray("NAK");
    }
    return std::nullopt;
}

void SimInstrumentFirmware::SendLater(int Ms, const QByteArray& Msg)
{
    // The timer is tied to this object, so nothing is sent once it is destroyed, and an unset Send
    // sends nothing.
    QTimer::singleShot(Ms, this, [this, Msg] {
        if (Send)
            Send(Msg);
    });
}

}  // namespace sim

#include "moc_SimInstrumentFirmware.cpp"
