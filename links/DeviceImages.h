#pragma once
// Code for the processors of the docks and instruments that the PC sends
// verbatim: the dock kernels (a small loader that takes a dock firmware
// upload) and the instrument loader (the tail of a GX instrument upload).
// They come with the device firmware, not with this program, so they are
// read at run time from files in the device code folder, by default the
// program's own folder:
//
//   KERNEL.img            4096 bytes   single-gas dock on USB
//   TCPKERNEL.img         4096 bytes   single-gas dock on TCP
//   DVTCPKERNEL.img       4096 bytes   multi-gas dock on TCP (kept, not sent)
//   VENDAL6TCPKERNEL.img  4096 bytes   vendal6 dock on TCP (kept, not sent)
//   QN_LOADER.img          480 bytes   instrument loader
//
// An image that is missing, unreadable or not of its exact size is never
// sent: LoadImage reports it through the dialog service and fails.

#include <QByteArray>
#include <QString>

#include <optional>

namespace deviceimages {

enum class TDeviceImage { Kernel, TcpKernel, DVTcpKernel, Vendal6TcpKernel, QnLoader };

// The image's name ("KERNEL", "TCPKERNEL", ..., "QN_LOADER").
QString ImageName(TDeviceImage Image);
// Its file name in the device code folder (name + ".img").
QString ImageFileName(TDeviceImage Image);
// Its exact size in bytes.
int ImageSize(TDeviceImage Image);

// The device code folder: the one set by SetFolder, else the program's folder.
QString Folder();
// An empty Folder restores the program's folder.
void SetFolder(const QString& Folder);
QString ImagePath(TDeviceImage Image);

// The image's bytes. Nullopt, after a message naming the file, when the file
// is missing or unreadable or does not hold exactly ImageSize bytes.
std::optional<QByteArray> LoadImage(TDeviceImage Image);

// Sets the device code folder for the lifetime of the guard.
class ScopedFolder {
public:
    explicit ScopedFolder(const QString& Folder);
    ~ScopedFolder();
    ScopedFolder(const ScopedFolder&) = delete;
    ScopedFolder& operator=(const ScopedFolder&) = delete;

private:
    QString Previous;
};

}  // namespace deviceimages
