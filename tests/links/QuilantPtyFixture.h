#pragma once
// TQuilant on a TPelkoLink whose IrCOMM port is a pseudo-terminal, with the
// simulated instrument on the master side (framed messages). Time-outs are
// shortened.

#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimQuilant.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quilant_testing {

class QuilantOnPtyBase : public ::testing::Test {
protected:
    testing_support::ScopedRegistryFile registry;
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enq{quilant::EnqTimeOut, 150};
    platform::ScopedDelay stb{quilant::StbTimeOut, 150};
    testing_support::PtyPair pty;
    sim::SimQuilant instrument;
    std::unique_ptr<sim::SimFdChannel> channel;
    std::unique_ptr<TPelkoLink> link;
    std::unique_ptr<TQuilant> q;
    std::vector<bool> online;

    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", pty.SlavePath()));
        channel = std::make_unique<sim::SimFdChannel>(pty.MasterFd());
        channel->Attach(&instrument.Endpoint());
        link = std::make_unique<TPelkoLink>();
        ASSERT_TRUE(platform::PumpUntil([&] { return link->StartUpDone(); }, 5000));
        q = std::make_unique<TQuilant>();
        q->SetPelkoLink(link.get());
        q->SetTimeOut(-150);
        q->OnIsOnline = [this](QObject*, bool Status) { online.push_back(Status); };
    }

    bool Handshake()
    {
        const size_t before = online.size();
        q->SetOnline(true);
        return platform::PumpUntil([&] { return online.size() > before; }, 10000) && online.back();
    }

    // Lets the link and the instrument settle (nothing more should happen).
    void Settle() { platform::PumpFor(400); }
};

}  // namespace quilant_testing
