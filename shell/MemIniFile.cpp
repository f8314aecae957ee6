/*
 * Parses INI bytes once into an ordered list of sections, each holding its lines, and answers
 * every read from that list with case-insensitive linear searches. Both constructors end in Parse,
 * and nothing is written back.
 */
#include "shell/MemIniFile.h"

#include <QFile>

TMemIniFile::TMemIniFile(QString FileName) : Name(std::move(FileName))
{
    QFile file(Name);
    // A missing or unopenable file leaves Sections empty, so every lookup returns its default.
    if (file.open(QIODevice::ReadOnly))
        Parse(file.readAll());
}

TMemIniFile::TMemIniFile(QString FileName, const QByteArray& Contents) : Name(std::move(FileName))
{
    Parse(Contents);
}

void TMemIniFile::Parse(const QByteArray& Contents)
{
    Section* current = nullptr;
    for (const QByteArray& raw : Contents.split('\n')) {
        // Lines are split on line feeds only; trimming also removes the carriage return of CRLF
        // files.
        const QString text = QString::fromUtf8(raw).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
            continue;
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            // Duplicate sections are all kept and Find returns the first. The pointer is taken
            // after push_back, so an earlier reallocation of the vector cannot leave it dangling.
            Sections.push_back({text.mid(1, text.size() - 2).trimmed(), {}});
            current = &Sections.back();
            continue;
        }
        // Lines before the first section header are dropped.
        if (!current)
            continue;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0) {
            current->Lines.push_back({text, QString(), QString()});
            continue;
        }
        const QString name = text.left(eq).trimmed();
        const QString value = text.mid(eq + 1).trimmed();
        // Raw is rebuilt from the trimmed parts, so " CO/H2S = 50 " is kept as "CO/H2S=50"; a line
        // starting with "=" gets an empty name and is never found by key.
        current->Lines.push_back({name + QLatin1Char('=') + value, name, value});
    }
}

const TMemIniFile::Section* TMemIniFile::Find(const QString& SectionName) const
{
    for (const auto& s : Sections)
        if (s.Name.compare(SectionName, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TMemIniFile::Line* TMemIniFile::FindLine(const QString& SectionName, const QString& Ident) const
{
    const Section* s = Find(SectionName);
    // An empty Ident finds nothing, which keeps it from matching nameless lines.
    if (!s || Ident.isEmpty())
        return nullptr;
    for (const auto& l : s->Lines)
        if (!l.Name.isEmpty() && l.Name.compare(Ident, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const auto& s : Sections)
        names << s.Name;
    return names;
}

bool TMemIniFile::SectionExists(const QString& SectionName) const { return Find(SectionName) != nullptr; }

bool TMemIniFile::ValueExists(const QString& SectionName, const QString& Ident) const
{
    return FindLine(SectionName, Ident) != nullptr;
}

QStringList TMemIniFile::ReadSection(const QString& SectionName) const
{
    QStringList names;
    if (const Section* s = Find(SectionName))
        for (const auto& l : s->Lines)
            if (!l.Name.isEmpty())
                names << l.Name;
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString& SectionName) const
{
    QStringList lines;
    if (const Section* s = Find(SectionName))
        for (const auto& l : s->Lines)
            lines << l.Raw;
    return lines;
}

QString TMemIniFile::ReadString(const QString& SectionName, const QString& Ident, const QString& Default) const
{
    const Line* l = FindLine(SectionName, Ident);
    return l ? l->Value : Default;
}

int TMemIniFile::ReadInteger(const QString& SectionName, const QString& Ident, int Default) const
{
    const Line* l = FindLine(SectionName, Ident);
    if (!l)
        return Default;
    bool ok = false;
    const int value = l->Value.trimmed().toInt(&ok, 10);
    // Example: a value of 42 gives 42, while "12abc" or a value too large for int fails the
    // conversion and gives Default.
    return ok ? value : Default;
}
