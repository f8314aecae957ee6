#pragma once
// TExeVersionInfo: the version block of a program file. A program file here
// carries no version resource; its version block is compiled into the
// program (the project's version from CMake), so ReadVersionInfo finds a
// block only for the running program's own file. Any other file has none and
// leaves every property unchanged, as a file without a version block does.
// Used by the splash window, the about box, the main window and flashtool.

#include <QLocale>
#include <QString>

// The strings of one version block.
struct TVersionBlock {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;  // "major.minor.release.build"
    QString InternalName;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
};

// The block compiled into this program.
TVersionBlock CompiledVersionBlock();

class TExeVersionInfo {
public:
    TExeVersionInfo() = default;  // LangId "0409", all strings empty

    QString LangId() const { return FLangId; }
    void SetLangId(const QString& Value) { FLangId = Value; }
    QString ExeName() const { return FExeName; }
    void SetExeName(const QString& Value) { FExeName = Value; }

    QString CompanyName() const { return Block.CompanyName; }
    QString FileDescription() const { return Block.FileDescription; }
    QString FileVersion() const { return Block.FileVersion; }
    QString InternalName() const { return Block.InternalName; }
    QString LegalCopyright() const { return Block.LegalCopyright; }
    QString LegalTradeMarks() const { return Block.LegalTradeMarks; }
    QString OriginalFilename() const { return Block.OriginalFilename; }
    QString ProductName() const { return Block.ProductName; }
    QString ProductVersion() const { return Block.ProductVersion; }
    QString Comments() const { return Block.Comments; }
    QString MajorVersion() const { return FMajorVersion; }
    QString MinorVersion() const { return FMinorVersion; }
    QString Release() const { return FRelease; }
    QString Build() const { return FBuild; }

    // Fills the properties from the version block of ExeName; a file without
    // one leaves them unchanged.
    void ReadVersionInfo();
    // Takes the strings of Block and splits its FileVersion into the four
    // version fields.
    void ApplyVersionBlock(const TVersionBlock& Block);

    // Field N (from 1) of a dotted version text; fields past the end repeat
    // the last one ("6.63": 6, 63, 63, 63).
    static QString GetVersionField(const QString& Version, int N);

private:
    QString FLangId = QStringLiteral("0409");
    QString FExeName;
    TVersionBlock Block;
    QString FMajorVersion;
    QString FMinorVersion;
    QString FRelease;
    QString FBuild;
};

// Major + separator + Minor, and the four fields joined by the separator; the
// separator is the decimal separator of Locale.
QString ShortVersionText(const TExeVersionInfo& Info, const QLocale& Locale = QLocale());
QString LongVersionText(const TExeVersionInfo& Info, const QLocale& Locale = QLocale());

// Sets the globals ShortVersion and LongVersion (ShellGlobals.h) from Info.
void SetVersionGlobals(const TExeVersionInfo& Info, const QLocale& Locale = QLocale());
