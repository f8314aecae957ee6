#pragma once
// An in-memory copy of an INI file. Unlike a settings store it keeps the keys
// of a section in file order, accepts any character but "=" in a key name
// ("CO/H2S" is one key, not a path), finds sections and keys without regard to
// case and hands out the raw lines of a section. Read only: nothing is ever
// written back.
//
// Lines are trimmed; blank lines and lines starting with ";" are skipped;
// "[name]" opens a section; any other line belongs to the section above it
// ("name=value", name and value trimmed; a line without "=" is kept as a raw
// line with no name). When a section or key appears twice the first one
// answers lookups.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TMemIniFile {
public:
    // Reads FileName when it exists; otherwise the copy holds no section.
    explicit TMemIniFile(QString FileName);
    // A copy of Contents (the bytes of a file, UTF-8) under the name FileName;
    // no file is read.
    TMemIniFile(QString FileName, const QByteArray& Contents);

    const QString& FileName() const { return Name; }

    QStringList ReadSections() const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    // Key names of Section in file order.
    QStringList ReadSection(const QString& Section) const;
    // The lines of Section as read ("name=value" or a line without "="), in order.
    QStringList ReadSectionValues(const QString& Section) const;
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // The value as a decimal integer (blanks around it allowed); Default when
    // it is missing or not an integer.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;

private:
    struct Line {
        QString Raw;
        QString Name;  // empty for a line without "="
        QString Value;
    };
    struct Section {
        QString Name;
        std::vector<Line> Lines;
    };

    void Parse(const QByteArray& Contents);
    const Section* Find(const QString& Section) const;
    const Line* FindLine(const QString& Section, const QString& Ident) const;

    QString Name;
    std::vector<Section> Sections;
};
