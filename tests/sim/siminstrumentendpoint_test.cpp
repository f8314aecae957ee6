/*
 * Tests the simulated instrument endpoint, which takes requests through ReceiveFromHost, matches
 * them against rules added with AddReply and writes answers through the WriteToHost callback.
 * Every delivery is logged, so Requests and RequestsStarting can read the traffic back. In the
 * framed modes, incoming bytes are collected across deliveries between 0xE6 and 0xE7 and
 * unescaped, and replies are framed the same way. The fault settings (dropping, splitting and
 * delaying replies) are covered last. Split and delayed replies need the event loop pumped before
 * they appear.
 */
#include "sim/SimInstrumentEndpoint.h"

#include "platform/Wait.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using sim::SimInstrumentEndpoint;
using testing_support::Bytes;

namespace {

// Keeps each WriteToHost call as its own list entry, so a test can check how many writes a reply
// took as well as its bytes.
struct Wire {
    SimInstrumentEndpoint ep;
    QList<QByteArray> out;
    Wire() { ep.WriteToHost = [this](const QByteArray& b) { out.append(b); }; }
};

}  // namespace

TEST(SimInstrumentEndpoint, UnframedEachDeliveryIsOneRequest)
{
    Wire w;
    w.ep.AddReply("ENQ", "ACK");
    // The third argument limits this rule to one answer. The second WHO is then unmatched and gets
    // the NAK set on the next line.
    w.ep.AddReply("WHO", "ACK9", 1);
    w.ep.SetUnmatchedReply("NAK");
    w.ep.ReceiveFromHost("ENQ");
    w.ep.ReceiveFromHost("WHO");
    w.ep.ReceiveFromHost("WHO");  // the one-shot rule is used up
    w.ep.ReceiveFromHost("ENQ");
    EXPECT_EQ(w.out, (QList<QByteArray>{"ACK", "ACK9", "NAK", "ACK"}));
    EXPECT_EQ(w.ep.Requests(), (QList<QByteArray>{"ENQ", "WHO", "WHO", "ENQ"}));
    // Filters the logged requests by prefix and keeps repeats, so both WHO deliveries are listed.
    EXPECT_EQ(w.ep.RequestsStarting("WH"), (QList<QByteArray>{"WHO", "WHO"}));
    EXPECT_TRUE(w.ep.RequestsStarting("PFM").isEmpty());
}

TEST(SimInstrumentEndpoint, FramedRequestsAreJoinedAndRepliesFramed)
{
    Wire w;
    w.ep.SetFraming(SimInstrumentEndpoint::Framing::Framed);
    w.ep.AddReply("RTC", Bytes({'A', 'C', 'K', 0xE6, 0x01}));
    // One request split over two deliveries, with noise and an escaped byte.
    w.ep.ReceiveFromHost(Bytes({0x00, 0xE6, 'R', 'T'}));
    // The 0x00 before the first 0xE6 is dropped as noise. The pair 0xE8 0xC7 decodes to 0xE7, the
    // escaped byte with 0x20 flipped. The first request is therefore RTC plus 0xE7, and it is
    // still answered with the RTC reply.
    w.ep.ReceiveFromHost(Bytes({'C', 0xE8, 0xC7, 0xE7, 0xE6, 'R', 'T', 'C', 0xE7}));
    EXPECT_EQ(w.ep.Requests(), (QList<QByteArray>{Bytes({'R', 'T', 'C', 0xE7}), "RTC"}));
    ASSERT_EQ(w.out.size(), 2);
    // The reply's own 0xE6 is escaped the same way, as 0xE8 0xC6, between the start and end bytes.
    EXPECT_EQ(w.out[0], Bytes({0xE6, 'A', 'C', 'K', 0xE8, 0xC6, 0x01, 0xE7}));
    EXPECT_EQ(w.ep.BadFrames(), 0);
}

TEST(SimInstrumentEndpoint, SummedFramesAreCheckedAndRepliesCarryTheSum)
{
    Wire w;
    w.ep.SetFraming(SimInstrumentEndpoint::Framing::FramedWithSum);
    w.ep.AddReply("ABC", "ABC");
    // The last two bytes of the frame are a sum, high byte first. Here 0x41 + 0x42 + 0x43 = 0xC6,
    // so 0x00 0xC7 fails the check and counts as a bad frame.
    w.ep.ReceiveFromHost(Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC7, 0xE7}));  // wrong sum
    // A single data byte leaves no room for the two sum bytes, so this frame is rejected too.
    w.ep.ReceiveFromHost(Bytes({0xE6, 0x41, 0xE7}));                          // no room for a sum
    EXPECT_TRUE(w.out.isEmpty());
    EXPECT_EQ(w.ep.BadFrames(), 2);
    w.ep.ReceiveFromHost(Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC6, 0xE7}));
    ASSERT_EQ(w.out.size(), 1);
    // The sum bytes are stripped before matching, so the request is ABC. The reply ABC gets the
    // same sum appended, which makes it byte for byte the request frame.
    EXPECT_EQ(w.out[0], Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC6, 0xE7}));
}

TEST(SimInstrumentEndpoint, InfraredLeadBytesAreDroppedAndAdded)
{
    Wire w;
    w.ep.SetFraming(SimInstrumentEndpoint::Framing::Framed);
    w.ep.SetLeadByte(true);
    w.ep.AddReply("ENQ", "ACK");
    // Two pieces, each led by 0x00 that is not data.
    w.ep.ReceiveFromHost(Bytes({0x00, 0xE6, 'E', 'N'}));
    // With the lead byte on, the leading 0x00 of every delivery is discarded, not only the first
    // one. Each reply is then written with a 0x00 in front of its frame.
    w.ep.ReceiveFromHost(Bytes({0x00, 'Q', 0xE7}));
    ASSERT_EQ(w.out.size(), 1);
    EXPECT_EQ(w.out[0], Bytes({0x00, 0xE6, 'A', 'C', 'K', 0xE7}));
}

TEST(SimInstrumentEndpoint, FaultsSplitDelayAndDrop)
{
    Wire w;
    w.ep.SetFraming(SimInstrumentEndpoint::Framing::Framed);
    w.ep.AddReply("GGR", "ACKR12");
    // The dropped reply is counted in DroppedReplies, and nothing is written.
    w.ep.DropReplies(1);
    w.ep.ReceiveFromHost(Bytes({0xE6, 'G', 'G', 'R', 0xE7}));
    EXPECT_TRUE(w.out.isEmpty());
    EXPECT_EQ(w.ep.DroppedReplies(), 1);

    // The framed reply comes out as three separate writes that are delivered later, so the test
    // pumps the event loop until all three have arrived. Joined, they are the whole frame.
    w.ep.SetSplitReplies(3, 5);
    w.ep.ReceiveFromHost(Bytes({0xE6, 'G', 'G', 'R', 0xE7}));
    ASSERT_TRUE(platform::PumpUntil([&] { return w.out.size() == 3; }, 2000));
    EXPECT_EQ(w.out.join(), Bytes({0xE6, 'A', 'C', 'K', 'R', '1', '2', 0xE7}));

    w.out.clear();
    w.ep.SetSplitReplies(1, 0);
    // One write again, but held back by the delay. Nothing is written during ReceiveFromHost
    // itself, and the reply appears only once the event loop runs.
    w.ep.SetReplyDelay(20);
    w.ep.ReceiveFromHost(Bytes({0xE6, 'G', 'G', 'R', 0xE7}));
    EXPECT_TRUE(w.out.isEmpty());
    ASSERT_TRUE(platform::PumpUntil([&] { return w.out.size() == 1; }, 2000));
}
