/*
 * Takes the root override capabilities out of the calling thread's effective set in the
 * constructor and, in the destructor, puts back only the bits it removed, through raw capget and
 * capset calls.
 */
#include "support/FileModesHold.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Both capabilities number below 32, so they sit in data[0].
constexpr unsigned OverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets (pid 0: this thread).
bool GetCaps(__user_cap_data_struct (&Data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, Data) == 0;
}

bool SetCaps(__user_cap_data_struct (&Data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, Data) == 0;
}

}  // namespace

ScopedFileModesHold::ScopedFileModesHold()
{
    __user_cap_data_struct data[2]{};
    if (!GetCaps(data))
        return;
    // Only bits that were actually set are recorded, so the destructor never adds a capability the
    // thread lacked.
    Dropped = data[0].effective & OverrideBits;
    if (Dropped != 0) {
        data[0].effective &= ~OverrideBits;
        if (!SetCaps(data)) {
            // Nothing was removed, so the destructor has nothing to restore.
            Dropped = 0;
            return;
        }
    }
    // The sets are read again to confirm; Holds is also true when neither bit was set to begin
    // with.
    Holds = GetCaps(data) && (data[0].effective & OverrideBits) == 0;
}

ScopedFileModesHold::~ScopedFileModesHold()
{
    __user_cap_data_struct data[2]{};
    if (Dropped == 0 || !GetCaps(data))
        return;
    data[0].effective |= Dropped;
    SetCaps(data);
}

}  // namespace testing_support
