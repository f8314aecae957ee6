#pragma once
// TExeVersionInfo: the version information of the program file, read by the
// windows that show the program's version. The version is compiled into the
// program (the build's version, DOCKHOST_VERSION "major.minor.release"), so
// reading it needs no file; ExeName is kept for callers that set it.

#include <QObject>
#include <QString>

class TExeVersionInfo : public QObject {
public:
    explicit TExeVersionInfo(QObject* Owner = nullptr);

    QString LangId() const { return FLangId; }  // not used when reading
    void SetLangId(const QString& Value) { FLangId = Value; }
    QString ExeName() const { return FExeName; }
    void SetExeName(const QString& Value) { FExeName = Value; }

    QString CompanyName() const { return FCompanyName; }
    QString FileDescription() const { return FFileDescription; }
    QString FileVersion() const { return FFileVersion; }
    QString InternalName() const { return FInternalName; }
    QString LegalCopyright() const { return FLegalCopyright; }
    QString LegalTradeMarks() const { return FLegalTradeMarks; }
    QString OriginalFilename() const { return FOriginalFilename; }
    QString ProductName() const { return FProductName; }
    QString ProductVersion() const { return FProductVersion; }
    QString Comments() const { return FComments; }
    QString MajorVersion() const { return FMajorVersion; }
    QString MinorVersion() const { return FMinorVersion; }
    QString Release() const { return FRelease; }
    QString Build() const { return FBuild; }

    // Fills the properties from the version compiled into the program; the
    // version fields are fields 1 to 4 of FileVersion.
    void ReadVersionInfo();
    // Fills them from a file version text (what ReadVersionInfo does with
    // the compiled-in one).
    void ReadVersionText(const QString& Version);

    // Field N (1-based) of a version text whose fields are separated by ".".
    // Fields past the end repeat the last one: for "6.63" fields 3 and 4 are
    // "63".
    static QString GetVersionField(const QString& Text, int N);

private:
    QString FLangId = QStringLiteral("0409");
    QString FExeName;
    QString FCompanyName, FFileDescription, FFileVersion, FInternalName, FLegalCopyright, FLegalTradeMarks,
        FOriginalFilename, FProductName, FProductVersion, FComments;
    QString FMajorVersion, FMinorVersion, FRelease, FBuild;
};
