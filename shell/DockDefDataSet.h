#pragma once
// The dock setup window's grid data: every DockDef row in serial order, with
// the edit states of a data set. A row is changed only between Edit (or
// Insert) and Post or Cancel; in browse state the grid is read-only. Post
// writes the edited row to the table; the window checks it first.
//
// Columns: serial number, IP address, network connection, alias.

#include "shell/DockTable.h"

#include <QAbstractTableModel>

#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TDockDefDataSet : public QAbstractTableModel {
public:
    enum Column { colSerial = 0, colAddress, colMode, colAlias, ColumnCount };

    explicit TDockDefDataSet(QObject* Parent = nullptr);

    // Reads every row through Db (not owned; it must outlive the open state).
    bool Open(QSqlDatabase& Db);
    // Drops the rows and a pending edit.
    void Close();
    // Reads the rows again; the current row stays on the same table row when
    // it is still there. A pending edit is dropped.
    bool Requery();

    bool Active() const { return FState != TDataSetState::dsInactive; }
    TDataSetState State() const { return FState; }
    bool Editing() const { return FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert; }

    int RecordCount() const { return int(Rows.size()); }
    // The current row; -1 when there is none.
    int RecNo() const { return FRecNo; }
    // Moves the current row in browse state; false while editing or out of range.
    bool SetRecNo(int Row);
    const TDockDefRow& Record(int Row) const { return Rows.at(size_t(Row)); }
    // The index of the row with this identity, or -1.
    int IndexOfRowId(qint64 RowId) const;

    // Browse state with a current row: that row becomes editable.
    bool Edit();
    // A new empty row before the current one (the first when there is none).
    bool Insert();
    // Drops the changes of the row in edit (a new row goes away).
    void Cancel();
    // The row in edit; valid only while Editing().
    TDockDefRow& Fields() { return Rows.at(size_t(FRecNo)); }
    // Writes the row in edit to the table (of a stored row only the changed
    // columns) and returns to browse state; false (still editing) when the
    // statement fails.
    bool Post();
    // Deletes the current row from the table (browse state); the caller
    // re-queries.
    bool Delete();

    // QAbstractTableModel
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    bool Load();
    void SetState(TDataSetState Value);

    QSqlDatabase* Db = nullptr;
    std::vector<TDockDefRow> Rows;
    TDataSetState FState = TDataSetState::dsInactive;
    int FRecNo = -1;
    TDockDefRow Original;  // the row in edit as it was
};
