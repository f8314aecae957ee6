#include "dockhost/FlashScans.h"

#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Dialogs.h"
#include "shell/RegistryStrings.h"
#include "shell/TrailingBackslash.h"

#include <QDir>
#include <QFileInfo>

QString GetLatestFlashVersion(const QString& Folder, TNorvaleDock& Reader)
{
    const QString folder = AddTrailingBackslash(Folder);
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files | QDir::Hidden, QDir::Name);
    QString best;
    int bestVersion = 0;
    QString bestDate;
    for (const QString& name : files) {
        if (name == QLatin1String("Kernel.bin"))
            continue;
        Reader.SetFlashFileName(folder + name);
        const int version = Reader.FlashFileVersion();
        const QString date = Reader.FlashFileDate();
        if (best.isEmpty() || (version >= bestVersion && QString::localeAwareCompare(bestDate, date) < 0)) {
            best = name;
            bestVersion = version;
            bestDate = date;
        }
    }
    return best;
}

namespace {

enum TFlashType { TypeA, TypeB, TypeC, TypeU, TypeV, TypeP, TypeGXA, TypeGXB, TypeGXS, TypeGXD, TypeCount };

int OlderTypeOf(char Letter)
{
    switch (Letter) {
    case 'A': return TypeA;
    case 'B': return TypeB;
    case 'C': return TypeC;
    case 'U': return TypeU;
    case 'V': return TypeV;
    case 'P': return TypeP;
    default: return -1;
    }
}

int GXTypeOf(char Letter)
{
    switch (Letter) {
    case 'A': return TypeGXA;
    case 'B': return TypeGXB;
    case 'S': return TypeGXS;
    case 'D': return TypeGXD;
    default: return -1;
    }
}

}  // namespace

bool ScanQuilantFlash(const QString& BaseIn, TQuilantFlashNames& Names)
{
    Names.fill(NoFlashFile);
    QString base = BaseIn;
    while (base.size() > 1 && (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\'))))
        base.chop(1);
    if (base.trimmed().isEmpty())
        return false;

    bool found = false;
    // The highest version taken for each type so far.
    std::array<double, TypeCount> highest{};
    const auto take = [&](int Type, double Version, const QString& Path) {
        if (Type < 0 || Version <= highest[size_t(Type)])
            return;
        highest[size_t(Type)] = Version;
        Names[size_t(Type)] = Path;
        found = true;
    };

    const QString sep = QDir::separator();
    const QStringList folders{base + sep + QStringLiteral("A"), base + sep + QStringLiteral("B"), base};
    for (int pass = 1; pass <= 3; ++pass) {
        const QString& folder = folders[pass - 1];
        if (!QFileInfo(folder).isDir()) {
            platform::Dialogs().ShowMessage(QStringLiteral("Location not found: %1").arg(folder),
                                            platform::MsgKind::Error);
            continue;
        }
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files | QDir::Hidden, QDir::Name);
        TQuilant reader;  // a fresh reader: its variant letter is blank
        reader.SetGXMode(false);
        for (const QString& name : files) {
            const QString path = folder + sep + name;
            if (!reader.LoadFlashFile(path))
                continue;
            const char type = reader.FlashFileType();
            const double version = reader.FlashFileVersion();
            const bool blankVariant = reader.FlashVariant() == ' ';
            if (type == 'A' || (blankVariant && pass == 1))
                take(TypeA, version, path);
            if (type == 'B' || (blankVariant && pass == 2))
                take(TypeB, version, path);
            if (type != 'A' && type != 'B')
                take(OlderTypeOf(type), version, path);
        }
        reader.SetGXMode(true);
        for (const QString& name : files) {
            const QString path = folder + sep + name;
            if (!reader.LoadFlashFile(path))
                continue;
            take(GXTypeOf(reader.FlashFileType()), reader.FlashFileVersion(), path);
        }
    }
    return found;
}

bool GetLatestQuilantFlash(TGlobalOptions& O)
{
    TQuilantFlashNames names;
    const bool found = ScanQuilantFlash(ReadRegistryString(FlashUtilitiesRegKey, QuilantFlashValue), names);
    O.FlashFileNameA = names[TypeA];
    O.FlashFileNameB = names[TypeB];
    O.FlashFileNameC = names[TypeC];
    O.FlashFileNameU = names[TypeU];
    O.FlashFileNameV = names[TypeV];
    O.FlashFileNameP = names[TypeP];
    O.FlashFileNameGXA = names[TypeGXA];
    O.FlashFileNameGXB = names[TypeGXB];
    O.FlashFileNameGXS = names[TypeGXS];
    O.FlashFileNameGXD = names[TypeGXD];
    return found;
}
