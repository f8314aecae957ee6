#pragma once
// For a test that asks for the program's end: records the requests instead
// of queueing an exit of the application's event loops, and leaves the flag
// cleared and the previous handler bound when it goes, so that nothing of
// the request reaches the next test (a queued exit would end its first modal
// dialog or wait at once). Only for test programs that link the shell.

#include "shell/ProgramEnd.h"

#include <functional>
#include <utility>

namespace testing_support {

class ScopedProgramEndRecorder {
public:
    ScopedProgramEndRecorder() : Previous(std::exchange(OnProgramEnd, [this] { ++Requests; }))
    {
        ResetProgramEnd();
    }
    ~ScopedProgramEndRecorder()
    {
        OnProgramEnd = std::move(Previous);
        ResetProgramEnd();
    }
    ScopedProgramEndRecorder(const ScopedProgramEndRecorder&) = delete;
    ScopedProgramEndRecorder& operator=(const ScopedProgramEndRecorder&) = delete;

    int Requests = 0;

private:
    std::function<void()> Previous;
};

}  // namespace testing_support
