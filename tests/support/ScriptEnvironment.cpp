#include "support/ScriptEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace testing_support {
namespace {

// The interpreter behind "python3" of PATH, asked once; empty when none runs.
QString PythonInterpreter()
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.executable)")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A folder holding "python3", a shell script that starts the interpreter at
// its own path (a virtual environment stays one); null when there is none.
std::unique_ptr<QTemporaryDir> MakePythonFolder()
{
    const QString interpreter = PythonInterpreter();
    if (interpreter.isEmpty())
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>();
    QFile launcher(folder->filePath(QStringLiteral("python3")));
    if (!folder->isValid() || !launcher.open(QIODevice::WriteOnly))
        return nullptr;
    QString quoted = interpreter;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    launcher.write(QStringLiteral("#!/bin/sh\nexec '%1' \"$@\"\n").arg(quoted).toLocal8Bit());
    launcher.close();
    if (!launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return nullptr;
    return folder;
}

}  // namespace

QProcessEnvironment ScriptEnvironment()
{
    static const std::unique_ptr<QTemporaryDir> python = MakePythonFolder();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (python)
        env.insert(QStringLiteral("PATH"), python->path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

}  // namespace testing_support
