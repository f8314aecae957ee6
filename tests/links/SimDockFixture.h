#pragma once
// A simulated network dock on a loopback address of its own and a
// TNorvaleDock connected to it, with short time-outs.

#include "links/NorvaleDock.h"
#include "platform/Delays.h"
#include "platform/Wait.h"
#include "sim/SimNetworkDock.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <memory>

namespace dock_testing {

// Starts Dock on a free loopback address. Test programs that run at the same
// time pick different addresses (derived from the process id), so the fixed
// ports never collide.
inline QHostAddress StartOnFreeLoopback(sim::SimNetworkDock& Dock,
                                        sim::SimDockKind Kind = sim::SimDockKind::Norvale)
{
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    const quint32 base = (127u << 24) | ((64u + pid % 64u) << 16) | (((pid / 64u) % 250u) << 8) | 2u;
    for (quint32 k = 0; k < 200; ++k) {
        const QHostAddress addr(base + k);
        if (Dock.Start(addr, Kind))
            return addr;
    }
    return QHostAddress();
}

class SimDockTest : public ::testing::Test {
protected:
    static constexpr int TimeOutMs = 400;

    void SetUp() override
    {
        Net = std::make_unique<sim::SimNetworkDock>();
        Address = StartOnFreeLoopback(*Net);
        ASSERT_FALSE(Address.isNull()) << "no free loopback address";
        Dock = std::make_unique<TNorvaleDock>();
        Dock->SetEthernetAddress(Address.toString());
        Dock->SetCommandTimeOut(TimeOutMs);
        Dock->SetEnabled(true);
        ASSERT_TRUE(Dock->Enabled());
        ASSERT_TRUE(platform::PumpUntil([&] { return Net->HostConnected(); }, 5000));
    }

    void TearDown() override
    {
        Dock.reset();
        Net.reset();
    }

    sim::SimNorvaleDock& Sim() { return Net->Dock(); }

    platform::ScopedDelay PiecePause{dockdelays::UserDataPiecePause, 2};
    platform::ScopedDelay EnablePause{dockdelays::EnablePause, 10};
    std::unique_ptr<sim::SimNetworkDock> Net;
    std::unique_ptr<TNorvaleDock> Dock;
    QHostAddress Address;
};

}  // namespace dock_testing
