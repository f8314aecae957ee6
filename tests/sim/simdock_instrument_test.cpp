// The simulated dock with an instrument behind its user-data channel: the
// host's user data reach the instrument as delivered, its answers leave on the
// user-data channel, and "DSC" drops the instrument after the "ACK".

#include "sim/SimDock.h"
#include "sim/SimInstrumentEndpoint.h"

#include <gtest/gtest.h>

TEST(SimDockInstrument, UserDataGoToTheInstrumentAndAnswersComeBack)
{
    sim::SimNorvaleDock dock;
    QList<QByteArray> control, userData;
    dock.SendControl = [&](const QByteArray& B) { control << B; };
    dock.SendUserData = [&](const QByteArray& B) { userData << B; };
    sim::SimInstrumentEndpoint instrument;
    instrument.AddReply("WHO", QByteArray("ACK\xE6QN", 6));
    dock.AttachInstrument(&instrument);

    dock.InstrumentArrives();
    EXPECT_EQ(control, QList<QByteArray>{"EVT1"});

    dock.HostUserData(QByteArray("WHO\xE7", 4));  // unframed: one delivery is one request
    EXPECT_EQ(instrument.Requests(), QList<QByteArray>{QByteArray("WHO\xE7", 4)});
    EXPECT_EQ(userData, QList<QByteArray>{QByteArray("ACK\xE6QN", 6)});

    dock.HostControl("DSC");
    EXPECT_EQ(control, (QList<QByteArray>{"EVT1", "ACK", "EVT2"}));

    // Detached: user data are only recorded.
    dock.AttachInstrument(nullptr);
    dock.HostUserData("WHO");
    dock.HostControl("DSC");
    EXPECT_EQ(userData.size(), 1);
    EXPECT_EQ(instrument.Requests().size(), 1);
    EXPECT_EQ(control.size(), 4);  // "ACK" only
    EXPECT_EQ(dock.UserDataReceived(), QByteArray("WHO\xE7WHO", 7));
}
