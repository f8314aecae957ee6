// The pure rules of the dock firmware check: version texts, the upgrade rule,
// what counts as a file, the folder.

#include "dockframe/FirmwareUpdates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DockFlashRules, VersionsShowInHundredths)
{
    EXPECT_EQ(dockflashfiles::VersionText(610), "6.10");
    EXPECT_EQ(dockflashfiles::VersionText(107), "1.07");
    EXPECT_EQ(dockflashfiles::VersionText(5), "0.05");
    EXPECT_EQ(dockflashfiles::VersionText(65535), "655.35");
}

TEST(DockFlashRules, UpgradeRule)
{
    struct Row {
        int DockVersion;
        const char* DockDate;
        int FileVersion;
        const char* FileDate;
        bool Due;
    };
    const Row rows[] = {
        {610, "Mar 03 2009", 612, "Jan 01 2001", true},    // higher version, whatever the date
        {612, "Mar 03 2009", 610, "Dec 31 2099", false},   // lower version, earlier date text
        {612, "Mar 03 2009", 610, "Nov 30 2009", false},   // lower version, later date text
        {107, "Mar 03 2009", 107, "Mar 03 2009", false},   // the same file
        {610, "Mar 03 2009", 610, "Mar 04 2009", true},    // same version, later text
        {610, "Mar 03 2009", 610, "Apr 01 2010", false},   // character order, not the calendar
        {610, "N/A", 610, "Oct 01 2010", true},            // 'O' after 'N'
        {610, "N/A", 610, "May 05 2011", false},           // 'M' before 'N'
        {610, "Mar 03 2009", 610, "Mar 03 2009 ", true},   // a longer text sorts after its start
        {610, "mar 03 2009", 610, "Mar 03 2009", false},   // capitals sort first
        {610, "", 610, "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dockflashfiles::UpgradeDue(r.DockVersion, QString::fromLatin1(r.DockDate), r.FileVersion,
                                             QString::fromLatin1(r.FileDate)),
                  r.Due)
            << r.DockVersion << " " << r.DockDate << " / " << r.FileVersion << " " << r.FileDate;
}

TEST(DockFlashRules, OnlyRegularFilesExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("a.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    EXPECT_TRUE(dockflashfiles::IsRegularFile(dir.filePath("a.bin")));
    EXPECT_FALSE(dockflashfiles::IsRegularFile(dir.filePath("folder.bin")));
    EXPECT_FALSE(dockflashfiles::IsRegularFile(dir.filePath("none.bin")));
    EXPECT_FALSE(dockflashfiles::IsRegularFile(dir.path() + QDir::separator()));
    EXPECT_FALSE(dockflashfiles::IsRegularFile(QStringLiteral("/dev/null")));
}

TEST(DockFlashRules, FolderUnderTheProgramOrSet)
{
    const QString standard = dockflashfiles::Folder();
    EXPECT_TRUE(standard.endsWith(QStringLiteral("DockFlash") + QDir::separator()));
    {
        dockflashfiles::ScopedFolder folder(QStringLiteral("/tmp/flashes"));
        EXPECT_EQ(dockflashfiles::Folder(), QStringLiteral("/tmp/flashes") + QDir::separator());
    }
    EXPECT_EQ(dockflashfiles::Folder(), standard);
}

}  // namespace
