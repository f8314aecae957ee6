// The dock flash file's fields and the device code files: pure readers over
// bytes, and TNorvaleDock's queries on files of every size that matters.

#include "FlashImages.h"
#include "links/DeviceImages.h"
#include "links/DockFlashFile.h"
#include "links/NorvaleDock.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using flash_testing::DockFlashImage;
using flash_testing::WriteFile;
using testing_support::Recorder;

namespace {

// One file's bytes and what the three TNorvaleDock queries give on it. The queries always run in
// the same order, so Messages lists their complaints in that order.
struct FileCase {
    const char* Name;
    QByteArray Bytes;
    bool Check;           // CheckFlashFile
    int Version;          // FlashFileVersion
    QString Date;         // FlashFileDate
    QStringList Messages; // shown by the three queries together
};

class DockFlashFileQueries : public ::testing::TestWithParam<FileCase> {};

TEST_P(DockFlashFileQueries, FieldsAndMessages)
{
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Dock.bin");
    // Each case gets its own temporary directory, removed when dir goes out of scope.
    ASSERT_TRUE(WriteFile(path, c.Bytes));

    TNorvaleDock dock;
    dock.SetFlashFileName(path);
    EXPECT_EQ(dock.CheckFlashFile(), c.Check);
    EXPECT_EQ(dock.FlashFileVersion(), c.Version);
    EXPECT_EQ(dock.FlashFileDate(), c.Date);
    // Every message from CheckFlashFile, FlashFileVersion and FlashFileDate is compared together,
    // in call order.
    EXPECT_EQ(Recorder().Messages(), c.Messages);
}

// Image is taken by value, so the shared base image is left untouched. replace with an equal count
// keeps the size the same and only overwrites bytes from Offset on.
QByteArray WithBytes(QByteArray Image, int Offset, QByteArray Bytes)
{
    Image.replace(Offset, int(Bytes.size()), Bytes);
    return Image;
}

// Size is the complaint for a file too short for a field. NoData is the complaint for a file that
// gives no bytes at all.
const QString Size = QStringLiteral("Invalid file size!");
const QString NoData = QStringLiteral("No flash data loaded!");

// The cases show where the fields sit. The version is a big-endian unsigned pair at 2000–2001, so
// 0x02 0x5A gives 2 × 256 + 90 = 602. The marker is at 2002–2003, and the date is a 37-byte field
// from 2012 ending at 2049. A file of 2048 bytes therefore loses only the date, 2003 bytes loses
// the marker and date, and 2001 bytes loses all three.
INSTANTIATE_TEST_SUITE_P(
    Files, DockFlashFileQueries,
    ::testing::Values(
        FileCase{"Exact", DockFlashImage(612, "Apr 21 2010"), true, 612, "Apr 21 2010", {}},
        // The queries read the header only; the size is ProgramFlash's concern.
        FileCase{"OneByteLess", DockFlashImage(612, "Apr 21 2010", 131071), true, 612, "Apr 21 2010", {}},
        FileCase{"OneByteMore", DockFlashImage(612, "Apr 21 2010", 131073), true, 612, "Apr 21 2010", {}},
        FileCase{"MarkerSwapped", WithBytes(DockFlashImage(), 2002, "\xA8\x7A"), false, 612, "Apr 21 2010", {}},
        FileCase{"Version602", WithBytes(DockFlashImage(), 2000, "\x02\x5A"), true, 602, "Apr 21 2010", {}},
        FileCase{"VersionUnsigned", WithBytes(DockFlashImage(), 2000, "\xFF\xFE"), true, 65534, "Apr 21 2010", {}},
        // 37 characters without a zero end at byte 2049.
        FileCase{"DateFillsField", WithBytes(DockFlashImage(), 2012, QByteArray(37, 'x')), true, 612,
                 QString(37, 'x'), {}},
        FileCase{"DateEmpty", WithBytes(DockFlashImage(), 2012, QByteArray(1, '\0')), true, 612, "", {}},
        // Exactly the header: every field is there.
        FileCase{"HeaderOnly", DockFlashImage(612, "Apr 21 2010", 2049), true, 612, "Apr 21 2010", {}},
        // One byte short of the date field: the date is refused, the rest read.
        FileCase{"ShortOfDate", DockFlashImage(612, "Apr 21 2010", 2048), true, 612, "", {Size}},
        // The marker's second byte is missing: marker and date refused.
        FileCase{"ShortOfMarker", DockFlashImage(612, "", 2003), false, 612, "", {Size, Size}},
        FileCase{"ShortOfVersion", QByteArray(2001, 'a'), false, 0, "", {Size, Size, Size}},
        FileCase{"Empty", QByteArray(), false, 0, "", {NoData, NoData, NoData}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DockFlashFile, MissingFileYieldsNoBytes)
{
    TNorvaleDock dock;
    // A path that cannot be opened reads as no bytes, giving the same results as "Empty".
    dock.SetFlashFileName("/nonexistent/DockFlash/none.bin");
    EXPECT_FALSE(dock.CheckFlashFile());
    EXPECT_EQ(dock.FlashFileVersion(), 0);
    EXPECT_EQ(dock.FlashFileDate(), "");
    EXPECT_EQ(Recorder().Messages(), (QStringList{NoData, NoData, NoData}));
}

TEST(DockFlashFile, PureReadersRefuseShortBytes)
{
    const QByteArray header = DockFlashImage(0x1234, "d", 2049);
    const auto all = dockflash::AsBytes(header);
    // Two bytes past offset 2000 are enough for the version, and one byte fewer refuses it with
    // nullopt.
    EXPECT_EQ(dockflash::Version(all.first(2002)), 0x1234);
    EXPECT_EQ(dockflash::Version(all.first(2001)), std::nullopt);
    EXPECT_EQ(dockflash::HasMarker(all.first(2004)), true);
    EXPECT_EQ(dockflash::HasMarker(all.first(2003)), std::nullopt);
    // The readers work on slices of the bytes, so no file or message is involved. The date needs
    // the whole 2049-byte header.
    EXPECT_EQ(dockflash::DateText(all), QString("d"));
    EXPECT_EQ(dockflash::DateText(all.first(2048)), std::nullopt);
}

// --- device code files ---------------------------------------------------------

TEST(DeviceImages, NamesAndSizes)
{
    using deviceimages::TDeviceImage;
    EXPECT_EQ(deviceimages::ImageFileName(TDeviceImage::Kernel), "KERNEL.img");
    EXPECT_EQ(deviceimages::ImageFileName(TDeviceImage::TcpKernel), "TCPKERNEL.img");
    EXPECT_EQ(deviceimages::ImageFileName(TDeviceImage::DVTcpKernel), "DVTCPKERNEL.img");
    EXPECT_EQ(deviceimages::ImageFileName(TDeviceImage::Vendal6TcpKernel), "VENDAL6TCPKERNEL.img");
    EXPECT_EQ(deviceimages::ImageFileName(TDeviceImage::QnLoader), "QN_LOADER.img");
    // Only two sizes are checked here: 4096 for the network kernel and 480 for the loader.
    EXPECT_EQ(deviceimages::ImageSize(TDeviceImage::TcpKernel), 4096);
    EXPECT_EQ(deviceimages::ImageSize(TDeviceImage::QnLoader), 480);
}

TEST(DeviceImages, LoadsOnlyAnImageOfItsExactSize)
{
    using deviceimages::TDeviceImage;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Points image lookups at the temporary directory for the rest of this test.
    deviceimages::ScopedFolder folder(dir.path());
    const QString path = dir.filePath("QN_LOADER.img");

    // Missing: a message naming the file.
    EXPECT_EQ(deviceimages::LoadImage(TDeviceImage::QnLoader), std::nullopt);
    // The loader file does not exist yet, so exactly one message is expected.
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages()[0].contains("QN_LOADER.img"));
    EXPECT_TRUE(Recorder().Messages()[0].startsWith("Device code file missing"));

    // Empty, one byte short and one byte long are each refused with exactly one message. The file
    // is rewritten each time.
    for (int size : {0, 479, 481}) {
        Recorder().Clear();
        ASSERT_TRUE(WriteFile(path, QByteArray(size, 'x')));
        EXPECT_EQ(deviceimages::LoadImage(TDeviceImage::QnLoader), std::nullopt) << size;
        EXPECT_EQ(Recorder().Messages().size(), 1) << size;
    }

    Recorder().Clear();
    const QByteArray loader = flash_testing::Pattern(480, 3);
    ASSERT_TRUE(WriteFile(path, loader));
    // At exactly 480 bytes the loaded bytes equal the file, and no message is recorded.
    EXPECT_EQ(deviceimages::LoadImage(TDeviceImage::QnLoader), loader);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST(DeviceImages, FolderDefaultsToTheProgramFolder)
{
    EXPECT_EQ(deviceimages::Folder(), QCoreApplication::applicationDirPath());
    {
        // Inside this scope, image paths are built under the given folder.
        deviceimages::ScopedFolder folder("/tmp/x");
        EXPECT_EQ(deviceimages::ImagePath(deviceimages::TDeviceImage::Kernel), "/tmp/x/KERNEL.img");
    }
    // Leaving the scope restores the program folder.
    EXPECT_EQ(deviceimages::Folder(), QCoreApplication::applicationDirPath());
}

}  // namespace
