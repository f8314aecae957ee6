#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "support/TsanOptions.h"

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    testing_support::InstallTestEnvironment();
    return RUN_ALL_TESTS();
}
