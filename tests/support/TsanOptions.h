#pragma once

// In a thread-sanitizer build the test programs name their suppression file
// themselves, so the suppressions hold however a test is started (ctest, by
// hand, under a debugger). TSAN_OPTIONS from the environment still add to
// or override these.
#ifdef DH_TSAN_SUPPRESSIONS
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "suppressions=" DH_TSAN_SUPPRESSIONS;
}
#endif
