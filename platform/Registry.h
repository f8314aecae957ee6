#pragma once
// The stand-in for the machine's registry hive: one INI-style text file whose
// sections are key paths ("Software\Halvorn\Norvale") and whose lines are
// "name=value". Key paths and value names are compared without regard to
// case; values are stored verbatim (commas, semicolons, backslashes, leading
// blanks are data). Every write is reported: a file that cannot be written
// gives false and leaves the previous file intact.
//
// Several processes (two running copies of the program, the other programs of
// the installation) may share the file. Each write holds an exclusive lock on
// "<file>.lock" beside it while it reads the file afresh, changes the one
// value and replaces the file by a new one in one rename: no process's write
// undoes another's, and a reader always sees one whole version of the file.
//
// The file is DOCKHOST_REGISTRY when that environment variable is set, else
// "registry.ini" in the user's configuration folder for dockhost.

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

class Registry {
public:
    explicit Registry(QString FilePath);

    // The machine hive at DefaultPath() as it is now.
    static Registry Machine();
    static QString DefaultPath();

    const QString& FilePath() const { return Path; }

    // Why the file cannot be read although something is at its path (a
    // folder, a file without read permission, a folder above it that may not
    // be searched), in the system's words; empty when the file can be read
    // or does not exist. Every read of such a file finds no value.
    QString ReadProblem() const;

    std::optional<QString> Read(const QString& Key, const QString& Name) const;
    // Values holding a line break, and names holding "=" or a line break or
    // beginning with "[", cannot be stored and are refused with false.
    bool Write(const QString& Key, const QString& Name, const QString& Value);
    bool DeleteValue(const QString& Key, const QString& Name);
    bool KeyExists(const QString& Key) const;
    QStringList ValueNames(const QString& Key) const;

private:
    QString Path;
};

}  // namespace platform
