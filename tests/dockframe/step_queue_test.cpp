// The step queue of the dispatcher: ordinary arms coalesce, arrival, removal
// and link loss keep their place and order, and the counters that tell a
// waiting step or a task whether it is still in charge.

#include "dockframe/DockStep.h"
#include "dockframe/StepQueue.h"

#include <gtest/gtest.h>

namespace {

std::deque<uint8_t> Drain(TStepQueue& Q)
{
    // Take is called until it returns an empty optional, so the queue is left empty and the steps
    // come back in run order.
    std::deque<uint8_t> steps;
    while (auto s = Q.Take())
        steps.push_back(*s);
    return steps;
}

TEST(StepQueue, SeveralOrdinaryArmsGiveOneRunOfTheLastStep)
{
    // A second ordinary arm replaces the ordinary step already waiting, so one entry remains and
    // only the last step runs.
    TStepQueue q;
    q.EventArm(dsCheckUnitEE, TArmKind::Ordinary);
    q.EventArm(dsCheckSensorEE, TArmKind::Ordinary);
    EXPECT_EQ(q.Size(), 1);
    EXPECT_EQ(Drain(q), std::deque<uint8_t>{dsCheckSensorEE});
    EXPECT_FALSE(q.Take().has_value());
}

TEST(StepQueue, StickyArmsKeepTheirOrderAndSupersedeOrdinaryStepsBeforeThem)
{
    struct Arm {
        uint8_t Step;
        TArmKind Kind;
    };
    const struct {
        const char* Name;
        std::vector<Arm> Arms;
        std::deque<uint8_t> Runs;
    } rows[] = {
        {"removal after an ordinary step", {{dsStartDownload, TArmKind::Ordinary}, {dsDeviceRemoved, TArmKind::Removal}},
         {dsDeviceRemoved}},
        {"link loss then removal", {{dsIdle, TArmKind::LinkLoss}, {dsDeviceRemoved, TArmKind::Removal}},
         {dsIdle, dsDeviceRemoved}},
        {"arrival, connection, then an ordinary step",
         {{dsDeviceInRange, TArmKind::Arrival},
          {dsInstrumentConnected, TArmKind::Arrival},
          {dsCheckUnitEE, TArmKind::Ordinary},
          {dsCheckSensorEE, TArmKind::Ordinary}},
         {dsDeviceInRange, dsInstrumentConnected, dsCheckSensorEE}},
        {"the same sticky step twice runs twice",
         {{dsDeviceRemoved, TArmKind::Removal}, {dsDeviceRemoved, TArmKind::Removal}},
         {dsDeviceRemoved, dsDeviceRemoved}},
    };
    // Arrival, Removal and LinkLoss arms each keep their own place, and the same one twice is not
    // merged. An ordinary step waiting before such an arm is dropped. Ordinary arms after sticky
    // ones still coalesce among themselves, so CheckSensorEE replaces CheckUnitEE.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TStepQueue q;
        for (const Arm& a : row.Arms)
            q.EventArm(a.Step, a.Kind);
        // Waiting shows the queue without taking from it, and it must match what Drain then takes.
        EXPECT_EQ(q.Waiting(), row.Runs);
        EXPECT_EQ(Drain(q), row.Runs);
    }
}

TEST(StepQueue, CountersTellWhoIsStillInCharge)
{
    TStepQueue q;
    // ExternalStores counts EventStore calls and each EventArm of any kind, but not StepArm.
    // SessionEpoch rises only for the Arrival, LinkLoss and Removal arms, here three. Arrivals
    // counts Arrival arms alone.
    EXPECT_EQ(q.ExternalStores(), 0u);
    q.StepArm(dsStartDownload);  // a step's own arm is no outside store
    EXPECT_EQ(q.ExternalStores(), 0u);
    q.EventStore();
    q.EventArm(dsCompleteTest, TArmKind::Ordinary);
    EXPECT_EQ(q.ExternalStores(), 2u);
    EXPECT_EQ(q.SessionEpoch(), 0u);
    q.EventArm(dsDeviceInRange, TArmKind::Arrival);
    q.EventArm(dsIdle, TArmKind::LinkLoss);
    q.EventArm(dsDeviceRemoved, TArmKind::Removal);
    EXPECT_EQ(q.SessionEpoch(), 3u);
    EXPECT_EQ(q.Arrivals(), 1u);
    EXPECT_EQ(q.ExternalStores(), 5u);
    // A step arm after the ordinary one coalesces with it; after a sticky one it is appended.
    q.StepArm(dsCheckUnitEE);
    EXPECT_EQ(q.Waiting().back(), dsCheckUnitEE);
    // Four entries: the three sticky steps plus CheckUnitEE. CompleteTest was dropped when the
    // Arrival arm followed it.
    EXPECT_EQ(q.Size(), 4);
}

TEST(StepQueue, SessionEndWaitingOnlyForAWaitingRemovalOrLinkLoss)
{
    TStepQueue q;
    // Only a queued Removal or LinkLoss makes this true; an Arrival does not. An ordinary step
    // queued behind it changes nothing, and taking it clears the flag.
    EXPECT_FALSE(q.SessionEndWaiting());
    q.EventArm(dsFlashProgress, TArmKind::Ordinary);
    q.EventArm(dsDeviceInRange, TArmKind::Arrival);
    EXPECT_FALSE(q.SessionEndWaiting());
    q.EventArm(dsDeviceRemoved, TArmKind::Removal);
    EXPECT_TRUE(q.SessionEndWaiting());
    // An ordinary step behind it does not hide it.
    q.EventArm(dsFlashProgress, TArmKind::Ordinary);
    EXPECT_TRUE(q.SessionEndWaiting());
    EXPECT_EQ(q.Take(), std::optional<uint8_t>(dsDeviceInRange));
    EXPECT_EQ(q.Take(), std::optional<uint8_t>(dsDeviceRemoved));
    EXPECT_FALSE(q.SessionEndWaiting());
    q.EventArm(dsIdle, TArmKind::LinkLoss);
    EXPECT_TRUE(q.SessionEndWaiting());
    q.Take();
    q.Take();
    EXPECT_TRUE(q.Empty());
    EXPECT_FALSE(q.SessionEndWaiting());
}

TEST(StepQueue, ArrivalWaitingOnlyWhileAnArrivalWaits)
{
    TStepQueue q;
    // Only a queued Arrival makes this true; a Removal or ordinary step does not. A LinkLoss armed
    // after the arrival leaves it true, and taking the arrival clears it.
    EXPECT_FALSE(q.ArrivalWaiting());
    q.EventArm(dsDeviceRemoved, TArmKind::Removal);
    q.EventArm(dsFlashProgress, TArmKind::Ordinary);
    EXPECT_FALSE(q.ArrivalWaiting());
    q.EventArm(dsDeviceInRange, TArmKind::Arrival);
    EXPECT_TRUE(q.ArrivalWaiting());
    EXPECT_EQ(q.Take(), std::optional<uint8_t>(dsDeviceRemoved));
    EXPECT_TRUE(q.ArrivalWaiting());
    EXPECT_EQ(q.Take(), std::optional<uint8_t>(dsDeviceInRange));
    EXPECT_FALSE(q.ArrivalWaiting());
    q.EventArm(dsInstrumentConnected, TArmKind::Arrival);
    q.EventArm(dsIdle, TArmKind::LinkLoss);
    EXPECT_TRUE(q.ArrivalWaiting());
    q.Take();
    EXPECT_FALSE(q.ArrivalWaiting());
}

}  // namespace
