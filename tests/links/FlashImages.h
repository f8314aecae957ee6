#pragma once
// Stand-in device code and firmware files for the upload tests: generated
// patterns of the right sizes, never real device code.

#include "links/DeviceImages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>

namespace flash_testing {

// Bytes whose values depend on their position and on Seed.
inline QByteArray Pattern(int Size, int Seed)
{
    QByteArray b(Size, '\0');
    for (int k = 0; k < Size; ++k)
        b[k] = char((k * 31 + Seed * 7 + (k >> 8)) & 0xFF);
    return b;
}

// An instrument firmware file of the single-gas instrument (32258 bytes)
// with a build date of 2010 and the version text Version.
inline QByteArray OlderInstrumentFile(const QByteArray& Version)
{
    QByteArray f = Pattern(32258, 21);
    f.replace(32196, 19, "2010-04-21 10:11:12");
    f.replace(32216, 4, Version.leftJustified(4, ' ', true));
    f[32222] = char(0xFF);
    return f;
}

// A dock flash image: Size bytes with the version, marker and date fields.
inline QByteArray DockFlashImage(int Version = 612, const QByteArray& Date = "Apr 21 2010",
                                 int Size = 131072)
{
    QByteArray b = Pattern(Size, 5);
    if (Size >= 2002) {
        b[2000] = char(Version >> 8);
        b[2001] = char(Version & 0xFF);
    }
    if (Size >= 2004) {
        b[2002] = char(0x7A);
        b[2003] = char(0xA8);
    }
    if (Size >= 2012 + Date.size() + 1) {
        b.replace(2012, int(Date.size()), Date);
        b[2012 + int(Date.size())] = '\0';
    }
    return b;
}

inline bool WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// Writes a stand-in for Image of its exact size into Folder; returns its bytes.
inline QByteArray WriteImage(const QString& Folder, deviceimages::TDeviceImage Image, int Seed)
{
    const QByteArray bytes = Pattern(deviceimages::ImageSize(Image), Seed);
    WriteFile(QDir(Folder).filePath(deviceimages::ImageFileName(Image)), bytes);
    return bytes;
}

}  // namespace flash_testing
