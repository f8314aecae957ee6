#include "support/TestEnv.h"

#include "shell/ProgramEnd.h"

#include <gtest/gtest.h>

namespace testing_support {

platform::RecordingDialogs& Recorder()
{
    static platform::RecordingDialogs recorder;
    return recorder;
}

ScopedRegistryFile::ScopedRegistryFile()
    : Previous(qgetenv("DOCKHOST_REGISTRY")), HadPrevious(qEnvironmentVariableIsSet("DOCKHOST_REGISTRY"))
{
    qputenv("DOCKHOST_REGISTRY", Path().toLocal8Bit());
}

ScopedRegistryFile::~ScopedRegistryFile()
{
    if (HadPrevious)
        qputenv("DOCKHOST_REGISTRY", Previous);
    else
        qunsetenv("DOCKHOST_REGISTRY");
}

QString ScopedRegistryFile::Path() const { return Dir.path() + QStringLiteral("/registry.ini"); }

namespace {

// Program-end requests that reached the test environment's own handler.
int UnboundEndRequests = 0;

// Every test starts with an empty recorder, no delay overrides left over and
// the program-end flag cleared. A test leaves nothing behind for the next:
// the program's end, asked for with no handler bound, would queue an exit of
// the application's event loops, and once that exit is taken every later
// modal dialog or event loop of the process ends at once. The environment's
// handler keeps that exit from being queued, and the test that asked for the
// end without a handler of its own fails.
class ResetEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Recorder().Clear();
        ResetProgramEnd();
        UnboundEndRequests = 0;
        OnProgramEnd = [] { ++UnboundEndRequests; };
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (UnboundEndRequests > 0)
            ADD_FAILURE() << "the test asked for the program's end with no handler of its own bound (bind one, e.g."
                             " testing_support::ScopedProgramEndRecorder)";
        OnProgramEnd = nullptr;
        ResetProgramEnd();
    }
};

}  // namespace

void InstallTestEnvironment()
{
    platform::SetDialogs(&Recorder());
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetEachTest);
}

}  // namespace testing_support
