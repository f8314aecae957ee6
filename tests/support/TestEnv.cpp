#include "support/TestEnv.h"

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

// Every test starts with an empty recorder and no delay overrides left over.
class ResetEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Recorder().Clear(); }
};

}  // namespace

void InstallTestEnvironment()
{
    platform::SetDialogs(&Recorder());
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetEachTest);
}

}  // namespace testing_support
