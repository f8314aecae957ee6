// The registry stand-in's INI file: any file contents read back, then a
// value written and read again.
// Checks: every value name listed under a key is read; a write that is
// accepted reads back exactly (values are stored verbatim) and leaves the
// values that were readable before as they were.

#include "FuzzSupport.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A folder in memory when the machine has one, so that the file writes stay cheap.
QString FilePath()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        const QString shm = QStringLiteral("/dev/shm");
        dir = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                              QStringLiteral("/dockhost-fuzz-XXXXXX"));
        FUZZ_CHECK(dir->isValid());
    }
    return dir->filePath(QStringLiteral("registry.ini"));
}

// A key path as the stand-in compares it: blanks and backslashes around it do not count.
QString Normal(const QString& Key)
{
    QString k = Key.trimmed();
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const QString key = QString::fromUtf8(fuzzsupport::Piece(in, 64));
    const QString name = QString::fromUtf8(fuzzsupport::Piece(in, 64));
    const QString value = QString::fromUtf8(fuzzsupport::Piece(in, 128));
    const QString other = QString::fromUtf8(fuzzsupport::Piece(in, 64));
    const QByteArray contents = fuzzsupport::Bytes(in.ConsumeRemainingBytes<uint8_t>());

    const QString path = FilePath();
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(contents) == contents.size());
    }
    platform::Registry reg(path);

    // What the file holds under the two keys before the write.
    struct TValue {
        QString Key, Name;
        std::optional<QString> Data;
    };
    std::vector<TValue> before;
    for (const QString& k : {key, other}) {
        if (!reg.KeyExists(k))
            continue;
        for (const QString& n : reg.ValueNames(k)) {
            const auto v = reg.Read(k, n);
            FUZZ_CHECK(v.has_value());
            before.push_back({k, n, v});
        }
    }

    if (!reg.Write(key, name, value))
        return 0;
    const auto back = reg.Read(key, name);
    FUZZ_CHECK(back.has_value() && *back == value);
    FUZZ_CHECK(reg.KeyExists(key));
    for (const TValue& v : before) {
        const bool same = Normal(v.Key).compare(Normal(key), Qt::CaseInsensitive) == 0 &&
                          v.Name.compare(name, Qt::CaseInsensitive) == 0;
        if (!same)
            FUZZ_CHECK(reg.Read(v.Key, v.Name) == v.Data);
    }
    return 0;
}
