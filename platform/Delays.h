#pragma once
// Fixed pauses and time-outs of the components, each with a name, so that a
// test can shorten one without waiting for the real time. Components declare
// them beside their code:
//
//   inline constexpr platform::NamedDelay ConnectSettle{"USBDevice.ConnectSettle", 500};
//   platform::PumpFor(platform::Ms(ConnectSettle));

#include <QString>

namespace platform {

struct NamedDelay {
    const char* Name;
    int DefaultMs;
};

// The delay's length now: its override when a test set one, else its default.
int Ms(const NamedDelay& Delay);

void OverrideDelay(const QString& Name, int Ms);
void ClearDelayOverride(const QString& Name);
void ClearDelayOverrides();

// Shortens a delay for the lifetime of the guard.
class ScopedDelay {
public:
    ScopedDelay(const NamedDelay& Delay, int Ms);
    ~ScopedDelay();
    ScopedDelay(const ScopedDelay&) = delete;
    ScopedDelay& operator=(const ScopedDelay&) = delete;

    // How often the delay was taken (Ms called for it) since the guard was
    // made: the number of pauses of a wait that pauses in steps.
    int Taken() const;

private:
    QString Name;
    bool HadPrevious;
    int Previous;
    int ReadsBefore = 0;
};

}  // namespace platform
