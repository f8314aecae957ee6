/*
 * Checks how TMyINISetupFile loads a gas setup file into a TMemIniFile. The copy keeps sections
 * and keys in file order, trims spaces around section names, keys and values, and matches names
 * regardless of case. Missing keys or sections, and values that are not numbers, return the
 * caller's default. Opening a missing path or a folder fails but still leaves an empty copy named
 * after that path. A copy built from bytes in memory reads the same as one built from the file.
 */
#include "shell/MyINISetupFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A gas setup file as the installation ships it, keys deliberately out of
// alphabetical order and with names holding "/", "+" and "-".
const char GasSetup[] =
    "; Gas setups of the dock\r\n"
    "[SupportedGases]\r\n"
    "O2=1\r\n"
    "CO=1\r\n"
    "H2S=1\r\n"
    "SO2=1\r\n"
    "CO/H2S=2\r\n"
    "CL2=1\r\n"
    "\r\n"
    "[CO/H2SGas]\r\n"
    "H2S=2\r\n"
    "CO=1\r\n"
    "\r\n"
    "[CO/H2SDefGasValues]\r\n"
    "COGas = 1000 \r\n"
    "H2SGas=250\r\n"
    "\r\n"
    "  [DefaultGasValue]  \r\n"
    "O2Gas=209\r\n"
    "CO+Gas=abc\r\n"
    "CO-Gas=500\r\n"
    "a line without equals sign\r\n"
    "\r\n"
    "[BumpDuration]\r\n"
    "O2=-99\r\n"
    "[T63]\n"
    "O2=\n"
    "O2=30\n";

// Each test gets a fresh temporary folder holding the setup file; the folder and file are removed
// when the fixture is destroyed.
class IniSetupFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Path = Dir.path() + "/NorvaleGasSetup.ini";
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GasSetup);
    }

    QTemporaryDir Dir;
    QString Path;
};

TEST_F(IniSetupFile, KeysInFileOrderAndNamesWithSlashes)
{
    // Before any OpenFile call the holder has no copy, so IniFile returns null.
    TMyINISetupFile ini(nullptr);
    EXPECT_EQ(ini.IniFile(), nullptr);
    ASSERT_TRUE(ini.OpenFile(Path));
    const TMemIniFile& f = *ini.IniFile();

    // "  [DefaultGasValue]  " is listed without its spaces; a "/" in a name is kept as part of it.
    EXPECT_EQ(f.ReadSections(), (QStringList{"SupportedGases", "CO/H2SGas", "CO/H2SDefGasValues", "DefaultGasValue",
                                             "BumpDuration", "T63"}));
    EXPECT_EQ(f.ReadSection("SupportedGases"), (QStringList{"O2", "CO", "H2S", "SO2", "CO/H2S", "CL2"}));
    EXPECT_EQ(f.ReadSection("CO/H2SGas"), (QStringList{"H2S", "CO"}));
    EXPECT_EQ(f.ReadInteger("SupportedGases", "CO/H2S", 0), 2);
    // "COGas = 1000 " is trimmed on both sides, so the key matches and the value parses as 1000.
    EXPECT_EQ(f.ReadInteger("CO/H2SDefGasValues", "COGas", 65535), 1000);
    EXPECT_EQ(f.ReadString("CO/H2SDefGasValues", "COGas", ""), "1000");
    EXPECT_EQ(f.ReadInteger("BumpDuration", "O2", 0), -99);
    // The first of two equal keys answers.
    EXPECT_EQ(f.ReadString("T63", "O2", "none"), "");
    // The first O2 in T63 is empty, and an empty value is not a number, so the default 255 comes
    // back.
    EXPECT_EQ(f.ReadInteger("T63", "O2", 255), 255);
}

TEST_F(IniSetupFile, LookupIgnoresCase)
{
    TMyINISetupFile ini(nullptr);
    ASSERT_TRUE(ini.OpenFile(Path));
    const TMemIniFile& f = *ini.IniFile();
    // Section and key lookups both ignore case.
    EXPECT_TRUE(f.SectionExists("supportedgases"));
    EXPECT_TRUE(f.SectionExists("co/h2sgas"));
    EXPECT_EQ(f.ReadInteger("SUPPORTEDGASES", "co/h2s", 0), 2);
    EXPECT_EQ(f.ReadInteger("defaultgasvalue", "o2gas", 0), 209);
    EXPECT_TRUE(f.ValueExists("DefaultGasValue", "co-gas"));
    EXPECT_FALSE(f.ValueExists("DefaultGasValue", "NH3Gas"));
    // CO exists only as a key, never as a section.
    EXPECT_FALSE(f.SectionExists("CO"));
}

TEST_F(IniSetupFile, DefaultsAndRawLines)
{
    TMyINISetupFile ini(nullptr);
    ASSERT_TRUE(ini.OpenFile(Path));
    const TMemIniFile& f = *ini.IniFile();
    // "abc" fails to parse, so the default 65535 comes back just as for an absent key.
    EXPECT_EQ(f.ReadInteger("DefaultGasValue", "CO+Gas", 65535), 65535);  // not a number
    EXPECT_EQ(f.ReadInteger("DefaultGasValue", "NH3Gas", 65535), 65535);
    EXPECT_EQ(f.ReadInteger("NoSection", "O2", -1), -1);
    EXPECT_EQ(f.ReadString("NoSection", "O2", "dflt"), "dflt");
    EXPECT_EQ(f.ReadSection("NoSection"), QStringList());
    // Values come back as "key=value" with the spaces stripped; blank lines and comment lines are
    // dropped.
    EXPECT_EQ(f.ReadSectionValues("CO/H2SDefGasValues"), (QStringList{"COGas=1000", "H2SGas=250"}));
    // A line without "=" is kept whole among the values but gives no key to ReadSection.
    EXPECT_EQ(f.ReadSectionValues("DefaultGasValue"),
              (QStringList{"O2Gas=209", "CO+Gas=abc", "CO-Gas=500", "a line without equals sign"}));
    EXPECT_EQ(f.ReadSection("DefaultGasValue"), (QStringList{"O2Gas", "CO+Gas", "CO-Gas"}));
}

TEST_F(IniSetupFile, MissingFileReadsAsNoSectionsAndReopenReplacesTheCopy)
{
    int created = 0;
    QObject* sender = nullptr;
    // The callback runs once, inside the constructor, with the holder as its sender.
    TMyINISetupFile ini(nullptr, [&](QObject* Sender) {
        ++created;
        sender = Sender;
    });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(sender, &ini);

    ASSERT_TRUE(ini.OpenFile(Path));
    EXPECT_TRUE(ini.IniFile()->SectionExists("SupportedGases"));
    // Reopening replaces the copy; a missing file gives an empty copy, not a null one.
    EXPECT_FALSE(ini.OpenFile(Dir.path() + "/Missing.ini"));
    ASSERT_NE(ini.IniFile(), nullptr);
    EXPECT_EQ(ini.IniFile()->ReadSections(), QStringList());
    EXPECT_EQ(ini.IniFile()->FileName(), Dir.path() + "/Missing.ini");
    // A folder is no file.
    EXPECT_FALSE(ini.OpenFile(Dir.path()));
}

TEST_F(IniSetupFile, OwnerReleasesTheHolder)
{
    QObject owner;
    auto* ini = new TMyINISetupFile(&owner);
    ASSERT_TRUE(ini->OpenFile(Path));
    // After opening, the holder is the owner's only child, and the owner deletes it when the owner
    // goes out of scope.
    EXPECT_EQ(owner.children().size(), 1);
}

}  // namespace

TEST_F(IniSetupFile, ContentsGivenInMemoryReadAsTheFileDoes)
{
    const TMemIniFile fromFile(Path);
    // Built from the bytes alone: the name is only recorded, and no file is read.
    const TMemIniFile fromBytes(QStringLiteral("NorvaleGasSetup.ini"), QByteArray(GasSetup));
    EXPECT_EQ(fromBytes.FileName(), QStringLiteral("NorvaleGasSetup.ini"));
    ASSERT_EQ(fromBytes.ReadSections(), fromFile.ReadSections());
    for (const QString& section : fromFile.ReadSections()) {
        EXPECT_EQ(fromBytes.ReadSectionValues(section), fromFile.ReadSectionValues(section));
        for (const QString& key : fromFile.ReadSection(section))
            EXPECT_EQ(fromBytes.ReadString(section, key, "none"), fromFile.ReadString(section, key, "none"));
    }
    // Empty contents give no sections.
    EXPECT_TRUE(TMemIniFile(QStringLiteral("empty.ini"), QByteArray()).ReadSections().isEmpty());
}
