// Today's dock control message scanner (dockframes::ScanControlMessage) with
// the data lengths of each dock kind and each reply kind.
// Checks: every item lies inside the message where it says it does, items do
// not overlap and come in message order, and the reply and refusal rules hold.

#include "FuzzSupport.h"

#include "links/DockFrames.h"
#include "links/NorvaleDock.h"
#include "links/OtherDock.h"

using dockframes::TControlItem;

namespace {

void CheckScan(const QByteArray& Msg, const std::vector<TControlItem>& Items,
               const dockframes::TEventDataLength& EventLength, const dockframes::TReplyDataLength& ReplyLength)
{
    const int n = int(Msg.size());
    int end = 0;  // first byte after the previous item
    int events = 0, acks = 0, naks = 0;
    for (size_t k = 0; k < Items.size(); ++k) {
        const TControlItem& it = Items[k];
        FUZZ_CHECK(it.Pos >= end);
        FUZZ_CHECK(it.Pos + 3 <= n);
        const QByteArray word = Msg.mid(it.Pos, 3);
        switch (it.What) {
        case TControlItem::Event: {
            FUZZ_CHECK(word == "EVT");
            ++events;
            FUZZ_CHECK(it.Raise == (events <= dockframes::MaxEventsPerMessage));
            if (it.Pos + 3 >= n) {  // no code byte
                FUZZ_CHECK(it.Cut);
                FUZZ_CHECK(k + 1 == Items.size());
                end = n;
                break;
            }
            FUZZ_CHECK(it.Code == Msg[it.Pos + 3]);
            const QByteArray after = Msg.mid(it.Pos + 4);
            const auto len = EventLength(it.Code, after);
            if (it.Cut) {
                FUZZ_CHECK(!len || *len > after.size());
                FUZZ_CHECK(it.Data.isEmpty());
                end = it.Pos + 4;
            } else {
                FUZZ_CHECK(len && *len >= 0 && *len == it.Data.size());
                FUZZ_CHECK(it.Data == after.left(*len));
                end = it.Pos + 4 + *len;
            }
            break;
        }
        case TControlItem::Ack: {
            FUZZ_CHECK(word == "ACK");
            ++acks;
            const QByteArray after = Msg.mid(it.Pos + 3);
            const auto len = ReplyLength(after);
            if (it.Short) {
                FUZZ_CHECK(!len || *len > after.size());
                FUZZ_CHECK(it.Data == after);
                FUZZ_CHECK(k + 1 == Items.size());
                end = n;
            } else {
                FUZZ_CHECK(len && *len >= 0 && *len == it.Data.size());
                FUZZ_CHECK(it.Data == after.left(*len));
                end = it.Pos + 3 + *len;
            }
            break;
        }
        case TControlItem::Nak:
            FUZZ_CHECK(word == "NAK");
            FUZZ_CHECK(it.Data.isEmpty());
            ++naks;
            end = it.Pos + 3;
            break;
        }
        FUZZ_CHECK(end <= n);
    }
    FUZZ_CHECK(acks <= 1);
    FUZZ_CHECK(naks <= 1);
    FUZZ_CHECK(!(acks && naks));
    // A message without any of the three words yields nothing.
    if (!Msg.contains("EVT") && !Msg.contains("ACK") && !Msg.contains("NAK"))
        FUZZ_CHECK(Items.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t select = Data[0];
    const QByteArray msg = fuzzsupport::Bytes(Data + 1, Size - 1);

    const int family = select % 3;       // 0 single-gas dock, 1 multi-gas dock, 2 third kind
    const uint8_t kind = (select >> 2) % 10;  // the pending command's reply kind (9: unknown)
    const bool usb = (select & 0x80) != 0;

    dockframes::TEventDataLength events;
    dockframes::TReplyDataLength replies;
    if (family == 0) {
        events = [](char Code, const QByteArray& After) { return TNorvaleDock::NorvaleEventDataLength(Code, After); };
        replies = [kind, usb](const QByteArray& After) {
            return TNorvaleDock::NorvaleReplyDataLength(kind, After, usb);
        };
    } else {
        const TOtherDockKind& k = family == 1 ? DVNorvaleKind : HalvornVendal6Kind;
        events = [&k](char Code, const QByteArray& After) { return TOtherDock::EventLength(k, Code, After); };
        replies = [&k, kind](const QByteArray& After) { return TOtherDock::ReplyLength(k, kind, After); };
    }
    const auto items = dockframes::ScanControlMessage(msg, events, replies);
    CheckScan(msg, items, events, replies);
    return 0;
}
