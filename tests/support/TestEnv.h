#pragma once
// Shared by every test: the recording dialog service that the test main
// installs, and a fresh registry file per test.

#include "platform/Dialogs.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testing_support {

// The dialog recorder installed by the test main (cleared before each test).
platform::RecordingDialogs& Recorder();

// Called once by the test main.
void InstallTestEnvironment();

// Points DOCKHOST_REGISTRY at an empty file in a temporary folder for the
// lifetime of the guard.
class ScopedRegistryFile {
public:
    ScopedRegistryFile();
    ~ScopedRegistryFile();
    QString Path() const;

private:
    QTemporaryDir Dir;
    QByteArray Previous;
    bool HadPrevious;
};

}  // namespace testing_support
