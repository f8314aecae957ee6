/*
 * Locates and reads the fixed-size code images that are sent to devices. ImageName and ImageSize
 * map each image kind to its file stem and exact byte count, and ImagePath joins the current
 * device code folder with that name. LoadImage reads the file and reports any missing, unreadable
 * or wrongly sized file through the dialog service before returning nullopt. The folder is a
 * single process-wide string behind a mutex: SetFolder replaces it, ScopedFolder replaces it for a
 * scope and restores the old value, and an empty value means the program's own folder.
 */
#include "links/DeviceImages.h"

#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <mutex>

namespace deviceimages {
namespace {

std::mutex Lock;
// A function-local static, so the string is built on first use.
QString& FolderSetting()
{
    static QString folder;
    return folder;
}

}  // namespace

QString ImageName(TDeviceImage Image)
{
    switch (Image) {
    case TDeviceImage::Kernel: return QStringLiteral("KERNEL");
    case TDeviceImage::TcpKernel: return QStringLiteral("TCPKERNEL");
    case TDeviceImage::DVTcpKernel: return QStringLiteral("DVTCPKERNEL");
    case TDeviceImage::Vendal6TcpKernel: return QStringLiteral("VENDAL6TCPKERNEL");
    case TDeviceImage::QnLoader: return QStringLiteral("QN_LOADER");
    }
    return QString();
}

QString ImageFileName(TDeviceImage Image) { return ImageName(Image) + QStringLiteral(".img"); }

int ImageSize(TDeviceImage Image) { return Image == TDeviceImage::QnLoader ? 480 : 4096; }

QString Folder()
{
    {
        std::lock_guard g(Lock);
        if (!FolderSetting().isEmpty())
            return FolderSetting();
    }
    // Read outside the lock, since only the folder string is shared.
    return QCoreApplication::applicationDirPath();
}

void SetFolder(const QString& Folder)
{
    std::lock_guard g(Lock);
    FolderSetting() = Folder;
}

QString ImagePath(TDeviceImage Image) { return QDir(Folder()).filePath(ImageFileName(Image)); }

std::optional<QByteArray> LoadImage(TDeviceImage Image)
{
    const QString path = ImagePath(Image);
    const int size = ImageSize(Image);
    QFile f(path);
    if (!f.exists()) {
        platform::Dialogs().ShowMessage(QStringLiteral("Device code file missing: ") + QDir::toNativeSeparators(path),
                                        platform::MsgKind::Error);
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        platform::Dialogs().ShowMessage(QStringLiteral("Device code file cannot be read: ") +
                                            QDir::toNativeSeparators(path),
                                        platform::MsgKind::Error);
        return std::nullopt;
    }
    // One byte more than the image, so that a longer file shows.
    const QByteArray bytes = f.read(size + 1);
    // A 4097-byte kernel file yields 4097 bytes and a 4000-byte one yields 4000; both fail, and
    // only exactly 4096 passes.
    if (bytes.size() != size || f.error() != QFileDevice::NoError) {
        platform::Dialogs().ShowMessage(QStringLiteral("Device code file %1 does not hold %2 bytes.")
                                            .arg(QDir::toNativeSeparators(path))
                                            .arg(size),
                                        platform::MsgKind::Error);
        return std::nullopt;
    }
    return bytes;
}

ScopedFolder::ScopedFolder(const QString& NewFolder)
{
    std::lock_guard g(Lock);
    Previous = FolderSetting();
    FolderSetting() = NewFolder;
}

ScopedFolder::~ScopedFolder()
{
    std::lock_guard g(Lock);
    FolderSetting() = Previous;
}

}  // namespace deviceimages
