#pragma once
// Dock table files for tests: created from the schema scripts (the program
// itself never creates one), and a plain connection of the test's own to set
// rows up and look at them.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace testing_support {

// Creates the file Path (and its folder) at schema version 2 (db/docksetup.sql)
// or 1 (tests/support/docksetup_v1.sql). False with Error set on failure.
bool CreateDockTableFile(const QString& Path, int Version = 2, QString* Error = nullptr);

// The test's own connection to an existing dock table file.
class DockTableFile {
public:
    explicit DockTableFile(const QString& Path);
    ~DockTableFile();
    DockTableFile(const DockTableFile&) = delete;
    DockTableFile& operator=(const DockTableFile&) = delete;

    bool Ready() const { return Db.isOpen(); }
    QString Error() const { return Problem; }

    // One statement with bound values; false with Error() set on failure.
    bool Exec(const QString& Sql, const QVariantList& Values = {});
    // The first column of the first row; invalid when none.
    QVariant Scalar(const QString& Sql, const QVariantList& Values = {});
    // Every row of a query, each as its columns.
    std::vector<QVariantList> Rows(const QString& Sql, const QVariantList& Values = {});
    // A DockDef row; Mode, Alias and UpdateDockName as given.
    bool AddDock(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias = QString(),
                 int UpdateDockName = 0);

    QSqlDatabase& Database() { return Db; }

private:
    QString Name;
    QSqlDatabase Db;
    QString Problem;
};

}  // namespace testing_support
