// The read kept in flight on an input pipe, with a backend played by the
// test: when reads start, what a read that ends hands over, the bound on
// bytes not taken, failures, and stopping.

#include "platform/UsbBus.h"
#include "platform/UsbReadAhead.h"

#include <gtest/gtest.h>

#include <thread>

using platform::UsbReadAhead;

namespace {

struct Backend {
    int Submits = 0;
    int Wakes = 0;
    int FailNextSubmit = 0;  // error code the next Submit returns
    UsbReadAhead::TSubmit Submit()
    {
        return [this] {
            ++Submits;
            const int e = FailNextSubmit;
            FailNextSubmit = 0;
            return e;
        };
    }
    UsbReadAhead::TWake Wake()
    {
        return [this] { ++Wakes; };
    }
};

// A read-ahead on the test's backend, its first read started (or failed to
// start with FailFirst).
struct Started {
    Backend B;
    UsbReadAhead A;
    explicit Started(int FailFirst = 0, int Limit = UsbReadAhead::DefaultLimit)
        : B{0, 0, FailFirst}, A(B.Submit(), B.Wake(), Limit)
    {
        A.Start();
    }
};

QByteArray ReadAll(UsbReadAhead& A, int Chunk = 64)
{
    QByteArray all;
    char buf[64];
    int error = 0;
    for (int n; (n = A.Read(buf, Chunk, error)) > 0;)
        all.append(buf, n);
    return all;
}

TEST(UsbReadAhead, OneReadAlwaysInFlight)
{
    Started s;
    Backend& b = s.B;
    UsbReadAhead& a = s.A;
    EXPECT_EQ(b.Submits, 1);
    EXPECT_TRUE(a.InFlight());

    // Reads of an idle pipe return at once and start nothing more.
    char buf[8];
    int error = 0;
    EXPECT_EQ(a.Read(buf, 8, error), 0);
    EXPECT_EQ(a.Read(buf, 8, error), 0);
    EXPECT_EQ(b.Submits, 1);
    EXPECT_EQ(b.Wakes, 0);

    // A read that ends hands its bytes over, wakes the polling thread and
    // the next read starts at once.
    a.Completed("ACK", 3, 0);
    EXPECT_EQ(b.Wakes, 1);
    EXPECT_EQ(b.Submits, 2);
    a.Completed("EVT4", 4, 0);
    EXPECT_EQ(a.Waiting(), 7);
    EXPECT_EQ(a.Read(buf, 5, error), 5);
    EXPECT_EQ(QByteArray(buf, 5), "ACKEV");
    EXPECT_EQ(ReadAll(a), "T4");
    EXPECT_EQ(b.Submits, 3);

    // A read that ends empty (a time-out) wakes nobody and starts the next.
    a.Completed(nullptr, 0, 0);
    EXPECT_EQ(b.Wakes, 2);
    EXPECT_EQ(b.Submits, 4);
}

TEST(UsbReadAhead, BytesNotTakenAreBounded)
{
    Started s(0, 8);
    Backend& b = s.B;
    UsbReadAhead& a = s.A;
    a.Completed("12345", 5, 0);
    EXPECT_EQ(b.Submits, 2);
    a.Completed("6789", 4, 0);  // 9 waiting: no read starts
    EXPECT_EQ(b.Submits, 2);
    EXPECT_FALSE(a.InFlight());
    char buf[4];
    int error = 0;
    EXPECT_EQ(a.Read(buf, 4, error), 4);  // 5 left: below the bound again
    EXPECT_EQ(b.Submits, 3);
    EXPECT_EQ(ReadAll(a), "56789");
}

TEST(UsbReadAhead, AFailedReadIsReportedOnceAfterTheBytesBeforeIt)
{
    Started s;
    Backend& b = s.B;
    UsbReadAhead& a = s.A;
    a.Completed("ab", 2, platform::UsbErrorDeviceGone);
    EXPECT_EQ(b.Submits, 1);  // no read after a failure until it was reported
    char buf[8];
    int error = 0;
    EXPECT_EQ(a.Read(buf, 8, error), 2);
    EXPECT_EQ(a.Read(buf, 8, error), -1);
    EXPECT_EQ(error, platform::UsbErrorDeviceGone);
    EXPECT_EQ(b.Submits, 1);
    error = 0;
    EXPECT_EQ(a.Read(buf, 8, error), 0);  // starts a read again
    EXPECT_EQ(error, 0);
    EXPECT_EQ(b.Submits, 2);
}

TEST(UsbReadAhead, AReadThatCannotStartIsAFailure)
{
    Started s(platform::UsbErrorGenFailure);
    Backend& b = s.B;
    UsbReadAhead& a = s.A;
    EXPECT_FALSE(a.InFlight());
    EXPECT_EQ(b.Wakes, 1);
    char buf[8];
    int error = 0;
    EXPECT_EQ(a.Read(buf, 8, error), -1);
    EXPECT_EQ(error, platform::UsbErrorGenFailure);
    EXPECT_EQ(a.Read(buf, 8, error), 0);
    EXPECT_TRUE(a.InFlight());
}

TEST(UsbReadAhead, StopCancelsTheReadInFlightAndStartsNoMore)
{
    Started s;
    Backend& b = s.B;
    UsbReadAhead& a = s.A;
    int cancels = 0;
    // The backend ends a cancelled read later, on its own thread.
    std::thread backend;
    a.Stop([&] {
        if (++cancels == 1)
            backend = std::thread([&] { a.Completed("x", 1, 0); });
    });
    backend.join();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(a.InFlight());
    EXPECT_EQ(b.Submits, 1);
    char buf[8];
    int error = 0;
    EXPECT_EQ(a.Read(buf, 8, error), 1);  // what came before the end is kept
    EXPECT_EQ(a.Read(buf, 8, error), 0);
    EXPECT_EQ(b.Submits, 1);
}

TEST(UsbReadAhead, StopWithNoReadInFlightReturnsAtOnce)
{
    Started s(platform::UsbErrorGenFailure);
    int cancels = 0;
    s.A.Stop([&] { ++cancels; });
    EXPECT_EQ(cancels, 0);
}

}  // namespace
