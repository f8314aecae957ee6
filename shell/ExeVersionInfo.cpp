#include "shell/ExeVersionInfo.h"

#ifndef DOCKHOST_VERSION
#error "DOCKHOST_VERSION comes from the build (cmake/DockhostLibrary.cmake)"
#endif

TExeVersionInfo::TExeVersionInfo(QObject* Owner) : QObject(Owner) {}

void TExeVersionInfo::ReadVersionInfo() { ReadVersionText(QStringLiteral(DOCKHOST_VERSION)); }

void TExeVersionInfo::ReadVersionText(const QString& Version)
{
    FFileVersion = Version;
    FProductVersion = Version;
    FMajorVersion = GetVersionField(Version, 1);
    FMinorVersion = GetVersionField(Version, 2);
    FRelease = GetVersionField(Version, 3);
    FBuild = GetVersionField(Version, 4);
}

QString TExeVersionInfo::GetVersionField(const QString& Text, int N)
{
    QString rest = Text;
    QString field;
    for (int i = 0; i < N; ++i) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            field = rest.left(dot);
            rest = rest.mid(dot + 1);
        } else {
            field = rest;
        }
    }
    return field;
}
