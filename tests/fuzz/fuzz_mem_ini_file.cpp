// The gas setup INI reader over any file contents.
// Checks: every section listed is found, every key listed in a section is
// found there and read back as the first line of that name (in any case)
// holds it, and the raw lines are trimmed and never empty.

#include "FuzzSupport.h"

#include "shell/MemIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const TMemIniFile ini(QStringLiteral("NorvaleGasSetup.ini"), fuzzsupport::Bytes(Data, Size));
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections) {
        FUZZ_CHECK(ini.SectionExists(section));
        const QStringList keys = ini.ReadSection(section);
        const QStringList lines = ini.ReadSectionValues(section);
        FUZZ_CHECK(keys.size() <= lines.size());
        for (const QString& key : keys) {
            FUZZ_CHECK(!key.isEmpty());
            FUZZ_CHECK(ini.ValueExists(section, key));
            const QString value = ini.ReadString(section, key, QStringLiteral("\x01missing"));
            FUZZ_CHECK(value != QStringLiteral("\x01missing"));
            // The first line whose name matches (in any case) holds the value.
            QString first;
            for (const QString& line : lines) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq > 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0) {
                    first = line.mid(eq + 1);
                    break;
                }
            }
            FUZZ_CHECK(first == value);
            bool ok = false;
            const int number = value.trimmed().toInt(&ok, 10);
            FUZZ_CHECK(ini.ReadInteger(section, key, ok ? number + 1 : 7) == (ok ? number : 7));
        }
        for (const QString& line : lines)
            FUZZ_CHECK(!line.isEmpty() && line == line.trimmed());
    }
    FUZZ_CHECK(!ini.SectionExists(QStringLiteral("\x02none")) || sections.contains(QStringLiteral("\x02none"), Qt::CaseInsensitive));
    return 0;
}
