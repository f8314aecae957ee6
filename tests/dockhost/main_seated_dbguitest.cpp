// Instruments that sit in their docks while the program starts, in the whole
// program against the real PostgreSQL server and simulated network docks:
// the docks start one after the other, each dock reports its instrument as
// the program connects to it, and every instrument gets its session (tested,
// stored, released) once its dock runs; a stop signal during a session
// lets it end and be stored first.

#include "MainRig.h"

#include "platform/StopSignals.h"
#include "sim/SimQuilant.h"

#include <csignal>

#include <memory>
#include <vector>

using namespace main_testing;

namespace {

class MainSeatedTest : public MainProgramTest {
protected:
    static constexpr int Docks = 3;

    // Docks 10001 ... with an instrument behind each, serial 4000001 + 10000 n.
    void AddDocks()
    {
        Rig->CreateDockTable();
        for (int k = 0; k < Docks; ++k) {
            sim::SimNetworkDock& dock = Rig->AddNetworkDock(10001 + uint32_t(k));
            Instruments.push_back(std::make_unique<sim::SimQuilant>());
            dock.Session().SetInstrument(Instruments.back().get());
            QObject::connect(&dock.Session(), &sim::SimDockSession::InstrumentReleased, [this] { ++Released; });
        }
    }
    static uint32_t SerialOf(int Dock) { return 4000001 + 10000 * uint32_t(Dock + 1); }
    void SetSerial(int Dock)
    {
        QByteArray& page = Instruments.at(size_t(Dock))->UnitPage;
        for (int b = 0; b < 4; ++b)
            page[22 + b] = char((SerialOf(Dock) >> (8 * b)) & 0xFF);
    }

    // Every dock released its instrument and the session's rows are stored.
    void ExpectEverySessionRan()
    {
        ASSERT_TRUE(platform::PumpUntil([&] { return Released >= Docks; }, 60000)) << Released << " released";
        ASSERT_TRUE(platform::PumpUntil([&] { return Db->RowCount(QStringLiteral("results")) >= Docks; }, 30000));
        QStringList expected;
        for (int k = 0; k < Docks; ++k)
            expected << QString::number(SerialOf(k));
        QStringList stored;
        for (const QString& s : Db->Column(QStringLiteral("SELECT DISTINCT serial_number FROM results "
                                                          "ORDER BY serial_number")))
            stored << QString::number(s.toLongLong());
        EXPECT_EQ(stored, expected);
        for (int k = 0; k < Docks; ++k)
            EXPECT_EQ(Rig->Docks.at(size_t(k))->Session().TestsRun(), 1) << "dock " << k;
    }

    std::vector<std::unique_ptr<sim::SimQuilant>> Instruments;
    int Released = 0;
};

TEST_F(MainSeatedTest, InstrumentsSeatedBeforeTheProgramStartsGetTheirSessions)
{
    AddDocks();
    for (int k = 0; k < Docks; ++k) {
        SetSerial(k);
        Rig->Docks.at(size_t(k))->Session().ArriveInstrument();
    }
    Rig->Start();
    ASSERT_EQ(Rig->Main().ReadyDockCount(), Docks);
    ExpectEverySessionRan();
}

// A stop signal while an instrument's session runs: the program ends only
// once that session has ended, and its results are stored (nothing is lost
// to the stop).
TEST_F(MainSeatedTest, AStopSignalDuringASessionEndsTheProgramOnlyOnceTheSessionIsStored)
{
    AddDocks();
    SetSerial(0);
    Rig->Docks.at(0)->Session().ArriveInstrument();
    Rig->Start();
    ASSERT_EQ(Rig->Main().ReadyDockCount(), Docks);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Frame(0)->DockIdle() == 0; }, 60000)) << "no session began";
    platform::TStopSignals stopSignals;
    ASSERT_TRUE(stopSignals.Installed());
    stopSignals.OnStopSignal = [](int, int Count) { StopSignalArrived(Count); };

    ASSERT_EQ(::raise(SIGTERM), 0);

    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 60000)) << "the program did not end";
    EXPECT_TRUE(testing_support::Recorder().Questions().isEmpty());
    EXPECT_EQ(Rig->Docks.at(0)->Session().TestsRun(), 1);
    // The program body frees the frames once its loop returned; their
    // database tasks end first.
    Rig->Windows.reset();
    EXPECT_EQ(Db->Column(QStringLiteral("SELECT DISTINCT serial_number FROM results")).value(0).toLongLong(),
              qlonglong(SerialOf(0)));
}

}  // namespace
