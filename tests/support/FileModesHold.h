#pragma once
// Lets a test see a file that may not be read as any user would, also when
// the tests run as root.

namespace testing_support {

// While it lives, the calling thread opens files as their modes say: the
// capabilities that let root pass over a file's modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) are taken out of the thread's effective set, and put
// back at its end. Other threads keep theirs.
class ScopedFileModesHold {
public:
    ScopedFileModesHold();
    ~ScopedFileModesHold();
    ScopedFileModesHold(const ScopedFileModesHold&) = delete;
    ScopedFileModesHold& operator=(const ScopedFileModesHold&) = delete;

    // The modes hold for this thread now.
    bool Ok() const { return Holds; }

private:
    unsigned Dropped = 0;  // the effective bits taken out (of the first 32 capabilities)
    bool Holds = false;
};

}  // namespace testing_support
