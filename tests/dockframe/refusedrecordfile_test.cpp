// The file a refused test record is saved in: its name, its lines, the
// folder that takes it, never over an earlier file.

#include "dockframe/RefusedRecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

TRefusedRecord Sample()
{
    TRefusedRecord r;
    r.Record.SerialNumber = 4012345;
    r.Record.SensorCode = 99;
    r.Record.InstrumentType = 9;
    r.Record.PassFail = 0xFC;
    r.Record.GasValue = 1000;
    r.Record.BumpResponse = -2;
    // 5 March 2024 14:03:22: seconds, day, month, year - 1990 packed.
    r.Record.DateTime = uint32_t((14 * 3600 + 3 * 60 + 22) | (5 << 17) | (3 << 22) | ((2024 - 1990) << 26));
    r.SerialText = QStringLiteral("004012345");
    r.DockSerialText = QStringLiteral("12345");
    r.Reason = QStringLiteral("Unknown sensor type...");
    r.Report = {QStringLiteral("Testing Completed"), QStringLiteral("Test Result:  Pass")};
    return r;
}

const QDateTime Saved(QDate(2024, 3, 5), QTime(14, 10, 7));

QString Read(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

TEST(RefusedRecordFile, NameCarriesTheSerialAndTheMomentSaved)
{
    EXPECT_EQ(RefusedRecordFileName(QStringLiteral("004012345"), Saved),
              "UnstoredTestRecord_004012345_2024-03-05_14-10-07.txt");
    // Only letters and digits of the serial go into the name.
    EXPECT_EQ(RefusedRecordFileName(QStringLiteral("../x y"), Saved), "UnstoredTestRecord_---x-y_2024-03-05_14-10-07.txt");
    EXPECT_EQ(RefusedRecordFileName(QString(), Saved), "UnstoredTestRecord_unknown_2024-03-05_14-10-07.txt");
}

TEST(RefusedRecordFile, LinesHoldEveryFieldTheBytesAndTheReport)
{
    const QStringList lines = RefusedRecordLines(Sample(), Saved);
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"Test Record NOT Stored in the Database", "Reason: Unknown sensor type...",
                                            "Saved: 2024-03-05 14:10:07", "Dock Serial #: 12345",
                                            "Serial #: 004012345", "Test Date: 2024-03-05 14:03:22"}));
    // The 34 bytes as the dock sends them (reversed: the serial comes first).
    ASSERT_TRUE(lines[6].startsWith("Record Bytes: 00 3D 39 39 "));
    EXPECT_EQ(lines[6].mid(14).split(' ').size(), 34);
    for (const char* field : {"SerialNumber: 4012345", "SensorCode: 99", "InstrumentType: 9", "PassFail: 252",
                              "GasValue: 1000", "BumpResponse: -2"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(field))) << field;
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"Test Report:", "Testing Completed", "Test Result:  Pass"}));

    TRefusedRecord bad = Sample();
    bad.Record.DateTime = uint32_t((31 << 17) | (2 << 22));  // 31 February
    EXPECT_TRUE(RefusedRecordLines(bad, Saved).contains("Test Date: not valid"));
}

TEST(RefusedRecordFile, SavedInTheFirstFolderThatTakesItNeverOverAnEarlierFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that cannot exist: its parent is a file.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir.filePath("blocker/sessions");
    const QString second = dir.filePath("logs");

    const QString first = SaveRefusedRecord({unwritable, second}, Sample(), Saved);
    EXPECT_EQ(first, QDir::toNativeSeparators(second + "/UnstoredTestRecord_004012345_2024-03-05_14-10-07.txt"));
    const QString text = Read(first);
    EXPECT_TRUE(text.startsWith("Test Record NOT Stored in the Database\r\nReason: Unknown sensor type...\r\n"));
    EXPECT_TRUE(text.endsWith("Test Result:  Pass\r\n"));

    // The same serial in the same second: a file of its own.
    const QString again = SaveRefusedRecord({unwritable, second}, Sample(), Saved);
    EXPECT_EQ(again, QDir::toNativeSeparators(second + "/UnstoredTestRecord_004012345_2024-03-05_14-10-07_2.txt"));
    EXPECT_EQ(Read(first), text);

    EXPECT_TRUE(SaveRefusedRecord({unwritable}, Sample(), Saved).isEmpty());
}

// Each sync the save asks for, as "file" or "folder"; the kind named in
// FailKind fails. With FailKind "gone", the folder the first file is synced
// in is moved away right then: its entry cannot be opened to be synced.
std::vector<std::string> Syncs;
std::string FailKind;
QString GoneFolder;

int RecordingSync(int Fd)
{
    struct stat st {};
    const std::string kind = ::fstat(Fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "file";
    Syncs.push_back(kind);
    if (FailKind == "gone" && kind == "file" && !GoneFolder.isEmpty()) {
        QDir().rename(GoneFolder, GoneFolder + QStringLiteral("-moved"));
        GoneFolder.clear();
    }
    return kind == FailKind ? -1 : 0;
}

TEST(RefusedRecordFile, ASaveCountsOnlyOnceTheFileAndItsNameAreOnTheDisk)
{
    struct Case {
        const char* Fails;
        bool SavedInFirst;
        std::vector<std::string> Syncs;
    };
    const Case cases[] = {
        {"", true, {"file", "folder"}},
        {"file", false, {"file", "file"}},
        {"folder", false, {"file", "folder", "file", "folder"}},
        {"gone", false, {"file", "file", "folder"}},
    };
    SetRefusedRecordDiskSync(RecordingSync);
    // fsync again once the test ends, however it ends.
    struct TSyncReset {
        ~TSyncReset() { SetRefusedRecordDiskSync(nullptr); }
    } syncReset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fails);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString first = dir.filePath("sessions");
        const QString second = dir.filePath("logs");
        Syncs.clear();
        FailKind = c.Fails;
        GoneFolder = first;
        const QString path = SaveRefusedRecord({first, second}, Sample(), Saved);
        EXPECT_EQ(Syncs, c.Syncs);
        // A save that did not reach the disk leaves no file behind that
        // would say the record is kept there.
        EXPECT_EQ(QDir(first).entryList(QDir::Files).size(), c.SavedInFirst ? 1 : 0);
        if (c.SavedInFirst)
            EXPECT_TRUE(path.startsWith(QDir::toNativeSeparators(first)));
        else if (FailKind == "gone")
            EXPECT_TRUE(path.startsWith(QDir::toNativeSeparators(second))) << path.toStdString();
        else
            EXPECT_TRUE(path.isEmpty()) << path.toStdString();
    }
}

// The file an earlier save left of the same record is found in any of the
// folders; another record of the same instrument, or the same record from
// another dock, has none.
TEST(RefusedRecordFile, AnEarlierFileOfTheSameRecordIsFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("sessions");
    const QString second = dir.filePath("logs");
    ASSERT_TRUE(QDir().mkpath(first));
    EXPECT_TRUE(FindRefusedRecordFile({first, second}, Sample()).isEmpty());
    const QString saved = SaveRefusedRecord({second}, Sample(), Saved);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(FindRefusedRecordFile({first, second}, Sample()), saved);

    TRefusedRecord later = Sample();
    later.Record.DateTime += 60;
    EXPECT_TRUE(FindRefusedRecordFile({first, second}, later).isEmpty());
    TRefusedRecord otherDock = Sample();
    otherDock.DockSerialText = QStringLiteral("12346");
    EXPECT_TRUE(FindRefusedRecordFile({first, second}, otherDock).isEmpty());
}

TEST(RefusedRecordFile, FoldersAreTheSessionFolderThenTheErrorLogFolders)
{
    const QStringList folders = RefusedRecordFolders(QStringLiteral("/data/sessions/"));
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.front(), "/data/sessions/");
    EXPECT_FALSE(RefusedRecordFolders(QStringLiteral(" ")).contains(" "));
}

}  // namespace
