#pragma once
// UDP ports for discovery tests. Tests run in parallel processes: a test that
// uses the dock kinds' own discovery ports (6457-6462) holds the machine-wide
// lock for their whole run; every other test takes free ports of its own.

#include <QLockFile>
#include <QtGlobal>

namespace testing_support {

// A UDP port that nothing on this machine holds right now.
quint16 FreeUdpPort();

class ScopedDiscoveryPortLock {
public:
    ScopedDiscoveryPortLock();
    bool Locked() const { return Held; }

private:
    QLockFile Lock;
    bool Held;
};

}  // namespace testing_support
