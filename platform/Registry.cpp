#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>
#include <vector>

namespace platform {
namespace {

// Serialises read-modify-write cycles of this process.
std::mutex FileLock;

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

std::vector<Section> Load(const QString& Path)
{
    std::vector<Section> sections;
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return sections;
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
        const QString name = line.left(eq);
        const QString data = line.mid(eq + 1);
        bool replaced = false;
        for (auto& v : current->Values)
            if (v.Name.compare(name, Qt::CaseInsensitive) == 0) {
                v.Data = data;
                replaced = true;
            }
        if (!replaced)
            current->Values.push_back({name, data});
    }
    return sections;
}

bool Save(const QString& Path, const std::vector<Section>& Sections)
{
    const QFileInfo info(Path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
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

std::optional<QString> Registry::Read(const QString& Key, const QString& Name) const
{
    std::lock_guard g(FileLock);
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
    std::lock_guard g(FileLock);
    auto sections = Load(Path);
    Section* s = Find(sections, Key);
    if (!s) {
        sections.push_back({NormalKey(Key), {}});
        s = &sections.back();
    }
    bool found = false;
    for (auto& v : s->Values)
        if (v.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            v.Data = Data;
            found = true;
        }
    if (!found)
        s->Values.push_back({Name, Data});
    return Save(Path, sections);
}

bool Registry::DeleteValue(const QString& Key, const QString& Name)
{
    std::lock_guard g(FileLock);
    auto sections = Load(Path);
    Section* s = Find(sections, Key);
    if (!s)
        return false;
    const auto before = s->Values.size();
    std::erase_if(s->Values, [&](const Value& v) { return v.Name.compare(Name, Qt::CaseInsensitive) == 0; });
    if (s->Values.size() == before)
        return false;
    return Save(Path, sections);
}

bool Registry::KeyExists(const QString& Key) const
{
    std::lock_guard g(FileLock);
    auto sections = Load(Path);
    return Find(sections, Key) != nullptr;
}

QStringList Registry::ValueNames(const QString& Key) const
{
    std::lock_guard g(FileLock);
    auto sections = Load(Path);
    QStringList names;
    if (Section* s = Find(sections, Key))
        for (const auto& v : s->Values)
            names << v.Name;
    return names;
}

}  // namespace platform
