#pragma once
// The stop signals SIGINT, SIGTERM and SIGHUP (Ctrl-C in a terminal, kill, a
// system shutdown, the terminal that started the program closed) delivered
// as events of the GUI thread instead of ending the process where it
// stands. The signal handler itself only writes the signal's number into a
// pipe (write() is async-signal-safe); a socket notifier on the pipe's other
// end raises OnStopSignal on the thread that made the object, once per
// signal, with the number of stop signals so far.
//
// One object at a time. While it lives the signals are caught; its
// destructor restores what was there before. Create it on the GUI thread
// after the application object.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class TStopSignals : public QObject {
public:
    explicit TStopSignals(QObject* Parent = nullptr);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Raised for each stop signal that arrived: the signal's number and how
    // many stop signals arrived so far (1 for the first).
    std::function<void(int Signal, int Count)> OnStopSignal;

    // The signals are caught (false when the pipe or a handler could not be
    // set up; the signals then keep their default action).
    bool Installed() const { return Active; }

private:
    void ReadPipe();

    std::unique_ptr<QSocketNotifier> Notifier;
    int ReadFd = -1;
    int Count = 0;
    bool Active = false;
};

}  // namespace platform
