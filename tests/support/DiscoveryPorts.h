#pragma once
// Addresses and UDP ports for discovery tests. Tests run in parallel
// processes, beside whatever else runs on the machine (a demo's dockhost,
// flashtool or docksim): a test sends its "ENQ" to an address of its own,
// never to the loopback broadcast address, so no other program hears it or
// answers it. A test that uses the dock kinds' own discovery ports
// (6457-6462) holds the machine-wide lock for their whole run; every other
// test takes free ports of its own.

#include <QHostAddress>
#include <QLockFile>
#include <QtGlobal>

namespace testing_support {

// The loopback address this test program's discovery goes to, in place of
// a broadcast address: the simulated docks hear "ENQ" there. Derived from
// the process id (127.128.0.1 to 127.191.249.1), so programs that run at the
// same time take different ones, away from the simulated network docks'
// addresses (127.0.0.x and 127.64.0.0 to 127.127.255.255).
QHostAddress TestDiscoveryAddress();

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
