/*
 * Builds the version block from the build's DOCKHOST_VERSION and the running program's file name.
 * TExeVersionInfo keeps that block and splits its FileVersion into four fields with
 * GetVersionField. The text helpers join those fields with the locale's decimal separator, and
 * SetVersionGlobals stores the results in the shell globals. One of ReadVersionInfo,
 * ApplyVersionBlock or ReadVersionText must run first; until then every field is empty.
 */
#include "shell/ExeVersionInfo.h"

#include "shell/ShellGlobals.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef DOCKHOST_VERSION
#error "DOCKHOST_VERSION comes from the build (cmake/DockhostLibrary.cmake)"
#endif

namespace {

const QString ProductText = QStringLiteral("Quilant Norvale");

// canonicalFilePath is empty for a file that does not exist, so such a name never matches. Links
// are resolved, so a link to this program does match.
bool IsRunningProgram(const QString& ExeName)
{
    if (ExeName.isEmpty())
        return true;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString other = QFileInfo(ExeName).canonicalFilePath();
    return !own.isEmpty() && own == other;
}

QString JoinFields(const TExeVersionInfo& Info, bool All, const QLocale& Locale)
{
    // A locale whose decimal separator is "," gives "6,63".
    const QString sep = Locale.decimalPoint();
    QString text = Info.MajorVersion() + sep + Info.MinorVersion();
    if (All)
        text += sep + Info.Release() + sep + Info.Build();
    return text;
}

}  // namespace

TVersionBlock CompiledVersionBlock()
{
    TVersionBlock b;
    // The file name only, without its folder.
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    b.CompanyName = QStringLiteral("Halvorn");
    b.FileDescription = ProductText;
    b.FileVersion = QStringLiteral(DOCKHOST_VERSION);
    b.InternalName = fileName;
    b.LegalCopyright = QStringLiteral("Copyright (C) Halvorn");
    b.OriginalFilename = fileName;
    b.ProductName = ProductText;
    b.ProductVersion = QStringLiteral(DOCKHOST_VERSION);
    return b;
}

TExeVersionInfo::TExeVersionInfo(QObject* Owner) : QObject(Owner) {}

void TExeVersionInfo::ReadVersionInfo()
{
    // For any other file the properties stay as they were.
    if (IsRunningProgram(FExeName))
        ApplyVersionBlock(CompiledVersionBlock());
}

void TExeVersionInfo::ApplyVersionBlock(const TVersionBlock& Value)
{
    Block = Value;
    SplitFileVersion();
}

void TExeVersionInfo::ReadVersionText(const QString& Version)
{
    Block.FileVersion = Version;
    Block.ProductVersion = Version;
    SplitFileVersion();
}

void TExeVersionInfo::SplitFileVersion()
{
    FMajorVersion = GetVersionField(Block.FileVersion, 1);
    FMinorVersion = GetVersionField(Block.FileVersion, 2);
    FRelease = GetVersionField(Block.FileVersion, 3);
    FBuild = GetVersionField(Block.FileVersion, 4);
}

QString TExeVersionInfo::GetVersionField(const QString& Text, int N)
{
    // Each pass takes the text up to the next dot. Once no dot is left, later passes keep
    // returning the remainder. For example, "1..3" gives "" as field 2, empty text gives "" for
    // every N, and N of 0 or less also gives "".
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

QString ShortVersionText(const TExeVersionInfo& Info, const QLocale& Locale) { return JoinFields(Info, false, Locale); }

QString LongVersionText(const TExeVersionInfo& Info, const QLocale& Locale) { return JoinFields(Info, true, Locale); }

void SetVersionGlobals(const TExeVersionInfo& Info, const QLocale& Locale)
{
    ShortVersion = ShortVersionText(Info, Locale);
    LongVersion = LongVersionText(Info, Locale);
}
