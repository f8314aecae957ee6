#include "shell/ExeVersionInfo.h"

#include "shell/ShellGlobals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#ifndef DOCKHOST_VERSION
#define DOCKHOST_VERSION "0.0.0"
#endif

namespace {

const QString ProductText = QStringLiteral("Quilant Norvale");

// The compiled-in version with four fields (missing fields are 0).
QString FourFieldVersion()
{
    QStringList fields = QString::fromLatin1(DOCKHOST_VERSION).split(QLatin1Char('.'));
    while (fields.size() < 4)
        fields << QStringLiteral("0");
    return fields.mid(0, 4).join(QLatin1Char('.'));
}

bool IsRunningProgram(const QString& ExeName)
{
    if (ExeName.isEmpty())
        return false;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString other = QFileInfo(ExeName).canonicalFilePath();
    return !own.isEmpty() && own == other;
}

QString JoinFields(const TExeVersionInfo& Info, bool All, const QLocale& Locale)
{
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
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    b.CompanyName = QStringLiteral("Halvorn");
    b.FileDescription = ProductText;
    b.FileVersion = FourFieldVersion();
    b.InternalName = fileName;
    b.LegalCopyright = QStringLiteral("Copyright (C) Halvorn");
    b.OriginalFilename = fileName;
    b.ProductName = ProductText;
    b.ProductVersion = FourFieldVersion();
    return b;
}

void TExeVersionInfo::ReadVersionInfo()
{
    if (!IsRunningProgram(FExeName))
        return;
    ApplyVersionBlock(CompiledVersionBlock());
}

void TExeVersionInfo::ApplyVersionBlock(const TVersionBlock& Value)
{
    Block = Value;
    FMajorVersion = GetVersionField(Block.FileVersion, 1);
    FMinorVersion = GetVersionField(Block.FileVersion, 2);
    FRelease = GetVersionField(Block.FileVersion, 3);
    FBuild = GetVersionField(Block.FileVersion, 4);
}

QString TExeVersionInfo::GetVersionField(const QString& Version, int N)
{
    QString rest = Version;
    QString field;
    for (int i = 0; i < N; ++i) {
        const int dot = rest.indexOf(QLatin1Char('.'));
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
