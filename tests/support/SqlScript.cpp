#include "support/SqlScript.h"

#include <QFile>

namespace testing_support {

QString SourcePath(const QString& RelativePath)
{
    QString root = qEnvironmentVariable("DOCKHOST_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(DH_SOURCE_DIR);
    return root + u'/' + RelativePath;
}

QStringList SqlScriptStatements(const QString& Path, QString* Error)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *Error = QStringLiteral("cannot read %1").arg(Path);
        return {};
    }
    QString text;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            text += line + u'\n';
    QStringList out;
    for (const QString& s : text.split(u';'))
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    return out;
}

}  // namespace testing_support
