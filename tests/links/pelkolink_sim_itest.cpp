// The instrument link against the simulated instrument on the far end of a
// pseudo-terminal (the IrCOMM path).

#include "links/PelkoLink.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimInstrumentEndpoint.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using sim::SimInstrumentEndpoint;

TEST(PelkoLinkWithSimInstrument, RequestsAndSplitRepliesOverIrComm)
{
    testing_support::ScopedRegistryFile registry;
    // The start-up delay is 0 for this scope, so StartUpDone becomes true almost at once rather
    // than after the usual pause.
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    testing_support::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // The IrComm entry under the serial port settings key names the pty slave, so the link opens
    // the pseudo-terminal whose master end the simulator serves.
    ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", pty.SlavePath()));

    SimInstrumentEndpoint instrument;
    instrument.SetFraming(SimInstrumentEndpoint::Framing::Framed);
    instrument.AddReply("ENQ", "ACK");
    instrument.AddReply("RAE", QByteArray("ACK") + QByteArray(64, '\xE7'));
    // The channel serves the simulated instrument on the pty master, which is the opposite end
    // from the slave path the link opens.
    sim::SimFdChannel channel(pty.MasterFd());
    channel.Attach(&instrument);

    TPelkoLink link;
    link.SetInstrumentType(tpQuilant);
    std::vector<QByteArray> replies;
    bool up = false;
    link.OnReceiveMsg = [&](QObject*, const QByteArray& Data) { replies.push_back(Data); };
    link.OnLinkUp = [&](QObject*, bool) { up = true; };
    // Start-up must finish before Connect, and OnLinkUp must fire before the first SendMsg; each
    // wait gives up after 5000 ms.
    ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
    ASSERT_TRUE(link.Connect(5));
    ASSERT_TRUE(platform::PumpUntil([&] { return up; }, 5000));

    ASSERT_TRUE(link.SendMsg("ENQ", 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return replies.size() == 1; }, 5000));
    EXPECT_EQ(replies[0], QByteArray("ACK"));

    // A page reply full of escaped bytes, written in four pieces.
    instrument.SetSplitReplies(4, 10);
    // The trailing char(1) is part of the request itself, as the Requests check below confirms.
    ASSERT_TRUE(link.SendMsg(QByteArray("RAE") + char(1), 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return replies.size() == 2; }, 5000));
    EXPECT_EQ(replies[1], QByteArray("ACK") + QByteArray(64, '\xE7'));
    EXPECT_EQ(instrument.Requests(), (QList<QByteArray>{"ENQ", QByteArray("RAE") + char(1)}));
    EXPECT_FALSE(link.ResponseTimerActive());
    // At least five writes fits one write for the "ACK" reply plus the four pieces of the split
    // page reply.
    EXPECT_GE(instrument.Writes(), 5);
}
