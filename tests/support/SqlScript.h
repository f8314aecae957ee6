#pragma once
// SQL script files of the source tree (db/schema.sql, db/docksetup.sql ...)
// as the tests run them.

#include <QString>
#include <QStringList>

namespace testing_support {

// A file of the source tree by its path from the tree's root.
QString SourcePath(const QString& RelativePath);

// The statements of a script: whole-line comments dropped, split at
// semicolons (the scripts hold no semicolon inside a statement). Empty with
// Error set when the file cannot be read.
QStringList SqlScriptStatements(const QString& Path, QString* Error);

}  // namespace testing_support
