#pragma once
// Runs a stretch of a test in another local time zone of the PC (TZ), e.g.
// one with daylight saving; the previous zone comes back with the guard.

#include <QByteArray>

namespace testing_support {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* Zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray Previous;
    bool HadPrevious;
};

}  // namespace testing_support
