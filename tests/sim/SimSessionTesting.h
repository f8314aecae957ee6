#pragma once
// Short pauses of the simulated dock's session side for tests that drive it
// in-process.

#include "platform/Delays.h"
#include "sim/SimDockSession.h"

namespace sim_testing {

struct ShortSessionDelays {
    platform::ScopedDelay Connect{sim::ConnectDelay, 1};
    platform::ScopedDelay Gap{sim::EventGap, 1};
    platform::ScopedDelay Release{sim::ReleaseDelay, 1};
};

}  // namespace sim_testing
