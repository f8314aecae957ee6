#pragma once
// A pseudo-terminal pair that stands in for a serial cable: the program under
// test opens SlavePath() as its serial port, the test (or a simulated
// instrument) reads and writes the master side. The slave is set to raw mode
// and one slave descriptor stays open for the pair's lifetime, so the master
// never sees a hang-up while the port under test is closed.

#include <QByteArray>
#include <QString>

namespace testing_support {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return Master >= 0 && Slave >= 0; }
    QString SlavePath() const { return Path; }
    int MasterFd() const { return Master; }

    // Writes all of Data to the master side (what the port reads).
    bool WriteMaster(const QByteArray& Data);
    // Reads what has arrived at the master side (what the port wrote), waiting
    // up to TimeoutMs for the first byte and then as long as more follows
    // within a short gap. Blocks the calling thread: use it only while
    // nothing needs the event loop, or prefer PumpReadMaster.
    QByteArray ReadMaster(int TimeoutMs);
    // Keeps the event loop running until at least MinBytes arrived at the
    // master or TimeoutMs passed; returns what arrived.
    QByteArray PumpReadMaster(int MinBytes, int TimeoutMs);
    // Bytes at the master right now, without waiting.
    QByteArray DrainMaster();

private:
    int Master = -1;
    int Slave = -1;
    QString Path;
};

}  // namespace testing_support
