/*
 * Runs the dock setup window: a grid over TDockDefDataSet with navigator buttons, interval combo
 * boxes, bulk mode buttons and dock auto-detection. Showing the window opens the table and the
 * data set; closing saves the intervals to the global options and the registry, then closes the
 * data set and disconnects. Each navigator action posts a pending edit first; Post commits the
 * open cell editor, checks the row in ADOQuery1BeforePost, writes it and re-queries. FSyncingGrid
 * marks the times the window moves the grid itself, so GridCurrentRowChanged reacts only to the
 * user's row changes.
 */
#include "shell/DockSetup.h"

#include "ui_DockSetup.h"

#include "platform/Dialogs.h"
#include "shell/BusyCursor.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/IntervalSettings.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "shell/ValidateIPAddress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QStyledItemDelegate>

TfrmDockSetup* frmDockSetup = nullptr;

namespace {

const QString ProductName = QStringLiteral("Quilant Norvale");
const QString SerialNotNumericText = QStringLiteral("Serial Number must be Numeric!");
const QString SerialOutOfRangeText = QStringLiteral("Serial Number must a number between 1 and 99,999!");
const QString SerialInUseText =
    QStringLiteral("Serial Number %1 is already defined for another dock!  Each dock can be listed only once.");
const QString AddressFormatText =
    QStringLiteral("IP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!");
const QString NoModeText = QStringLiteral("A Network Connection mode must be selected!");
const QString LiveCapText =
    QStringLiteral("The maximum number of LIVE mode docks has been exceeded(%1).  Please select a different mode.");
const QString ListeningCapText =
    QStringLiteral("The maximum number of LISTENING mode docks has been exceed(%1).  Please select a different mode.");
const QString OtherComputerNote = QStringLiteral(
    "Note: If you want this dock(s) to operate in this mode, you can install %1 on another computer and set it up "
    "there.");
const QString AllModeQuestion = QStringLiteral("Are you sure you want to change all Network Connection to %1?");
const QString NoDocksText = QStringLiteral("No Docks defined to edit!");
const QString AllModeCapText = QStringLiteral(
    "The maximum number of docks that can run in %1 Mode is %2.  Only the first %2 docks have been changed.  The "
    "rest will be changed to DISABLED.");
const QString DeleteQuestion = QStringLiteral("Delete record?");
const QString VerifyIntervalFailedText =
    QStringLiteral("Could not update Registry with updated \"Network Inactive Verification Interval\" value!");
const QString ListeningIntervalFailedText =
    QStringLiteral("Could not update Registry with updated \"Network Listening Mode Interval\" value!");
const QString ListeningUnitsFailedText =
    QStringLiteral("Could not update Registry with updated \"Network Listening Mode Untis\" value!");

// The most docks allowed in a mode; -1 means the mode has no cap.
int CapOf(const QString& Mode)
{
    if (Mode == DockModes::Live)
        return MaxLiveDocks;
    if (Mode == DockModes::Listening)
        return MaxListeningDocks;
    return -1;
}

// The Network Connection column's pick list.
class TPickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* combo = new QComboBox(Parent);
        // The combo lists the known modes; setEditorData selects the cell's text, or no entry when
        // findText gives -1 for text that is not one of them.
        combo->addItems(DockModeList());
        return combo;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override
    {
        auto* combo = static_cast<QComboBox*>(Editor);
        combo->setCurrentIndex(combo->findText(Index.data(Qt::EditRole).toString()));
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override
    {
        // The combo's text goes through setData, which the model refuses unless this row is in
        // edit.
        Model->setData(Index, static_cast<QComboBox*>(Editor)->currentText(), Qt::EditRole);
    }
};

void Inform(const QString& Text) { platform::Dialogs().ShowMessage(Text, platform::MsgKind::Information); }

}  // namespace

TfrmDockSetup::TfrmDockSetup(QWidget* Parent)
    : QMainWindow(Parent),
      DockEnumerator1(new TDockEnumerator(this)),
      ui(std::make_unique<Ui::TfrmDockSetup>()),
      FDataSet(new TDockDefDataSet(this)),
      FStatusPanel0(new QLabel(this))
{
    ui->setupUi(this);
    // The label stretches across the status bar and carries the dock counts.
    ui->stbAction->addWidget(FStatusPanel0, 1);

    ui->DBGrid1->setModel(FDataSet);
    ui->DBGrid1->setItemDelegateForColumn(TDockDefDataSet::colMode, new TPickListDelegate(ui->DBGrid1));
    ui->DBGrid1->setColumnWidth(TDockDefDataSet::colSerial, 110);
    ui->DBGrid1->setColumnWidth(TDockDefDataSet::colAddress, 140);
    ui->DBGrid1->setColumnWidth(TDockDefDataSet::colMode, 150);
    // Row changes in the grid, by the user or by the window, arrive here; an invalid index becomes
    // -1, which GridCurrentRowChanged ignores.
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) { GridCurrentRowChanged(Current.isValid() ? Current.row() : -1); });

    connect(ui->nbFirst, &QToolButton::clicked, this, [this] { First(); });
    connect(ui->nbPrior, &QToolButton::clicked, this, [this] { Prior(); });
    connect(ui->nbNext, &QToolButton::clicked, this, [this] { Next(); });
    connect(ui->nbLast, &QToolButton::clicked, this, [this] { Last(); });
    connect(ui->nbInsert, &QToolButton::clicked, this, [this] { Insert(); });
    connect(ui->nbDelete, &QToolButton::clicked, this, [this] { Delete(); });
    connect(ui->nbEdit, &QToolButton::clicked, this, [this] { Edit(); });
    connect(ui->nbPost, &QToolButton::clicked, this, [this] { Post(); });
    connect(ui->nbCancel, &QToolButton::clicked, this, [this] { Cancel(); });

    connect(ui->cbAllLive, &QPushButton::clicked, this, [this] { ModeButtonClick(DockModes::Live); });
    connect(ui->cbAllListening, &QPushButton::clicked, this, [this] { ModeButtonClick(DockModes::Listening); });
    connect(ui->cbAllDisabled, &QPushButton::clicked, this, [this] { ModeButtonClick(DockModes::Disabled); });
    connect(ui->cbAutoDetect, &QPushButton::clicked, this, [this] { AutoDetectDocks(); });

    DockEnumerator1->SetDockType(TPDockType::tpNorvale);
    // The enumerator reports through this function object; the destructor clears it before the
    // enumerator, a child of this window, is destroyed.
    DockEnumerator1->OnListChanged = [this](QObject* Sender) { DockEnumerator1ListChanged(Sender); };

    // With no data set open yet, every navigator button starts disabled.
    UpdateNavigator();
    frmDockSetup = this;
}

TfrmDockSetup::~TfrmDockSetup()
{
    if (frmDockSetup == this)
        frmDockSetup = nullptr;
    DockEnumerator1->OnListChanged = nullptr;
}

// --- Showing and closing -----------------------------------------------------

void TfrmDockSetup::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Only a show asked for by the program reloads the data; a spontaneous one from the window
    // system, such as restoring from minimized, does not.
    if (!Event->spontaneous())
        FormShow();
}

void TfrmDockSetup::closeEvent(QCloseEvent* Event)
{
    // Closing a window that is already hidden does not save the settings again.
    if (isVisible())
        FormClose();
    QMainWindow::closeEvent(Event);
}

void TfrmDockSetup::FormShow()
{
    // The data set is opened only when the table connects; otherwise it stays inactive and the
    // navigator stays disabled.
    if (FTable.OpenOrReport())
        FDataSet->Open(FTable.ADOConnection1.Database());
    LoadControls();
    UpdateStatusBar();
    ShowCurrentRow();
    UpdateNavigator();
}

void TfrmDockSetup::FormClose()
{
    Inform(DockSetupCloseText);
    UpdateGlobalOptions();
    // The intervals are saved before the data set is closed and the connection dropped; Close also
    // clears the data set's database pointer.
    SaveNewDefaults();
    FDataSet->Close();
    FTable.ADOConnection1.Disconnect();
    UpdateNavigator();
}

// --- Discovery and lookups ---------------------------------------------------

void TfrmDockSetup::AutoDetectDocks()
{
    // The connection string is set only while unconnected, so an open connection is left as it is.
    if (!FTable.ADOConnection1.Connected())
        FTable.ADOConnection1.SetConnectionString(CurrentDockSetupConnectionString());
    DockEnumerator1->StartEnumeration();
}

void TfrmDockSetup::DockEnumerator1ListChanged(QObject*)
{
    // Each call handles only the latest entries of the reply and address lists.
    if (DockEnumerator1->ReplyList().isEmpty() || DockEnumerator1->AddressList().isEmpty())
        return;
    QString serial;
    if (!DiscoveryReplySerial(DockEnumerator1->ReplyList().last(), serial))
        return;  // no serial number of a dock: nothing is stored
    bool changed = false;
    UpdateDockInfo(serial, DockEnumerator1->AddressList().last(), changed);
    // The grid is refreshed only in browse state, so a row in edit keeps the user's typing; the
    // stored change shows at the next re-query.
    if (FDataSet->State() == TDataSetState::dsBrowse && changed) {
        RequeryGrid();
        UpdateStatusBar();
    }
}

bool TfrmDockSetup::UpdateDockInfo(const QString& Serial, const QString& IPAddress, bool& Changed)
{
    return FTable.UpdateDockInfo(Serial, IPAddress, Changed);
}

bool TfrmDockSetup::GetDockInfo(uint32_t Serial, QString& IPAddress, std::optional<TDockDefRow>* InvalidRow)
{
    return FTable.GetDockInfo(Serial, IPAddress, InvalidRow);
}

bool TfrmDockSetup::GetDockIPAddress(const QString& SerialText, QString& IPAddress,
                                     std::optional<TDockDefRow>* InvalidRow)
{
    return FTable.GetDockIPAddress(SerialText, IPAddress, InvalidRow);
}

// --- Intervals ---------------------------------------------------------------

void TfrmDockSetup::LoadControls()
{
    // Without GlobalVars the default options are shown.
    const TGlobalOptions options = GlobalVars ? GlobalVars->GlobalOptions : TGlobalOptions{};
    using namespace intervals;
    // Each combo holds consecutive values from its range's first value, so index = value - First,
    // the inverse of UpdateGlobalOptions: with a first value of 1, a stored 3 selects index 2.
    ui->cboVerifyConnection->setCurrentIndex(
        IndexOfValue(options.NetworkVerifyInterval, VerifyFirst, VerifyLast, FallbackIndex));
    ui->cboListeningInterval->setCurrentIndex(
        IndexOfValue(options.ListeningModeInterval, ListeningFirst, ListeningLast, FallbackIndex));
    ui->cboListenUnits->setCurrentIndex(
        IndexOfValue(options.ListeningModeUnits, UnitsFirst, UnitsLast, UnitsFallbackIndex));
}

void TfrmDockSetup::UpdateGlobalOptions()
{
    if (!GlobalVars)
        return;
    TGlobalOptions& options = GlobalVars->GlobalOptions;
    // Stored value = combo index + the range's first value.
    options.NetworkVerifyInterval = ui->cboVerifyConnection->currentIndex() + intervals::VerifyFirst;
    options.ListeningModeInterval = ui->cboListeningInterval->currentIndex() + intervals::ListeningFirst;
    options.ListeningModeUnits = ui->cboListenUnits->currentIndex() + intervals::UnitsFirst;
}

void TfrmDockSetup::SaveNewDefaults()
{
    const struct {
        const char* Name;
        int Value;
        const QString& FailedText;
    } values[] = {
        {"NetworkVerifyInterval", ui->cboVerifyConnection->currentIndex() + intervals::VerifyFirst, VerifyIntervalFailedText},
        {"ListeningModeInterval", ui->cboListeningInterval->currentIndex() + intervals::ListeningFirst,
         ListeningIntervalFailedText},
        {"ListeningModeUnits", ui->cboListenUnits->currentIndex() + intervals::UnitsFirst, ListeningUnitsFailedText},
    };
    // Each value is written as decimal text; a failed write shows its own message and the
    // remaining values are still tried.
    for (const auto& v : values)
        if (!WriteRegistryString(NorvaleRegKey, QLatin1String(v.Name), QString::number(v.Value)))
            Inform(v.FailedText);
}

// --- Status bar and mode buttons ---------------------------------------------

void TfrmDockSetup::UpdateStatusBar()
{
    int total = 0, live = 0, listening = 0, disabled = 0;
    // Without a connection every count shows 0, and a failed count also shows 0.
    if (FTable.ADOConnection1.Connected()) {
        QSqlDatabase& db = FTable.ADOConnection1.Database();
        live = DockDef::Count(db, DockModes::Live).value_or(0);
        listening = DockDef::Count(db, DockModes::Listening).value_or(0);
        disabled = DockDef::Count(db, DockModes::Disabled).value_or(0);
        total = DockDef::Count(db).value_or(0);
    }
    FStatusPanel0->setText(QStringLiteral("Docks: %1 (LIVE: %2 / LISTENING: %3 / DISABLED: %4)")
                               .arg(total)
                               .arg(live)
                               .arg(listening)
                               .arg(disabled));
}

QString TfrmDockSetup::StatusText() const { return FStatusPanel0->text(); }

void TfrmDockSetup::ModeButtonClick(const QString& Mode)
{
    UpdateAllRecords(Mode);
    UpdateStatusBar();
}

bool TfrmDockSetup::UpdateAllRecords(const QString& Mode)
{
    if (!platform::Dialogs().AskYesNo(AllModeQuestion.arg(Mode)))
        return false;
    ui->DBGrid1->viewport()->update();
    // A pending edit is cancelled, not posted, before the bulk change.
    Cancel();
    TBusyCursor hourglass;
    if (!FTable.OpenOrReport())
        return false;
    // Rows get the mode in select order up to the cap and DISABLED beyond it: with a cap of 4 and
    // 6 docks, rows 0-3 get the mode and rows 4-5 DISABLED; a mode with cap -1 goes to every row.
    const int cap = CapOf(Mode);
    QSqlDatabase& db = FTable.ADOConnection1.Database();
    const std::optional<std::vector<TDockDefRow>> rows = DockDef::SelectAll(db);
    if (!rows || rows->empty()) {
        Inform(NoDocksText);
        return false;
    }
    // The modes are written in one transaction; the message comes after it,
    // so the table is never held locked while the box is open.
    std::vector<std::pair<qint64, QString>> modes;
    bool capped = false;
    for (size_t i = 0; i < rows->size(); ++i) {
        const bool beyondCap = cap >= 0 && int(i) >= cap;
        capped = capped || beyondCap;
        modes.emplace_back((*rows)[i].RowId, beyondCap ? DockModes::Disabled : Mode);
    }
    const bool written = DockDef::SetModes(db, modes);
    if (!written)
        Inform(DockSetupUpdateFailedText);
    else if (capped)
        Inform(AllModeCapText.arg(Mode).arg(cap) + OtherComputerNote.arg(ProductName));
    // The grid is re-queried even after a failed write, so it shows the table as stored.
    RequeryGrid();
    return written;
}

// --- Posting -----------------------------------------------------------------

bool TfrmDockSetup::ADOQuery1BeforePost(TDockDefRow& Row)
{
    // The fixed dock type and the name-update flag are set on every posted row, before any check.
    Row.DockType = DockDefDockType;
    Row.UpdateDockName = 1;
    QSqlDatabase& db = FTable.ADOConnection1.Database();
    // Every check runs and shows its own message even after an earlier one fails, so one post
    // reports every problem.
    bool accepted = true;

    QString serial = Row.DockSerialNum;
    switch (CheckDockSerialText(serial)) {
    case TDockSerialCheck::NotNumeric:
        Inform(SerialNotNumericText);
        accepted = false;
        break;
    case TDockSerialCheck::OutOfRange:
        Inform(SerialOutOfRangeText);
        accepted = false;
        break;
    case TDockSerialCheck::Valid:
        // The serial text as left by the check replaces the entered one.
        Row.DockSerialNum = serial;
        // One row per dock: every lookup by serial number must find one row.
        if (const std::optional<bool> inUse = DockDef::SerialInUse(db, serial, Row.RowId); !inUse) {
            // A failed lookup, with no answer, refuses the post as well.
            Inform(DockSetupConnectionFailedText);
            accepted = false;
        } else if (*inUse) {
            Inform(SerialInUseText.arg(serial));
            accepted = false;
        }
        break;
    }

    // Blanks around the address are dropped before the check, and the trimmed text is what gets
    // stored.
    QString address = Row.IPAddress.trimmed();
    if (ValidateIPAddress(address)) {
        Row.IPAddress = address;
    } else {
        Inform(AddressFormatText);
        accepted = false;
    }

    const QString& mode = Row.NetworkConnection;
    if (!DockModeList().contains(mode)) {
        Inform(NoModeText);
        accepted = false;
    } else if (const int cap = CapOf(mode); cap >= 0) {
        // The row being posted counts once.
        const std::optional<int> others = DockDef::Count(db, mode, Row.RowId);
        if (!others) {
            Inform(DockSetupConnectionFailedText);
            accepted = false;
        } else if (*others + 1 > cap) {
            const QString& text = mode == DockModes::Live ? LiveCapText : ListeningCapText;
            Inform(text.arg(cap) + QStringLiteral("\r\n\r\n") + OtherComputerNote.arg(ProductName));
            accepted = false;
        }
    }
    ui->DBGrid1->viewport()->update();
    return accepted;
}

void TfrmDockSetup::ADOQuery1AfterPost()
{
    RequeryGrid();
    UpdateStatusBar();
}

void TfrmDockSetup::ADOQuery1AfterDelete()
{
    RequeryGrid();
    UpdateStatusBar();
}

void TfrmDockSetup::RequeryGrid()
{
    if (!FDataSet->Active())
        return;
    // Re-querying resets the model, which moves the grid's current index; under ChangeGrid that
    // move does not call MoveTo.
    ChangeGrid([this] { FDataSet->Requery(); });
    ui->DBGrid1->viewport()->update();
}

void TfrmDockSetup::ChangeGrid(const std::function<void()>& Change)
{
    // The view follows the data set here, not the other way round.
    FSyncingGrid = true;
    Change();
    FSyncingGrid = false;
    // The grid is then put on the data set's current row, and the buttons follow its state.
    ShowCurrentRow();
    UpdateNavigator();
}

// --- Navigator -----------------------------------------------------------------

bool TfrmDockSetup::MoveTo(int Row)
{
    if (!FDataSet->Active())
        return false;
    // Leaving a row in edit posts it first; a refused post keeps the user on that row and puts the
    // grid back on it.
    if (FDataSet->Editing()) {
        // Staying on the row in edit needs nothing.
        if (Row == FDataSet->RecNo())
            return true;
        // The target is remembered by RowId because the post re-queries and the rows may come back
        // in another order; its index is looked up again afterwards.
        const qint64 target =
            (Row >= 0 && Row < FDataSet->RecordCount()) ? FDataSet->Record(Row).RowId : -1;
        if (!Post()) {
            ShowCurrentRow();
            return false;
        }
        if (target >= 0)
            Row = FDataSet->IndexOfRowId(target);
    }
    // Out-of-range targets are clamped: Prior on row 0 asks for -1 and stays at 0, and Next on the
    // last row stays there; in an empty set SetRecNo refuses row 0.
    FDataSet->SetRecNo(std::clamp(Row, 0, std::max(0, FDataSet->RecordCount() - 1)));
    ShowCurrentRow();
    UpdateNavigator();
    return true;
}

bool TfrmDockSetup::First()
{
    // Posting before the target is computed makes Prior and Next step from the row's position
    // after the re-query that follows the post.
    if (FDataSet->Editing() && !Post())
        return false;
    return MoveTo(0);
}

bool TfrmDockSetup::Prior()
{
    if (FDataSet->Editing() && !Post())
        return false;
    return MoveTo(FDataSet->RecNo() - 1);
}

bool TfrmDockSetup::Next()
{
    if (FDataSet->Editing() && !Post())
        return false;
    return MoveTo(FDataSet->RecNo() + 1);
}

bool TfrmDockSetup::Last()
{
    if (FDataSet->Editing() && !Post())
        return false;
    return MoveTo(FDataSet->RecordCount() - 1);
}

bool TfrmDockSetup::Insert()
{
    // A pending edit is posted first; the new row then opens straight in the cell editor.
    if (!FDataSet->Active() || (FDataSet->Editing() && !Post()))
        return false;
    FDataSet->Insert();
    ShowCurrentRow();
    UpdateNavigator();
    StartGridEditor();
    return true;
}

bool TfrmDockSetup::Delete()
{
    if (!FDataSet->Active())
        return false;
    // Delete on an unsaved new row just drops it, without asking.
    if (FDataSet->State() == TDataSetState::dsInsert) {
        Cancel();
        return true;
    }
    if (FDataSet->RecNo() < 0 || !platform::Dialogs().AskYesNo(DeleteQuestion))
        return false;
    // A row in edit loses its changes before being deleted.
    Cancel();
    FDataSet->Delete();  // a row that cannot be deleted stays; the grid shows the table as it is
    ADOQuery1AfterDelete();
    return true;
}

bool TfrmDockSetup::Edit()
{
    if (!FDataSet->Edit())
        return false;
    UpdateNavigator();
    StartGridEditor();
    return true;
}

bool TfrmDockSetup::Post()
{
    // The open cell editor's text is written to the model first; otherwise the checks would miss
    // the last value typed.
    CommitGridEditor();
    if (!FDataSet->Editing())
        return false;
    // Fields() is the row in Rows itself, so the values set by the checks (serial, trimmed
    // address, dock type) are the ones written.
    if (!ADOQuery1BeforePost(FDataSet->Fields()))
        return false;  // the row stays in edit
    if (!FDataSet->Post()) {
        Inform(DockSetupUpdateFailedText);
        return false;
    }
    ADOQuery1AfterPost();
    return true;
}

void TfrmDockSetup::Cancel()
{
    if (FDataSet->Editing())
        ChangeGrid([this] { FDataSet->Cancel(); });
}

// --- Grid ------------------------------------------------------------------------

void TfrmDockSetup::CommitGridEditor()
{
    const QModelIndex index = ui->DBGrid1->currentIndex();
    // When a cell editor is open on the current cell, the delegate writes its value to the model.
    if (QWidget* editor = ui->DBGrid1->indexWidget(index))
        ui->DBGrid1->itemDelegateForIndex(index)->setModelData(editor, FDataSet, index);
}

void TfrmDockSetup::StartGridEditor()
{
    const int row = FDataSet->RecNo();
    if (row < 0)
        return;
    // The editor opens in the grid's current column, or in the first when there is none.
    const int column = std::max(0, ui->DBGrid1->currentIndex().column());
    const QModelIndex index = FDataSet->index(row, column);
    ui->DBGrid1->setCurrentIndex(index);
    ui->DBGrid1->edit(index);
}

void TfrmDockSetup::ShowCurrentRow()
{
    // FSyncingGrid keeps GridCurrentRowChanged from taking this move as a user's row change.
    FSyncingGrid = true;
    const int row = FDataSet->RecNo();
    if (row < 0) {
        ui->DBGrid1->selectionModel()->clear();
    } else {
        const int column = std::max(0, ui->DBGrid1->currentIndex().column());
        ui->DBGrid1->setCurrentIndex(FDataSet->index(row, column));
    }
    FSyncingGrid = false;
}

void TfrmDockSetup::GridCurrentRowChanged(int Row)
{
    // Moves made by the window itself, invalid rows and the current row are ignored; a user's move
    // to another row goes through MoveTo, which posts any pending edit.
    if (FSyncingGrid || Row < 0 || Row == FDataSet->RecNo())
        return;
    MoveTo(Row);
}

void TfrmDockSetup::UpdateNavigator()
{
    const bool active = FDataSet->Active();
    const bool editing = FDataSet->Editing();
    const int row = FDataSet->RecNo();
    const int count = FDataSet->RecordCount();
    ui->nbFirst->setEnabled(active && row > 0);
    ui->nbPrior->setEnabled(active && row > 0);
    // Next and Last need a row after the current one, as First and Prior need one before it.
    ui->nbNext->setEnabled(active && row >= 0 && row < count - 1);
    ui->nbLast->setEnabled(active && row >= 0 && row < count - 1);
    ui->nbInsert->setEnabled(active);
    ui->nbDelete->setEnabled(active && count > 0);
    ui->nbEdit->setEnabled(active && !editing && count > 0);
    ui->nbPost->setEnabled(editing);
    ui->nbCancel->setEnabled(editing);
}
