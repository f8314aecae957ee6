/*
 * Exposes DockDef rows as a four-column table model with data-set states. Open keeps a borrowed
 * database pointer and loads the rows; Edit or Insert makes the current row editable, keeping a
 * copy of it as it was; Post writes it through DockDef::Insert or DockDef::Update, and Cancel
 * restores the copy or drops the new row. Load, shared by Open and Requery, resets the whole model
 * and tries to keep the same current row by RowId, falling back to the old index. Delete only
 * removes the row from the table; the rows change at the next Requery.
 */
#include "shell/DockDefDataSet.h"

namespace {

// Maps a column to its string field in the row; unknown columns give nullptr, which data and
// setData treat as no value and no edit.
QString* FieldOf(TDockDefRow& Row, int Column)
{
    switch (Column) {
    case TDockDefDataSet::colSerial: return &Row.DockSerialNum;
    case TDockDefDataSet::colAddress: return &Row.IPAddress;
    case TDockDefDataSet::colMode: return &Row.NetworkConnection;
    case TDockDefDataSet::colAlias: return &Row.Alias;
    default: return nullptr;
    }
}

}  // namespace

TDockDefDataSet::TDockDefDataSet(QObject* Parent) : QAbstractTableModel(Parent) {}

bool TDockDefDataSet::Open(QSqlDatabase& Database)
{
    Db = &Database;
    return Load();
}

void TDockDefDataSet::Close()
{
    beginResetModel();
    Rows.clear();
    FRecNo = -1;
    FState = TDataSetState::dsInactive;
    Db = nullptr;
    endResetModel();
}

bool TDockDefDataSet::Requery()
{
    if (!Db)
        return false;
    return Load();
}

bool TDockDefDataSet::Load()
{
    // The current row's identity is read before reloading so the same table row can be found
    // again; it is -1 when there was no valid current row.
    const qint64 currentId = (FRecNo >= 0 && FRecNo < RecordCount()) ? Rows[size_t(FRecNo)].RowId : -1;
    const int currentIndex = FRecNo;
    std::optional<std::vector<TDockDefRow>> rows = DockDef::SelectAll(*Db);
    beginResetModel();
    // A failed select leaves the model empty but still in browse state; only the return value
    // reports the failure.
    Rows = rows ? std::move(*rows) : std::vector<TDockDefRow>();
    FState = TDataSetState::dsBrowse;
    FRecNo = IndexOfRowId(currentId);
    // When the old row is gone, the old index is clamped into the new range: with index 5 and 3
    // rows left, row 2 becomes current; an empty set keeps -1.
    if (FRecNo < 0 && !Rows.empty())
        FRecNo = std::clamp(currentIndex, 0, RecordCount() - 1);
    endResetModel();
    return rows.has_value();
}

int TDockDefDataSet::IndexOfRowId(qint64 RowId) const
{
    if (RowId < 0)
        return -1;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].RowId == RowId)
            return int(i);
    return -1;
}

bool TDockDefDataSet::SetRecNo(int Row)
{
    if (FState != TDataSetState::dsBrowse || Row < 0 || Row >= RecordCount())
        return false;
    FRecNo = Row;
    return true;
}

void TDockDefDataSet::SetState(TDataSetState Value)
{
    FState = Value;
    // dataChanged on the whole current row makes the view ask for flags again, which are editable
    // only in edit or insert state.
    if (FRecNo >= 0)
        emit dataChanged(index(FRecNo, 0), index(FRecNo, ColumnCount - 1));  // editable or not
}

bool TDockDefDataSet::Edit()
{
    // Calling Edit while already editing counts as success; otherwise it fails outside browse
    // state or without a current row.
    if (FState != TDataSetState::dsBrowse || FRecNo < 0)
        return FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert;
    Original = Rows[size_t(FRecNo)];
    SetState(TDataSetState::dsEdit);
    return true;
}

bool TDockDefDataSet::Insert()
{
    if (FState != TDataSetState::dsBrowse)
        return false;
    // The new row goes before the current one, or at 0 when there is none; Original keeps the
    // empty row.
    const int at = FRecNo < 0 ? 0 : FRecNo;
    beginInsertRows(QModelIndex(), at, at);
    Rows.insert(Rows.begin() + at, TDockDefRow{});
    endInsertRows();
    FRecNo = at;
    Original = Rows[size_t(at)];
    SetState(TDataSetState::dsInsert);
    return true;
}

void TDockDefDataSet::Cancel()
{
    if (FState == TDataSetState::dsInsert) {
        beginRemoveRows(QModelIndex(), FRecNo, FRecNo);
        Rows.erase(Rows.begin() + FRecNo);
        endRemoveRows();
        // After removing an inserted last row the index steps back one; in an emptied set it
        // becomes -1.
        if (FRecNo >= RecordCount())
            FRecNo = RecordCount() - 1;
        FState = TDataSetState::dsBrowse;
    } else if (FState == TDataSetState::dsEdit) {
        // Restores the row from the copy taken by Edit.
        Rows[size_t(FRecNo)] = Original;
        SetState(TDataSetState::dsBrowse);
    }
}

bool TDockDefDataSet::Post()
{
    if (!Editing() || !Db)
        return false;
    TDockDefRow& row = Rows[size_t(FRecNo)];
    // An update gets the row as it was as well; on failure the state is left unchanged, so the row
    // stays in edit for correction.
    const bool written = FState == TDataSetState::dsInsert ? DockDef::Insert(*Db, row) : DockDef::Update(*Db, row, Original);
    if (!written)
        return false;
    SetState(TDataSetState::dsBrowse);
    return true;
}

bool TDockDefDataSet::Delete()
{
    if (FState != TDataSetState::dsBrowse || FRecNo < 0 || !Db)
        return false;
    // The row stays in Rows; the caller re-queries to drop it.
    return DockDef::Delete(*Db, Rows[size_t(FRecNo)].RowId);
}

int TDockDefDataSet::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : RecordCount(); }

int TDockDefDataSet::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TDockDefDataSet::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= RecordCount() || (Role != Qt::DisplayRole && Role != Qt::EditRole))
        return QVariant();
    // The row is copied because FieldOf needs a non-const row and this method is const.
    TDockDefRow row = Rows[size_t(Index.row())];
    const QString* field = FieldOf(row, Index.column());
    return field ? QVariant(*field) : QVariant();
}

bool TDockDefDataSet::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    // Only the current row can be written, and only in edit or insert state; every other cell is
    // refused.
    if (Role != Qt::EditRole || !Editing() || !Index.isValid() || Index.row() != FRecNo)
        return false;
    QString* field = FieldOf(Rows[size_t(FRecNo)], Index.column());
    if (!field)
        return false;
    *field = Value.toString();
    emit dataChanged(Index, Index);
    return true;
}

Qt::ItemFlags TDockDefDataSet::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Editing() && Index.row() == FRecNo)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TDockDefDataSet::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal)
        return QVariant();
    switch (Section) {
    case colSerial: return QStringLiteral("Serial Number");
    case colAddress: return QStringLiteral("IP Address");
    case colMode: return QStringLiteral("Network Connection");
    case colAlias: return QStringLiteral("Alias");
    default: return QVariant();
    }
}
