#pragma once
// A test with its own dock table file: a temporary dockhostLocation folder,
// the settings object with the connection string naming the file, the table
// marked available and a registry file of its own. The file itself is created
// only by CreateTable (the program never creates it). The shell's dock table
// state is reset afterwards.

#include "shell/DockTable.h"
#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"
#include "support/DockTableFile.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

class DockTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        CreateGlobalVars(nullptr);
        Path = DockSetupDBPathFor(Dir.path());
        GlobalVars->GlobalOptions.DockSetupConnectionString = DockSetupConnectionStringFor(Path);
        DockSetupDBPath = Path;
        DockSetupDBAvailable = true;
        NewDocksFound = false;
    }
    void TearDown() override
    {
        File.reset();
        DestroyGlobalVars();
        DockSetupDBPath.clear();
        DockSetupDBAvailable = false;
        NewDocksFound = false;
    }

    // Creates the file at Version and opens the test's own connection to it.
    void CreateTable(int Version = 2)
    {
        QString error;
        ASSERT_TRUE(testing_support::CreateDockTableFile(Path, Version, &error)) << error.toStdString();
        File.emplace(Path);
        ASSERT_TRUE(File->Ready()) << File->Error().toStdString();
    }
    void AddDock(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias = QString(),
                 int UpdateDockName = 0)
    {
        ASSERT_TRUE(File.has_value()) << "no dock table file";
        ASSERT_TRUE(File->AddDock(Serial, Address, Mode, Alias, UpdateDockName)) << File->Error().toStdString();
    }
    // One column of the row of a serial; invalid when there is no such row.
    QVariant Column(const QString& Serial, const QString& Column)
    {
        if (!File)
            return QVariant();
        return File->Scalar(QStringLiteral("SELECT \"%1\" FROM DockDef WHERE DockSerialNum = ?").arg(Column), {Serial});
    }
    // The row of a serial holds these values, with DockType 9.
    void ExpectRow(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias,
                   int UpdateDockName)
    {
        ASSERT_TRUE(File.has_value()) << "no dock table file";
        const std::vector<QVariantList> rows = File->Rows(
            QStringLiteral("SELECT \"IP Address\", \"Network Connection\", Alias, DockType, UpdateDockName "
                           "FROM DockDef WHERE DockSerialNum = ?"),
            {Serial});
        ASSERT_EQ(rows.size(), 1u) << Serial.toStdString();
        const QVariantList& r = rows.front();
        EXPECT_EQ(r.value(0).toString(), Address) << Serial.toStdString();
        EXPECT_EQ(r.value(1).toString(), Mode) << Serial.toStdString();
        EXPECT_EQ(r.value(2).toString(), Alias) << Serial.toStdString();
        EXPECT_EQ(r.value(3).toInt(), 9) << Serial.toStdString();
        EXPECT_EQ(r.value(4).toInt(), UpdateDockName) << Serial.toStdString();
    }
    int RowCount() { return !File ? -1 : File->Scalar(QStringLiteral("SELECT COUNT(*) FROM DockDef")).toInt(); }

    testing_support::ScopedRegistryFile Registry;
    QTemporaryDir Dir;
    QString Path;
    std::optional<testing_support::DockTableFile> File;
};
