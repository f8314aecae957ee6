// The two firmware scans: the newest dock firmware file of DockFlash and the
// newest instrument firmware file of each type in the flash utility's folder.

#include "dockhost/FlashScans.h"

#include "links/NorvaleDock.h"
#include "shell/RegistryStrings.h"
#include "support/TestEnv.h"

#include "links/FlashImages.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// An older instrument firmware file: 4 version characters and the type letter.
QByteArray OlderFile(const QByteArray& Version, char Type)
{
    QByteArray b(32258, '\0');
    b.replace(32216, 4, Version.left(4));
    b[32222] = Type;
    return b;
}

// A GX instrument firmware file: the version in hundredths and the type letter.
QByteArray GXFile(int Hundredths, char Type)
{
    QByteArray b(49154, '\0');
    b[49112] = char(Hundredths & 0xFF);
    b[49113] = char(Hundredths >> 8);
    b[49116] = Type;
    return b;
}

class DockFlashScan : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir(Program.path()).mkpath("DockFlash")); }
    void Put(const QString& Name, const QByteArray& Bytes)
    {
        ASSERT_TRUE(flash_testing::WriteFile(Program.filePath("DockFlash/" + Name), Bytes));
    }
    QString Latest() { return GetLatestFlashVersion(Program.filePath("DockFlash"), Reader); }

    QTemporaryDir Program;
    TNorvaleDock Reader;
};

TEST_F(DockFlashScan, TheHigherVersionWithTheLaterDateWinsAndKernelBinIsLeftOut)
{
    Put("Kernel.bin", flash_testing::DockFlashImage(999, "2011-01-01"));
    Put("DOCK_0260.bin", flash_testing::DockFlashImage(260, "2009-01-01"));
    Put("DOCK_0261.bin", flash_testing::DockFlashImage(261, "2009-02-01"));
    EXPECT_EQ(Latest(), "DOCK_0261.bin");
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// Of two files of one version the later date text is the newest, whether the
// listing names it first or second.
TEST_F(DockFlashScan, OfOneVersionTheLaterDateWinsInEitherListingOrder)
{
    struct Case {
        const char* FirstDate;   // of DOCK_A.bin, listed first
        const char* SecondDate;  // of DOCK_B.bin
        const char* Newest;
    };
    const Case cases[] = {
        {"Nov 30 2009", "Mar 03 2009", "DOCK_A.bin"},
        {"Mar 03 2009", "Nov 30 2009", "DOCK_B.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Newest);
        Put("DOCK_A.bin", flash_testing::DockFlashImage(610, c.FirstDate));
        Put("DOCK_B.bin", flash_testing::DockFlashImage(610, c.SecondDate));
        EXPECT_EQ(Latest(), c.Newest);
    }
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockFlashScan, OnlyTheKernelOrNothingGivesNoFile)
{
    EXPECT_EQ(Latest(), "");
    Put("Kernel.bin", flash_testing::DockFlashImage(261, "2009-02-01"));
    EXPECT_EQ(Latest(), "");
}

TEST_F(DockFlashScan, AFileTooShortForItsFieldsIsReportedAndLosesToAWholeOne)
{
    Put("A_short.bin", QByteArray(100, 'x'));
    Put("B_whole.bin", flash_testing::DockFlashImage(260, "2009-01-01"));
    EXPECT_EQ(Latest(), "B_whole.bin");
    EXPECT_EQ(Recorder().Count("Invalid file size!"), 2) << "its version and its date";
}

TEST_F(DockFlashScan, TheFileNameEndingIsMatchedWithoutRegardToCase)
{
    Put("DOCK_0262.BIN", flash_testing::DockFlashImage(262, "2009-03-01"));
    Put("notes.txt", "not firmware");
    EXPECT_EQ(Latest(), "DOCK_0262.BIN");
}

class QuilantFlashScan : public ::testing::Test {
protected:
    void Put(const QString& Folder, const QString& Name, const QByteArray& Bytes)
    {
        ASSERT_TRUE(QDir(Base.path()).mkpath(Folder.isEmpty() ? QStringLiteral(".") : Folder));
        ASSERT_TRUE(flash_testing::WriteFile(QDir(Base.path() + "/" + Folder).filePath(Name), Bytes));
    }
    QString In(const QString& Folder, const QString& Name) const
    {
        return Folder.isEmpty() ? Base.path() + "/" + Name : Base.path() + "/" + Folder + "/" + Name;
    }
    bool Scan() { return ScanQuilantFlash(Base.path(), Names); }

    QTemporaryDir Base;
    TQuilantFlashNames Names;
    testing_support::ScopedRegistryFile Registry;
};

enum { A, B, C, U, V, P, GXA, GXB, GXS, GXD };

TEST_F(QuilantFlashScan, EachTypeKeepsItsHighestVersionWhateverTheNameOrder)
{
    // In name order the versions go 9.80, 9.50, 9.70: the highest is the first.
    Put("A", "a.bin", OlderFile("9.80", 'A'));
    Put("A", "b.bin", OlderFile("9.50", 'A'));
    Put("A", "c.bin", OlderFile("9.70", 'A'));
    Put("B", "x.bin", OlderFile("9.10", 'B'));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Names[A], In("A", "a.bin"));
    EXPECT_EQ(Names[B], In("B", "x.bin"));
    EXPECT_EQ(Names[C], " ");
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("\n").toStdString();
}

TEST_F(QuilantFlashScan, FilesOfFolderACountAsTypeAAndTheirLetterCountsToo)
{
    Put("A", "c_in_a.bin", OlderFile("9.30", 'C'));
    Put("B", "u_in_b.bin", OlderFile("9.40", 'U'));
    Put("", "p.bin", OlderFile("9.20", 'P'));
    Put("", "v.bin", OlderFile("9.25", 'V'));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Names[A], In("A", "c_in_a.bin"));
    EXPECT_EQ(Names[C], In("A", "c_in_a.bin"));
    EXPECT_EQ(Names[B], In("B", "u_in_b.bin"));
    EXPECT_EQ(Names[U], In("B", "u_in_b.bin"));
    EXPECT_EQ(Names[P], In("", "p.bin"));
    EXPECT_EQ(Names[V], In("", "v.bin"));
}

TEST_F(QuilantFlashScan, GXFilesFillTheGXTypesByTheirLetter)
{
    Put("", "gx_a.bin", GXFile(950, 'A'));
    Put("", "gx_a_new.bin", GXFile(1012, 'A'));
    Put("", "gx_s.bin", GXFile(960, 'S'));
    Put("", "gx_d.bin", GXFile(970, 'D'));
    Put("", "gx_b.bin", GXFile(980, 'B'));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Names[GXA], In("", "gx_a_new.bin"));
    EXPECT_EQ(Names[GXB], In("", "gx_b.bin"));
    EXPECT_EQ(Names[GXS], In("", "gx_s.bin"));
    EXPECT_EQ(Names[GXD], In("", "gx_d.bin"));
    EXPECT_EQ(Names[A], " ") << "a GX file is no older file";
}

TEST_F(QuilantFlashScan, AFolderWithoutSubfoldersGivesTwoErrorsAndIsScannedItself)
{
    Put("", "c.bin", OlderFile("9.30", 'C'));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Recorder().Messages(), QStringList({"Location not found: " + Base.path() + "/A",
                                                  "Location not found: " + Base.path() + "/B"}));
    EXPECT_EQ(Names[C], In("", "c.bin"));
}

TEST_F(QuilantFlashScan, FilesOfAnotherSizeAndNamesNotEndingInBinAreNotTaken)
{
    Put("A", "short.bin", QByteArray(1000, 'x'));
    Put("A", "a.txt", OlderFile("9.90", 'A'));
    Put("B", "b.bin", OlderFile("9.10", 'B'));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Names[A], " ");
    EXPECT_EQ(Names[B], In("B", "b.bin"));
}

TEST_F(QuilantFlashScan, AnEmptyFolderValueScansNothing)
{
    EXPECT_FALSE(ScanQuilantFlash(QString(), Names));
    EXPECT_FALSE(ScanQuilantFlash(QStringLiteral("  "), Names));
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    for (const QString& n : Names)
        EXPECT_EQ(n, " ");
}

TEST_F(QuilantFlashScan, TheRegistryNamesTheFolderAndTheOptionsTakeTheFiles)
{
    Put("A", "a.bin", OlderFile("9.80", 'A'));
    Put("", "gx.bin", GXFile(1000, 'D'));
    ASSERT_TRUE(WriteRegistryString(FlashUtilitiesRegKey, QuilantFlashValue, Base.path() + "/"));
    TGlobalOptions o;
    EXPECT_TRUE(GetLatestQuilantFlash(o));
    EXPECT_EQ(o.FlashFileNameA, In("A", "a.bin"));
    EXPECT_EQ(o.FlashFileNameGXD, In("", "gx.bin"));
    EXPECT_EQ(o.FlashFileNameB, " ");

    ASSERT_TRUE(WriteRegistryString(FlashUtilitiesRegKey, QuilantFlashValue, QString()));
    EXPECT_FALSE(GetLatestQuilantFlash(o));
    EXPECT_EQ(o.FlashFileNameA, " ");
}

}  // namespace
