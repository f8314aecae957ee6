#pragma once
// Puts a simulated peer on an open file descriptor, such as the master side
// of a pseudo-terminal whose slave side the program under test opens as its
// serial port. Reads are driven by the event loop (no thread, no polling);
// each read becomes one delivery. The descriptor is not owned.

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace sim {

class SimInstrumentEndpoint;

class SimFdChannel : public QObject {
    Q_OBJECT
public:
    SimFdChannel(int Fd, QObject* Parent = nullptr);
    ~SimFdChannel() override;

    // Connects an endpoint both ways.
    void Attach(SimInstrumentEndpoint* Endpoint);

    std::function<void(const QByteArray& Bytes)> OnRead;
    bool Write(const QByteArray& Bytes);
    // False once the descriptor reported an error or end of file; reads stop.
    bool Alive() const { return IsAlive; }

private:
    void Readable();

    int Fd;
    bool IsAlive = true;
    QSocketNotifier* Notifier = nullptr;
};

}  // namespace sim
