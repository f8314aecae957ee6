#include "dockframe/RefusedRecordFile.h"

#include "shell/ErrorLog.h"
#include "shell/TrailingBackslash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files of the same serial saved in the same second: "_2" ... before the extension.
constexpr int MaxSameSecondFiles = 99;
// More than any file of a record holds (its lines and its report): the
// lines that name the record come first.
constexpr qint64 MaxRecordFileBytes = 64 * 1024;

QString Numbered(const QString& Name, int Number)
{
    if (Number <= 1)
        return Name;
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    return Name.left(dot) + QStringLiteral("_%1").arg(Number) + Name.mid(dot);
}

QString Hex(const TDockTestRecord& Record)
{
    QStringList bytes;
    for (uint8_t b : docktest::EncodeTestRecord(Record))
        bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

// A file name may hold the serial only as far as it is a plain name.
QString SafeName(const QString& Text)
{
    QString out;
    for (QChar c : Text)
        out += c.isLetterOrNumber() ? c : QLatin1Char('-');
    return out.isEmpty() ? QStringLiteral("unknown") : out;
}

std::atomic<TDiskSync> DiskSync{nullptr};

int Sync(int Fd)
{
    const TDiskSync sync = DiskSync.load();
    return sync ? sync(Fd) : ::fsync(Fd);
}

// The folder's entries (the new file's name among them) on the disk.
bool SyncFolder(const QString& Path)
{
    const QByteArray folderPath = QFile::encodeName(QFileInfo(Path).absolutePath());
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = Sync(folder) == 0;
    ::close(folder);
    return synced;
}

bool WriteSynced(const QString& Path, const QByteArray& Bytes, bool& Exists)
{
    QFile file(Path);
    Exists = false;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Exists = QFileInfo::exists(Path);
        return false;
    }
    bool written = file.write(Bytes) == Bytes.size() && file.flush();
    // The dock's copy may be cleared right after: the file must outlast a
    // power cut from then on, and so must its name in its folder.
    written = written && Sync(file.handle()) == 0;
    file.close();
    written = written && SyncFolder(Path);
    if (!written) {
        // Not saved: nothing is left that would say it was.
        file.remove();
        return false;
    }
    return true;
}

}  // namespace

QString RefusedRecordFileName(const QString& SerialText, const QDateTime& When)
{
    return QStringLiteral("UnstoredTestRecord_%1_%2.txt")
        .arg(SafeName(SerialText), When.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
}

QStringList RefusedRecordLines(const TRefusedRecord& R, const QDateTime& When)
{
    const TDockTestRecord& t = R.Record;
    const std::optional<QDateTime> date = docktest::DecodePackedDateTime(t.DateTime);
    QStringList lines{
        QStringLiteral("Test Record NOT Stored in the Database"),
        QStringLiteral("Reason: %1").arg(R.Reason),
        QStringLiteral("Saved: %1").arg(When.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
        QStringLiteral("Dock Serial #: %1").arg(R.DockSerialText),
        QStringLiteral("Serial #: %1").arg(R.SerialText),
        QStringLiteral("Test Date: %1")
            .arg(date ? date->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QStringLiteral("not valid")),
        QStringLiteral("Record Bytes: %1").arg(Hex(t)),
    };
    const auto field = [&lines](const char* Name, qint64 Value) {
        lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(Name)).arg(Value);
    };
    field("SerialNumber", t.SerialNumber);
    field("DateTime", t.DateTime);
    field("InstrumentType", t.InstrumentType);
    field("SensorCode", t.SensorCode);
    field("FirmwareVersion", t.FirmwareVersion);
    field("PassFail", t.PassFail);
    field("Flags", t.Flags);
    field("BatteryOrLifetime", t.BatteryOrLifetime);
    field("AlarmLevel1", t.AlarmLevel1);
    field("AlarmLevel2", t.AlarmLevel2);
    field("TWA", t.TWA);
    field("STEL", t.STEL);
    field("GasValue", t.GasValue);
    field("OldSpan", t.OldSpan);
    field("PossibleSpan", t.PossibleSpan);
    field("BumpResponse", t.BumpResponse);
    field("BumpTime", t.BumpTime);
    field("T63", t.T63);
    lines << QString() << QStringLiteral("Test Report:");
    lines << R.Report;
    return lines;
}

void SetRefusedRecordDiskSync(TDiskSync Sync) { DiskSync.store(Sync); }

QStringList RefusedRecordFolders(const QString& SessionFolder)
{
    QStringList folders;
    if (!SessionFolder.trimmed().isEmpty())
        folders << SessionFolder;
    folders << ErrorLogFolders();
    return folders;
}

QString FindRefusedRecordFile(const QStringList& Folders, const TRefusedRecord& Record)
{
    // The lines that name the record: its dock and its bytes (which hold
    // the serial, the test's date and every result).
    const QByteArray dock = QStringLiteral("\r\nDock Serial #: %1\r\n").arg(Record.DockSerialText).toUtf8();
    const QByteArray bytes = QStringLiteral("\r\nRecord Bytes: %1\r\n").arg(Hex(Record.Record)).toUtf8();
    const QString pattern = QStringLiteral("UnstoredTestRecord_%1_*.txt").arg(SafeName(Record.SerialText));
    for (const QString& folderText : Folders) {
        const QDir folder(AddTrailingBackslash(folderText));
        for (const QString& name : folder.entryList({pattern}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.read(MaxRecordFileBytes);
            if (text.contains(dock) && text.contains(bytes))
                return QDir::toNativeSeparators(file.fileName());
        }
    }
    return QString();
}

QString SaveRefusedRecord(const QStringList& Folders, const TRefusedRecord& Record, const QDateTime& When)
{
    const QString name = RefusedRecordFileName(Record.SerialText, When);
    const QByteArray bytes = (RefusedRecordLines(Record, When).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    for (const QString& folderText : Folders) {
        const QString folder = AddTrailingBackslash(folderText);
        QDir().mkpath(folder);
        for (int number = 1; number <= MaxSameSecondFiles; ++number) {
            const QString path = QDir::toNativeSeparators(folder + Numbered(name, number));
            bool exists = false;
            if (WriteSynced(path, bytes, exists))
                return path;
            if (!exists)
                break;  // this folder cannot be written: the next one
        }
    }
    return QString();
}
