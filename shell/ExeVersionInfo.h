#pragma once
// TExeVersionInfo: the version block of a program file, read by the windows
// that show the program's version (splash window, about box, main window,
// flashtool). A program file here carries no version resource: the block is
// compiled into the program (the build's version, DOCKHOST_VERSION
// "major.minor.release", and the product's strings), so ReadVersionInfo
// finds a block for the running program's own file (or an empty ExeName).
// Any other file has none and leaves every property unchanged, as a file
// without a version block does.

#include <QLocale>
#include <QObject>
#include <QString>

// The strings of one version block.
struct TVersionBlock {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;  // "major.minor.release.build"; fields may be missing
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

class TExeVersionInfo : public QObject {
public:
    explicit TExeVersionInfo(QObject* Owner = nullptr);  // LangId "0409", all strings empty

    QString LangId() const { return FLangId; }  // not used when reading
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

    // Fills the properties from the version block of ExeName (an empty
    // ExeName means this program); a file without one leaves them unchanged.
    void ReadVersionInfo();
    // Takes the strings of Value and splits its FileVersion into the four
    // version fields.
    void ApplyVersionBlock(const TVersionBlock& Value);
    // Sets FileVersion and ProductVersion to Version and splits it (what
    // ReadVersionInfo does with the compiled-in version).
    void ReadVersionText(const QString& Version);

    // Field N (from 1) of a version text whose fields are separated by ".";
    // fields past the end repeat the last one ("6.63": 6, 63, 63, 63).
    static QString GetVersionField(const QString& Text, int N);

private:
    void SplitFileVersion();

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
