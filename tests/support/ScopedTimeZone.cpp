#include "support/ScopedTimeZone.h"

#include <QtGlobal>

#include <ctime>

namespace testing_support {

ScopedTimeZone::ScopedTimeZone(const char* Zone)
    : Previous(qgetenv("TZ")), HadPrevious(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", Zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (HadPrevious)
        qputenv("TZ", Previous);
    else
        qunsetenv("TZ");
    ::tzset();
}

}  // namespace testing_support
