/*
 * Tests the simulated instrument's log store. Answer takes a request and returns a LogAnswer:
 * Handled says whether the command is a log command, Lost says whether the reply was swallowed,
 * and Reply holds the bytes. The commands covered are event count and packets (CKE, DED), session
 * count, header and records (CKD, RSS, DSD), and clearing (CLE, CLD). Each handled request is
 * logged. ArmFault attaches a fault to one command, and FaultsApplied counts how often it took
 * effect.
 */
#include "sim/SimInstrumentLogs.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using namespace sim;
using testing_support::Bytes;

namespace {

// Builds four events, the first with distinct field values, and one session of 300 records. Record
// i holds i and -i, and only record 2 carries flag 0x81.
SimInstrumentLogs Fixture()
{
    SimInstrumentLogs logs;
    logs.AddEvent({0x12345678, 300, -2, 65});
    logs.AddEvent({2, 1, 1, 1});
    logs.AddEvent({3, 1, 1, 1});
    logs.AddEvent({4, 1, 1, 1});
    SimSession s;
    s.Header.Serial = 123456;
    s.Header.Version = {'6', '.', '3', 'a'};
    s.Header.SensorCode = 2;
    for (int i = 1; i <= 300; ++i)
        s.Records.push_back({uint8_t(i == 2 ? 0x81 : 0), int16_t(i), int16_t(-i), 7});
    logs.AddSession(s);
    return logs;
}

// Fails the test unless the request was handled and not lost, then returns the reply bytes.
QByteArray Reply(SimInstrumentLogs& Logs, const QByteArray& Request)
{
    const LogAnswer a = Logs.Answer(Request);
    EXPECT_TRUE(a.Handled);
    EXPECT_FALSE(a.Lost);
    return a.Reply;
}

TEST(SimInstrumentLogs, EventLogInPackets)
{
    auto logs = Fixture();
    EXPECT_EQ(Reply(logs, "CKE"), QByteArray("ACK") + Bytes({4}));
    // The request gives the first event number and a count. The reply echoes both, then encodes
    // each event in ten little-endian bytes: 0x12345678 as four bytes, 300 as 2C 01, -2 as FE FF
    // and 65 as 41 00.
    EXPECT_EQ(Reply(logs, "DED" + Bytes({1, 1})),
              QByteArray("ACK") + Bytes({1, 1, 0x78, 0x56, 0x34, 0x12, 0x2C, 0x01, 0xFE, 0xFF, 0x41, 0x00}));
    const QByteArray tail = Reply(logs, "DED" + Bytes({3, 3}));
    // Asking for three events from event 3 of four gets two. The header states the count actually
    // sent, and the body is 2 × 10 bytes.
    EXPECT_EQ(tail.left(5), QByteArray("ACK") + Bytes({3, 2}));  // only two left
    EXPECT_EQ(tail.size(), 5 + 20);
    EXPECT_EQ(Reply(logs, "DED" + Bytes({5, 3})), QByteArray("ACKDataNotFound"));
    // A start past the last event is answered as a text reply after ACK. A DED with only one
    // argument byte is refused with NAK.
    EXPECT_EQ(Reply(logs, "DED" + Bytes({1})), QByteArray("NAK"));  // malformed
}

TEST(SimInstrumentLogs, SessionHeadersAndEndText)
{
    auto logs = Fixture();
    EXPECT_EQ(Reply(logs, "CKD"), QByteArray("ACK") + Bytes({1}));
    const QByteArray h = Reply(logs, "RSS" + Bytes({1}));
    ASSERT_EQ(h.size(), 3 + 64);
    // The 64-byte session header stores the record count little-endian at offset 4, the serial at
    // 14, the version text at 52 and the sensor code at 60.
    EXPECT_EQ(h.mid(3 + 4, 2), Bytes({0x2C, 0x01}));                    // 300 records
    EXPECT_EQ(h.mid(3 + 14, 4), Bytes({0x40, 0xE2, 0x01, 0x00}));       // serial 123456
    EXPECT_EQ(h.mid(3 + 52, 4), QByteArray("6.3a"));
    EXPECT_EQ(uint8_t(h[3 + 60]), 2);
    EXPECT_EQ(Reply(logs, "RSS" + Bytes({2})), QByteArray("ACKInvalid Session Number"));

    // The stated count replaces the held count in the CKD answer. Clearing the datalogger flag
    // puts text between ACK and the count byte.
    logs.SetStatedSessionCount(4);
    EXPECT_EQ(Reply(logs, "CKD"), QByteArray("ACK") + Bytes({4}));
    logs.SetDatalogger(false);
    EXPECT_EQ(Reply(logs, "CKD"), QByteArray("ACKNot a Datalogger") + Bytes({4}));
}

TEST(SimInstrumentLogs, RecordsNumberHighFirstInLowFirstOut)
{
    auto logs = Fixture();
    // Record 299 is asked for as 1, 43 (high byte first) and stated as 43, 1.
    const QByteArray r = Reply(logs, "DSD" + Bytes({1, 1, 43, 4}));
    // The request's record number is high byte first: 1, 43 is 256 + 43 = 299. With 300 records,
    // only 299 and 300 remain, so the stated count is 2.
    ASSERT_EQ(r.size(), 3 + 3 + 2 * 8);  // records 299 and 300
    EXPECT_EQ(r.mid(3, 3), Bytes({43, 1, 2}));
    // Each record is eight bytes: the session's own number, the flags, then i, -i and 7 as
    // little-endian words. For 299, -299 is 0xFED5, written D5 FE.
    EXPECT_EQ(r.mid(6, 8), Bytes({1, 0, 43, 1, 0xD5, 0xFE, 7, 0}));
    const QByteArray second = Reply(logs, "DSD" + Bytes({1, 0, 2, 1}));
    EXPECT_EQ(second, QByteArray("ACK") + Bytes({2, 0, 1, 1, 0x81, 2, 0, 0xFE, 0xFF, 7, 0}));
    EXPECT_EQ(Reply(logs, "DSD" + Bytes({1, 1, 45, 4})), QByteArray("ACKDataNotFound"));
    // Record 301 does not exist and record 0 is not a valid number, so both get DataNotFound.
    // Session 3 of one held session gets the session text instead.
    EXPECT_EQ(Reply(logs, "DSD" + Bytes({1, 0, 0, 4})), QByteArray("ACKDataNotFound"));
    EXPECT_EQ(Reply(logs, "DSD" + Bytes({3, 0, 1, 4})), QByteArray("ACKInvalid Session Number"));
}

TEST(SimInstrumentLogs, RecordsCarryTheSessionsOwnNumberCountedFromTheLastListed)
{
    SimInstrumentLogs logs;
    for (int16_t n = 1; n <= 3; ++n) {
        SimSession s;
        s.Records.push_back({0, n, 0, 0});
        logs.AddSession(s);
    }
    // "DSD" j of three sessions: the records of session 4 - j.
    for (uint8_t j = 1; j <= 3; ++j) {
        const QByteArray r = Reply(logs, "DSD" + Bytes({j, 0, 1, 1}));
        ASSERT_EQ(r.size(), 3 + 3 + 8) << int(j);
        // Request j returns the record whose first word is j but stamps it with 4 - j. For j = 1,
        // the byte at offset 6 is 3.
        EXPECT_EQ(uint8_t(r[6]), 4 - j);
        EXPECT_EQ(uint8_t(r[8]), j);  // the record's own maximum: which session answered
    }
}

TEST(SimInstrumentLogs, ClearRequests)
{
    auto logs = Fixture();
    EXPECT_EQ(Reply(logs, "CLE"), QByteArray("ACK"));
    EXPECT_EQ(Reply(logs, "CKE"), QByteArray("ACK") + Bytes({0}));
    EXPECT_EQ(Reply(logs, "CLD"), QByteArray("ACK"));
    EXPECT_EQ(Reply(logs, "CKD"), QByteArray("ACK") + Bytes({0}));
    logs.ArmFault("CLE", LogFault::Refuse);
    // A Refuse fault turns CLE into a NAK.
    EXPECT_EQ(Reply(logs, "CLE"), QByteArray("NAK"));
}

TEST(SimInstrumentLogs, FaultsAreArmedPerCommandAndCounted)
{
    auto logs = Fixture();
    // The count 2 makes the fault apply to two DED requests. Other commands in between do not use
    // it up.
    logs.ArmFault("DED", LogFault::LoseReply, 2);
    EXPECT_TRUE(logs.Answer("DED" + Bytes({1, 3})).Lost);
    EXPECT_EQ(Reply(logs, "CKE"), QByteArray("ACK") + Bytes({4}));  // other commands unaffected
    EXPECT_TRUE(logs.Answer("DED" + Bytes({1, 3})).Lost);
    EXPECT_EQ(Reply(logs, "DED" + Bytes({1, 1})).left(5), QByteArray("ACK") + Bytes({1, 1}));
    EXPECT_EQ(logs.FaultsApplied(LogFault::LoseReply), 2);

    logs.ArmFault("DED", LogFault::WrongNumber);
    // WrongNumber misstates the echoed start as 2 while event 1's data is sent. EmptyPacket states
    // a count of 0 and sends no events.
    EXPECT_EQ(Reply(logs, "DED" + Bytes({1, 1})).left(5), QByteArray("ACK") + Bytes({2, 1}));
    logs.ArmFault("DED", LogFault::EmptyPacket);
    EXPECT_EQ(Reply(logs, "DED" + Bytes({1, 3})), QByteArray("ACK") + Bytes({1, 0}));
    logs.ArmFault("DED", LogFault::CutShort);
    const QByteArray cut = Reply(logs, "DED" + Bytes({1, 1}));
    EXPECT_EQ(cut.left(5), QByteArray("ACK") + Bytes({1, 2}));
    // CutShort states two events but delivers only ten bytes, which is one event.
    EXPECT_EQ(cut.size(), 5 + 10);

    logs.ArmFault("DSD", LogFault::WrongNumber);
    EXPECT_EQ(Reply(logs, "DSD" + Bytes({1, 0, 1, 1})).mid(3, 3), Bytes({2, 0, 1}));
    logs.ArmFault("RSS", LogFault::CutShort);
    EXPECT_EQ(Reply(logs, "RSS" + Bytes({1})).size(), 3 + 10);
    logs.ArmFault("CKD", LogFault::Refuse);
    EXPECT_EQ(Reply(logs, "CKD"), QByteArray("NAK"));

    // Every handled request is logged, including lost and refused ones: the seven DED, CKE, DSD,
    // RSS and CKD requests make ten.
    EXPECT_EQ(logs.Requests().size(), 10);
    EXPECT_EQ(logs.Requests().first(), QByteArray("DED") + Bytes({1, 3}));
}

TEST(SimInstrumentLogs, OtherRequestsAreNotHandled)
{
    SimInstrumentLogs logs;
    EXPECT_FALSE(logs.Answer("ENQ").Handled);
    EXPECT_FALSE(logs.Answer("CK").Handled);
    // Unknown commands and a two-byte fragment are not handled, and neither is logged.
    EXPECT_TRUE(logs.Requests().isEmpty());
}

TEST(SimInstrumentLogs, StatedRecordCountOverridesTheHeld)
{
    SimSession s;
    s.Header.StatedRecords = 9000;
    s.Records.resize(3);
    const QByteArray h = SimInstrumentLogs::EncodeHeader(s);
    // A stated count of 9000 (0x2328) is encoded as 28 23 in place of the 3 records held.
    // Resetting it brings back the held count.
    EXPECT_EQ(h.mid(4, 2), Bytes({0x28, 0x23}));
    s.Header.StatedRecords.reset();
    EXPECT_EQ(SimInstrumentLogs::EncodeHeader(s).mid(4, 2), Bytes({3, 0}));
}

}  // namespace
