#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Serialises the read-modify-write cycles of this process's threads.
std::mutex FileLock;

// An exclusive lock on "<file>.lock" beside the registry file, held for one
// read-modify-write cycle, so that every process that writes the file waits
// for the others. The registry file itself cannot carry the lock: each write
// replaces it by a new file.
class ProcessLock {
public:
    explicit ProcessLock(const QString& RegistryPath)
    {
        const QByteArray name = QFile::encodeName(RegistryPath + QStringLiteral(".lock"));
        // The registry holds the database settings: a file made here is the
        // user's alone, whatever the umask.
        Fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (Fd < 0)
            return;
        int rc;
        do
            rc = ::flock(Fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    ~ProcessLock()
    {
        if (Fd >= 0)
            ::close(Fd);  // releases the lock
    }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    bool Held() const { return Fd >= 0; }

private:
    int Fd = -1;
};

struct Value {
    QString Name;
    QString Data;
};
struct Section {
    QString Key;
    std::vector<Value> Values;
};

// Blanks and backslashes around a key path do not count, in any mix, so that
// a key written under its normal form is found again under the same form.
QString NormalKey(const QString& Key)
{
    const auto around = [](QChar C) { return C.isSpace() || C == QLatin1Char('\\'); };
    qsizetype from = 0, to = Key.size();
    while (from < to && around(Key[from]))
        ++from;
    while (to > from && around(Key[to - 1]))
        --to;
    return Key.mid(from, to - from);
}

bool SameKey(const QString& A, const QString& B)
{
    return NormalKey(A).compare(NormalKey(B), Qt::CaseInsensitive) == 0;
}

// Sets the value Name (found without regard to case) or adds it.
void SetValue(Section& S, const QString& Name, const QString& Data)
{
    bool found = false;
    for (auto& v : S.Values)
        if (v.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            v.Data = Data;
            found = true;
        }
    if (!found)
        S.Values.push_back({Name, Data});
}

// The file's sections; a missing file has none. Unreadable sets *Unreadable
// (when given) for a file that exists but cannot be read.
std::vector<Section> Load(const QString& Path, bool* Unreadable = nullptr)
{
    std::vector<Section> sections;
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (Unreadable)
            *Unreadable = f.exists();
        return sections;
    }
    const QByteArray all = f.readAll();
    Section* current = nullptr;
    for (QByteArray raw : all.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString key = line.mid(1, line.size() - 2);
            current = nullptr;
            for (auto& s : sections)
                if (SameKey(s.Key, key))
                    current = &s;
            if (!current) {
                sections.push_back({NormalKey(key), {}});
                current = &sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        SetValue(*current, line.left(eq), line.mid(eq + 1));
    }
    return sections;
}

// Writes a new file beside the old one and renames it over the old one, so
// that a reader (in any process) sees either the old or the new file whole.
bool Save(const QString& Path, const std::vector<Section>& Sections)
{
    // A new file is the user's alone, whatever the umask; an existing one
    // keeps its mode (the new file takes it over).
    const bool fresh = !QFileInfo::exists(Path);
    QSaveFile f(Path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (fresh && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QByteArray out;
    for (const auto& s : Sections) {
        out += '[' + s.Key.toUtf8() + "]\n";
        for (const auto& v : s.Values) {
            QByteArray line = v.Name.toUtf8() + '=' + v.Data.toUtf8();
            // Load takes one "\r" off each line (files with CRLF line ends),
            // so a value read with a "\r" at its end writes one more.
            if (line.endsWith('\r'))
                line += '\r';
            out += line + '\n';
        }
        out += '\n';
    }
    if (f.write(out) != out.size())
        return false;
    return f.commit();
}

Section* Find(std::vector<Section>& Sections, const QString& Key)
{
    for (auto& s : Sections)
        if (SameKey(s.Key, Key))
            return &s;
    return nullptr;
}

bool HasLineBreak(const QString& S)
{
    return S.contains(QLatin1Char('\n')) || S.contains(QLatin1Char('\r'));
}

// Makes the folder and every missing folder above it, each the user's alone
// whatever the umask.
bool MakeFolder(const QString& Folder)
{
    const QDir dir(Folder);
    if (dir.exists())
        return true;
    const QString parent = QFileInfo(dir.absolutePath()).absolutePath();
    if (parent != dir.absolutePath() && !MakeFolder(parent))
        return false;
    return QDir().mkdir(dir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           dir.exists();
}

// One read-modify-write cycle under both locks; Change returns false when
// there is nothing to write (the result is then false too).
bool Modify(const QString& Path, const std::function<bool(std::vector<Section>&)>& Change)
{
    if (!MakeFolder(QFileInfo(Path).absolutePath()))
        return false;
    std::lock_guard g(FileLock);
    ProcessLock lock(Path);
    if (!lock.Held())
        return false;
    // Read again under the lock: another process may have written since. A
    // file that exists but cannot be read is never replaced by a new one.
    bool unreadable = false;
    auto sections = Load(Path, &unreadable);
    if (unreadable || !Change(sections))
        return false;
    return Save(Path, sections);
}

}  // namespace

Registry::Registry(QString FilePath) : Path(std::move(FilePath)) {}

QString Registry::DefaultPath()
{
    const QByteArray env = qgetenv("DOCKHOST_REGISTRY");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QStringLiteral("/dockhost/registry.ini");
}

Registry Registry::Machine() { return Registry(DefaultPath()); }

QString Registry::ReadProblem() const
{
    // Opened as a read would open it; O_NONBLOCK keeps a pipe at the path
    // from holding the open up.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // Nothing at the path (a missing file, or a file where a folder of
        // the path should be): the file does not exist.
        if (error == ENOENT || error == ENOTDIR)
            return QString();
        return QString::fromLocal8Bit(std::strerror(error));
    }
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? QString::fromLocal8Bit(std::strerror(EISDIR)) : QString();
}

// Readers take no lock: every write replaces the file in one rename, so a
// read sees one whole version of it.
std::optional<QString> Registry::Read(const QString& Key, const QString& Name) const
{
    auto sections = Load(Path);
    if (Section* s = Find(sections, Key))
        for (const auto& v : s->Values)
            if (v.Name.compare(Name, Qt::CaseInsensitive) == 0)
                return v.Data;
    return std::nullopt;
}

bool Registry::Write(const QString& Key, const QString& Name, const QString& Data)
{
    // A name that begins with "[" would make its line read as a key line.
    if (NormalKey(Key).isEmpty() || Name.isEmpty() || Name.contains(QLatin1Char('=')) ||
        Name.startsWith(QLatin1Char('[')) ||
        HasLineBreak(Name) || HasLineBreak(Data) || HasLineBreak(Key) ||
        Key.contains(QLatin1Char(']')))
        return false;
    return Modify(Path, [&](std::vector<Section>& Sections) {
        Section* s = Find(Sections, Key);
        if (!s) {
            Sections.push_back({NormalKey(Key), {}});
            s = &Sections.back();
        }
        SetValue(*s, Name, Data);
        return true;
    });
}

bool Registry::DeleteValue(const QString& Key, const QString& Name)
{
    return Modify(Path, [&](std::vector<Section>& Sections) {
        Section* s = Find(Sections, Key);
        if (!s)
            return false;
        const auto before = s->Values.size();
        std::erase_if(s->Values,
                      [&](const Value& v) { return v.Name.compare(Name, Qt::CaseInsensitive) == 0; });
        return s->Values.size() != before;
    });
}

bool Registry::KeyExists(const QString& Key) const
{
    auto sections = Load(Path);
    return Find(sections, Key) != nullptr;
}

QStringList Registry::ValueNames(const QString& Key) const
{
    auto sections = Load(Path);
    QStringList names;
    if (Section* s = Find(sections, Key))
        for (const auto& v : s->Values)
            names << v.Name;
    return names;
}

}  // namespace platform
