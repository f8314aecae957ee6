#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "support/TsanOptions.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    testing_support::InstallTestEnvironment();
    return RUN_ALL_TESTS();
}
