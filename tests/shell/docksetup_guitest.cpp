// The dock setup window on the offscreen platform: rows typed into the grid
// and their checks, the caps of the LIVE and LISTENING modes, the mode
// buttons, the navigator, the status bar and the interval settings.

#include "DockSetupFixture.h"

#include "platform/Registry.h"
#include "platform/Wait.h"
#include "shell/GlobalOptions.h"

#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>

using testing_support::Recorder;

namespace {

// Texts are compared word for word with what the window records, spelling and spacing included, so
// changing a single character fails the tests.
const QString NumericText = "Serial Number must be Numeric!";
const QString RangeText = "Serial Number must a number between 1 and 99,999!";
const QString AddressText =
    "IP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!";
const QString ModeText = "A Network Connection mode must be selected!";
// Names serial 00007, the row that the duplicate case stores beforehand.
const QString DuplicateText = "Serial Number 00007 is already defined for another dock!  Each dock can be listed only once.";
// Appended after two line breaks to the cap texts, and directly after the last sentence, with no
// break, to the all-mode texts.
const QString Note =
    "Note: If you want this dock(s) to operate in this mode, you can install Quilant Norvale on another computer "
    "and set it up there.";
const QString LiveCapText =
    "The maximum number of LIVE mode docks has been exceeded(50).  Please select a different mode.\r\n\r\n" + Note;
const QString ListeningCapText =
    "The maximum number of LISTENING mode docks has been exceed(200).  Please select a different mode.\r\n\r\n" + Note;
const QString CloseText = "Any changes made to the Dock Setup will not be reflected until the software is restarted!";

// Pads with zeros to five digits: 7 gives "00007" and 300 gives "00300"; longer numbers are not
// cut.
QString Serial(int N) { return QStringLiteral("%1").arg(N, 5, 10, QLatin1Char('0')); }

// One typed row: the texts it must record, in order, and, when it is stored, the serial and
// address as the table keeps them. A nullptr serial means the row must be refused.
struct RowCase {
    const char* Name;
    const char* Serial;
    const char* Address;
    const char* Mode;
    QStringList Messages;     // shown in this order; none: the row is stored
    const char* StoredSerial;
    const char* StoredAddress;
};

TEST_F(DockSetupTest, RowsAreCheckedOnEveryPost)
{
    const RowCase cases[] = {
        {"serial 0", "0", "10.0.0.1", "LIVE", {RangeText}, nullptr, nullptr},
        {"serial 100000", "100000", "10.0.0.1", "LIVE", {RangeText}, nullptr, nullptr},
        {"serial abc", "abc", "10.0.0.1", "LIVE", {NumericText}, nullptr, nullptr},
        {"serial 42", "42", "10.0.0.1", "LIVE", {}, "00042", "10.0.0.1"},
        {"leading zeros of an address", "43", "192.168.001.005", "LISTENING", {}, "00043", "192.168.1.5"},
        {"address 256.1.1.1", "44", "256.1.1.1", "LIVE", {AddressText}, nullptr, nullptr},
        {"address 1.2.3", "44", "1.2.3", "LIVE", {AddressText}, nullptr, nullptr},
        {"no address", "44", "", "LIVE", {AddressText}, nullptr, nullptr},
        {"no mode", "44", "10.0.0.4", "", {ModeText}, nullptr, nullptr},
        {"a mode not on the list", "44", "10.0.0.4", "live", {ModeText}, nullptr, nullptr},
        {"a serial already listed", "7", "10.0.0.4", "DISABLED", {DuplicateText}, nullptr, nullptr},
        {"every check runs", "abc", "1.2.3", "", {NumericText, AddressText, ModeText}, nullptr, nullptr},
    };
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // Stored beforehand, so the duplicate case collides with serial 00007.
    AddDock("00007", "10.0.0.7", "DISABLED");
    ShowWindow();
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared per case, so each case compares only its own texts.
        Recorder().Clear();
        const int rowsBefore = RowCount();

        // Returns whether the post succeeded. The recorded texts list every failed check, in the
        // order serial, address, mode.
        const bool posted = PostNewRow(c.Serial, c.Address, c.Mode, "bay");

        EXPECT_EQ(Recorder().Messages(), c.Messages);
        EXPECT_EQ(posted, c.StoredSerial != nullptr);
        if (c.StoredSerial) {
            EXPECT_EQ(Grid().State(), TDataSetState::dsBrowse);
            EXPECT_EQ(RowCount(), rowsBefore + 1);
            EXPECT_EQ(Column(c.StoredSerial, "IP Address").toString(), c.StoredAddress);
            EXPECT_EQ(Column(c.StoredSerial, "Network Connection").toString(), c.Mode);
            EXPECT_EQ(Column(c.StoredSerial, "Alias").toString(), "bay");
            // Each new row is expected to get DockType 9 and UpdateDockName 1.
            EXPECT_EQ(Column(c.StoredSerial, "DockType").toInt(), 9);
            EXPECT_EQ(Column(c.StoredSerial, "UpdateDockName").toInt(), 1);
            // The current row after the post must be the one just stored, not simply the last row
            // of the grid.
            EXPECT_EQ(Grid().Record(Grid().RecNo()).DockSerialNum, c.StoredSerial);  // the grid shows the new row
        } else {
            // Refused: nothing stored, the row stays in edit with what was typed.
            EXPECT_EQ(Grid().State(), TDataSetState::dsInsert);
            EXPECT_EQ(RowCount(), rowsBefore);
            // Drops the refused insert, so the next case starts in browse.
            Window->Cancel();
            EXPECT_EQ(Grid().State(), TDataSetState::dsBrowse);
        }
    }
    // After all cases the grid and the table hold the same number of rows, so refused rows left
    // nothing behind in the grid.
    EXPECT_EQ(Grid().RecordCount(), RowCount());
}

TEST_F(DockSetupTest, ARefusedRowKeepsWhatWasTypedAndPostsOnceMended)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00001", "10.0.0.1", "LIVE", "old", 0);
    ShowWindow();
    ASSERT_TRUE(Window->Edit());
    // Changes the existing row's serial from 00001 to 9, and gives the address a fourth part of
    // 300.
    SetField(TDockDefDataSet::colSerial, "9");
    SetField(TDockDefDataSet::colAddress, "10.0.0.300");
    EXPECT_FALSE(Window->Post());
    EXPECT_EQ(Recorder().Messages(), QStringList{AddressText});
    EXPECT_EQ(Grid().State(), TDataSetState::dsEdit);
    EXPECT_EQ(Grid().Fields().DockSerialNum, "00009");  // a valid serial is stored back at once
    // The refused post leaves the table's row untouched under its old serial.
    EXPECT_EQ(Column("00001", "IP Address").toString(), "10.0.0.1");

    SetField(TDockDefDataSet::colAddress, "010.000.000.030");
    EXPECT_TRUE(Window->Post());
    EXPECT_EQ(Column("00009", "IP Address").toString(), "10.0.0.30");
    EXPECT_EQ(Column("00009", "UpdateDockName").toInt(), 1);
    // The row is stored under its new serial and keeps its alias; the count of 1 shows no second
    // row was added.
    EXPECT_EQ(Column("00009", "Alias").toString(), "old");
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(DockSetupTest, TheLiveAndListeningCaps)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // Fills both caps exactly: 50 LIVE rows, 200 LISTENING rows (serials 101 to 300), and one
    // DISABLED row to change later.
    for (int i = 1; i <= 50; ++i)
        AddDock(Serial(i), QStringLiteral("10.0.0.%1").arg(i), "LIVE");
    for (int i = 101; i <= 300; ++i)
        AddDock(Serial(i), QStringLiteral("10.0.1.%1").arg(i - 100), "LISTENING");
    AddDock("00500", "10.0.2.1", "DISABLED");
    ShowWindow();

    // Editing a LIVE row among 50 posts normally.
    GoTo("00025");
    // An edit that keeps the count of LIVE rows at 50 is not counted as a 51st.
    ASSERT_TRUE(Window->Edit());
    SetField(TDockDefDataSet::colAlias, "Bay 25");
    EXPECT_TRUE(Window->Post());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Column("00025", "Alias").toString(), "Bay 25");

    // A 51st LIVE row, new or changed, is refused.
    EXPECT_FALSE(PostNewRow("51", "10.0.0.51", "LIVE"));
    EXPECT_EQ(Recorder().Messages(), QStringList{LiveCapText});
    Window->Cancel();
    Recorder().Clear();
    // Changing the DISABLED row to LIVE counts the same as adding a LIVE row.
    GoTo("00500");
    ASSERT_TRUE(Window->Edit());
    SetField(TDockDefDataSet::colMode, "LIVE");
    EXPECT_FALSE(Window->Post());
    EXPECT_EQ(Recorder().Messages(), QStringList{LiveCapText});
    Recorder().Clear();

    // A 201st LISTENING row is refused; a LISTENING row edited among 200 is not.
    SetField(TDockDefDataSet::colMode, "LISTENING");
    EXPECT_FALSE(Window->Post());
    EXPECT_EQ(Recorder().Messages(), QStringList{ListeningCapText});
    Window->Cancel();
    Recorder().Clear();
    // 00300 is already LISTENING, so editing its address keeps the count at 200 and the post goes
    // through.
    GoTo("00300");
    ASSERT_TRUE(Window->Edit());
    SetField(TDockDefDataSet::colAddress, "10.0.9.9");
    EXPECT_TRUE(Window->Post());
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    // The table confirms that none of the refused posts got through.
    EXPECT_EQ(File->Scalar("SELECT COUNT(*) FROM DockDef WHERE \"Network Connection\" = 'LIVE'").toInt(), 50);
    EXPECT_EQ(File->Scalar("SELECT COUNT(*) FROM DockDef WHERE \"Network Connection\" = 'LISTENING'").toInt(), 200);
    // The status line counts all rows and each mode: 50 + 200 + 1 = 251.
    EXPECT_EQ(Window->StatusText(), "Docks: 251 (LIVE: 50 / LISTENING: 200 / DISABLED: 1)");
}

// --- All Live / Listening / Disabled ---------------------------------------------

class DockSetupAllModes : public DockSetupTest {
protected:
    // Count rows in serial order 1..Count, added out of order, all DISABLED.
    void AddRows(int Count)
    {
        ASSERT_NO_FATAL_FAILURE(CreateTable());
        // Every second serial from Count downward is added first, then the rest, so insertion
        // order differs from serial order. The caps must still follow serial order.
        for (int i = Count; i >= 1; i -= 2)
            AddDock(Serial(i), QStringLiteral("10.0.0.%1").arg(i), "DISABLED");
        for (int i = Count - 1; i >= 1; i -= 2)
            AddDock(Serial(i), QStringLiteral("10.0.0.%1").arg(i), "DISABLED");
    }
    QStringList Modes()
    {
        QStringList modes;
        // Read in serial order, so index i holds serial i + 1.
        for (const QVariantList& r : File->Rows("SELECT \"Network Connection\" FROM DockDef ORDER BY DockSerialNum"))
            modes << r.value(0).toString();
        return modes;
    }
    void ClickAllLive(bool Answer)
    {
        // The answer is queued before the click, because the question is asked while the click is
        // handled.
        Recorder().QueueYesNo(Answer);
        Child<QPushButton>("cbAllLive")->click();
    }
};

TEST_F(DockSetupAllModes, SixtyRowsLeaveTheLastTenDisabledWithOneMessage)
{
    // With 60 rows, the first 50 by serial, 00001 to 00050, become LIVE and 00051 to 00060
    // DISABLED, with one text explaining the cap.
    ASSERT_NO_FATAL_FAILURE(AddRows(60));
    ShowWindow();
    ClickAllLive(true);

    EXPECT_EQ(Recorder().Questions(), QStringList{"Are you sure you want to change all Network Connection to LIVE?"});
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The maximum number of docks that can run in LIVE Mode is 50.  Only the first 50 docks have "
                          "been changed.  The rest will be changed to DISABLED." +
                          Note});
    QStringList expected;
    for (int i = 0; i < 60; ++i)
        expected << (i < 50 ? "LIVE" : "DISABLED");
    EXPECT_EQ(Modes(), expected);
    EXPECT_EQ(Window->StatusText(), "Docks: 60 (LIVE: 50 / LISTENING: 0 / DISABLED: 10)");
    // Records 49 and 50 are the boundary: the 50th and 51st docks in serial order.
    ASSERT_EQ(Grid().RecordCount(), 60);
    EXPECT_EQ(Grid().Record(49).NetworkConnection, "LIVE");
    EXPECT_EQ(Grid().Record(50).NetworkConnection, "DISABLED");
}

TEST_F(DockSetupAllModes, FiftyRowsAllGoLiveWithoutAMessage)
{
    ASSERT_NO_FATAL_FAILURE(AddRows(50));
    ShowWindow();
    ClickAllLive(true);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    // At exactly the cap no text is shown.
    EXPECT_EQ(Modes(), QStringList(50, "LIVE"));
    EXPECT_EQ(Window->StatusText(), "Docks: 50 (LIVE: 50 / LISTENING: 0 / DISABLED: 0)");
}

TEST_F(DockSetupAllModes, NoChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(AddRows(60));
    ShowWindow();
    // Answering No asks once and leaves every row DISABLED.
    ClickAllLive(false);
    EXPECT_EQ(Recorder().Questions().size(), 1);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Modes(), QStringList(60, "DISABLED"));
}

TEST_F(DockSetupAllModes, ListeningCapAndDisabledWithoutCap)
{
    // Of 210 rows, 200 become LISTENING and 10 DISABLED; All Disabled then sets all 210 with no
    // cap and no text.
    ASSERT_NO_FATAL_FAILURE(AddRows(210));
    ShowWindow();
    Recorder().QueueYesNo(true);
    Child<QPushButton>("cbAllListening")->click();
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The maximum number of docks that can run in LISTENING Mode is 200.  Only the first 200 "
                          "docks have been changed.  The rest will be changed to DISABLED." +
                          Note});
    EXPECT_EQ(Modes().count("LISTENING"), 200);
    EXPECT_EQ(Modes().mid(200), QStringList(10, "DISABLED"));

    Recorder().Clear();
    Recorder().QueueYesNo(true);
    Child<QPushButton>("cbAllDisabled")->click();
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Modes(), QStringList(210, "DISABLED"));
    EXPECT_EQ(Window->StatusText(), "Docks: 210 (LIVE: 0 / LISTENING: 0 / DISABLED: 210)");
}

TEST_F(DockSetupAllModes, AnEmptyTableHasNothingToEdit)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    ShowWindow();
    // The comma operator queues the answer first and then calls UpdateAllRecords, which returns
    // false for an empty table.
    EXPECT_FALSE((Recorder().QueueYesNo(true), Window->UpdateAllRecords("LIVE")));
    EXPECT_EQ(Recorder().Messages(), QStringList{"No Docks defined to edit!"});
}

// --- Navigator and grid ------------------------------------------------------------

TEST_F(DockSetupTest, NavigatorButtonsAndTheirHints)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00001", "10.0.0.1", "LIVE", "a");
    AddDock("00002", "10.0.0.2", "DISABLED", "b");
    ShowWindow();
    // Object names of the navigator buttons, paired with their expected tool tips.
    const std::pair<const char*, const char*> buttons[] = {
        {"nbFirst", "First Record"}, {"nbPrior", "Previous Record"}, {"nbNext", "Next Record"},
        {"nbLast", "Last Record"},   {"nbInsert", "Insert Record"},  {"nbDelete", "Delete Record"},
        {"nbEdit", "Edit Record"},   {"nbPost", "Update Record"},    {"nbCancel", "Cancel Edit"},
    };
    for (const auto& [name, hint] : buttons)
        EXPECT_EQ(Child<QToolButton>(name)->toolTip(), hint) << name;
    EXPECT_EQ(Window->windowTitle(), "Network/Alias Dock Setup");
    auto* grid = Child<QTableView>("DBGrid1");
    // Four columns are shown, although the table also keeps DockType and UpdateDockName.
    ASSERT_EQ(grid->model()->columnCount(), 4);
    QStringList titles;
    for (int c = 0; c < 4; ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Serial Number", "IP Address", "Network Connection", "Alias"}));

    // Browse: read-only, post and cancel off.
    EXPECT_EQ(Grid().RecNo(), 0);
    EXPECT_FALSE(Grid().flags(Grid().index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(Child<QToolButton>("nbPost")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>("nbFirst")->isEnabled());
    Child<QToolButton>("nbNext")->click();
    EXPECT_EQ(Grid().RecNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    Child<QToolButton>("nbFirst")->click();
    EXPECT_EQ(Grid().RecNo(), 0);

    // Edit: only the current row can be changed; Cancel restores it.
    Child<QToolButton>("nbEdit")->click();
    EXPECT_EQ(Grid().State(), TDataSetState::dsEdit);
    EXPECT_TRUE(Grid().flags(Grid().index(0, 3)) & Qt::ItemIsEditable);
    // In edit, only the current row's cells become editable.
    EXPECT_FALSE(Grid().flags(Grid().index(1, 3)) & Qt::ItemIsEditable);
    EXPECT_TRUE(Child<QToolButton>("nbPost")->isEnabled());
    SetField(TDockDefDataSet::colAlias, "changed");
    Child<QToolButton>("nbCancel")->click();
    EXPECT_EQ(Grid().State(), TDataSetState::dsBrowse);
    // Cancel brings back the alias "a" read from the table.
    EXPECT_EQ(Grid().Record(0).Alias, "a");

    // Moving to another row posts the row in edit.
    Child<QToolButton>("nbEdit")->click();
    SetField(TDockDefDataSet::colAlias, "moved on");
    // Moving the current index to another row posts the edit first and then moves, so the table
    // already holds the new alias.
    grid->setCurrentIndex(Grid().index(1, 0));
    EXPECT_EQ(Grid().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Grid().RecNo(), 1);
    EXPECT_EQ(Column("00001", "Alias").toString(), "moved on");

    // A refused post keeps the row in edit and the grid on it.
    Child<QToolButton>("nbEdit")->click();
    // Blanking the mode makes the post fail, so the move is refused: the grid stays on row 1,
    // still in edit, and the mode text is recorded.
    SetField(TDockDefDataSet::colMode, "");
    grid->setCurrentIndex(Grid().index(0, 0));
    EXPECT_EQ(Recorder().Messages(), QStringList{ModeText});
    EXPECT_EQ(Grid().State(), TDataSetState::dsEdit);
    EXPECT_EQ(Grid().RecNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    Child<QToolButton>("nbCancel")->click();
    // After Cancel the table still holds DISABLED, because the refused edit was never written.
    EXPECT_EQ(Column("00002", "Network Connection").toString(), "DISABLED");
}

TEST_F(DockSetupTest, ValuesTypedIntoTheGridEditorsArePosted)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    ShowWindow();
    auto* grid = Child<QTableView>("DBGrid1");
    Child<QToolButton>("nbInsert")->click();
    ASSERT_EQ(Grid().State(), TDataSetState::dsInsert);
    // Columns in order are serial, address, mode and alias; the mode column's editor is a combo
    // box with three choices.
    const std::pair<int, QString> typed[] = {{0, "12"}, {1, "10.0.0.012"}, {2, "LISTENING"}, {3, "Bay 12"}};
    for (const auto& [column, text] : typed) {
        const QModelIndex index = Grid().index(Grid().RecNo(), column);
        grid->setCurrentIndex(index);
        if (!grid->indexWidget(index))
            grid->edit(index);  // the first column's editor opens with the new row
        QWidget* editor = grid->indexWidget(index);
        ASSERT_NE(editor, nullptr) << column;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            EXPECT_EQ(combo->count(), 3);
            combo->setCurrentText(text);
        } else {
            // Text editors are filled through their "text" property, so any editor with such a
            // property is handled here.
            editor->setProperty("text", text);
        }
        // Only columns 0 to 2 are committed by hand.
        if (column < 3)
            grid->itemDelegateForIndex(index)->setModelData(editor, &Grid(), index);
    }
    // The last editor is still open: posting takes its text.
    Child<QToolButton>("nbPost")->click();
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
    EXPECT_EQ(Column("00012", "IP Address").toString(), "10.0.0.12");
    EXPECT_EQ(Column("00012", "Network Connection").toString(), "LISTENING");
    EXPECT_EQ(Column("00012", "Alias").toString(), "Bay 12");
}

TEST_F(DockSetupTest, DeleteAsksFirstAndInsertIsDroppedByDelete)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00001", "10.0.0.1", "LIVE");
    AddDock("00002", "10.0.0.2", "LIVE");
    ShowWindow();
    // Answering No keeps both rows. The Yes that follows removes the current row, 00001, the first
    // in the grid.
    Recorder().QueueYesNo(false);
    EXPECT_FALSE(Window->Delete());
    EXPECT_EQ(RowCount(), 2);
    Recorder().QueueYesNo(true);
    EXPECT_TRUE(Window->Delete());
    EXPECT_EQ(Recorder().Questions(), QStringList({"Delete record?", "Delete record?"}));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_FALSE(Column("00001", "DockSerialNum").isValid());
    EXPECT_TRUE(Column("00002", "DockSerialNum").isValid());
    EXPECT_EQ(Grid().RecordCount(), 1);
    EXPECT_EQ(Window->StatusText(), "Docks: 1 (LIVE: 1 / LISTENING: 0 / DISABLED: 0)");

    // A newly inserted, unposted row is dropped by Delete without a question: the question count
    // stays 2 and the table still holds one row.
    ASSERT_TRUE(Window->Insert());
    EXPECT_EQ(Grid().RecordCount(), 2);
    EXPECT_TRUE(Window->Delete());
    EXPECT_EQ(Grid().RecordCount(), 1);
    EXPECT_EQ(Recorder().Questions().size(), 2);
    EXPECT_EQ(RowCount(), 1);
}

// --- Showing, closing and the intervals ------------------------------------------

TEST_F(DockSetupTest, IntervalsAreShownAndWrittenBackOnClose)
{
    // Each case sets the three global options, shows a new window, checks the shown texts, may
    // choose new ones, and closes; the options and the registry must then hold Written. Units 1, 2
    // and 3 show as Minute(s), Hour(s) and Day(s).
    const struct {
        const char* Name;
        std::array<int, 3> Stored;          // verification, listening interval, units
        std::array<const char*, 3> Shown;
        std::array<const char*, 3> Chosen;  // nullptr: left as shown
        std::array<int, 3> Written;
    } cases[] = {
        {"out of range", {4, 61, 4}, {"16", "12", "Hour(s)"}, {nullptr, nullptr, nullptr}, {16, 12, 2}},
        {"never set", {0, 0, 0}, {"16", "12", "Hour(s)"}, {nullptr, nullptr, nullptr}, {16, 12, 2}},
        {"in range, changed", {60, 1, 3}, {"60", "1", "Day(s)"}, {"5", "45", "Minute(s)"}, {5, 45, 1}},
    };
    const char* combos[] = {"cboVerifyConnection", "cboListeningInterval", "cboListenUnits"};
    const char* values[] = {"NetworkVerifyInterval", "ListeningModeInterval", "ListeningModeUnits"};
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    TGlobalOptions& o = GlobalVars->GlobalOptions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder().Clear();
        // Destroys the previous window, so each case shows one built anew from the options just
        // set.
        Window.reset();
        o.NetworkVerifyInterval = c.Stored[0];
        o.ListeningModeInterval = c.Stored[1];
        o.ListeningModeUnits = c.Stored[2];
        ShowWindow();
        // The verification combo offers 56 choices and the interval combo 60.
        EXPECT_EQ(Child<QComboBox>("cboVerifyConnection")->count(), 56);
        EXPECT_EQ(Child<QComboBox>("cboListeningInterval")->count(), 60);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ComboText(combos[i]), c.Shown[i]);
            if (c.Chosen[i])
                Child<QComboBox>(combos[i])->setCurrentText(c.Chosen[i]);
        }

        // Closing records the restart text once and writes the three options back; the cases show
        // that values out of range or 0 are written back as the defaults 16, 12 and 2.
        Window->close();

        EXPECT_EQ(Recorder().Messages(), QStringList{CloseText});
        const std::array<int, 3> options{o.NetworkVerifyInterval, o.ListeningModeInterval, o.ListeningModeUnits};
        EXPECT_EQ(options, c.Written);
        platform::Registry registry(Registry.Path());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(registry.Read(NorvaleRegKey, values[i]), QString::number(c.Written[i])) << values[i];
        EXPECT_EQ(Grid().State(), TDataSetState::dsInactive);
    }
}

TEST_F(DockSetupTest, ARegistryThatCannotBeWrittenGivesEachText)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // The registry file would have to lie inside a plain file.
    QFile blocker(Dir.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Points the registry file below the plain file, so each of the three writes on close fails
    // and adds its own text after the restart text.
    qputenv("DOCKHOST_REGISTRY", (blocker.fileName() + "/registry.ini").toLocal8Bit());
    ShowWindow();
    Window->close();
    EXPECT_EQ(Recorder().Messages(),
              QStringList({CloseText,
                           "Could not update Registry with updated \"Network Inactive Verification Interval\" value!",
                           "Could not update Registry with updated \"Network Listening Mode Interval\" value!",
                           "Could not update Registry with updated \"Network Listening Mode Untis\" value!"}));
    EXPECT_EQ(GlobalVars->GlobalOptions.ListeningModeUnits, 1);  // the options still take the values
}

TEST_F(DockSetupTest, AMissingFileShowsAnEmptyWindowAfterTheMessage)
{
    // No table was created, so the window reports the failed connection, shows no rows and
    // disables Insert.
    ShowWindow();
    EXPECT_EQ(Recorder().Messages(), QStringList{"Dock Setup Database Connection Failed"});
    EXPECT_EQ(Grid().RecordCount(), 0);
    EXPECT_FALSE(Child<QToolButton>("nbInsert")->isEnabled());
    EXPECT_EQ(Window->StatusText(), "Docks: 0 (LIVE: 0 / LISTENING: 0 / DISABLED: 0)");
    Window->close();
    // Opening and closing the window creates neither the file nor its folder.
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Path).absolutePath()));
}

TEST_F(DockSetupTest, ClosingAndShowingAgainReadsTheTableAgain)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00001", "10.0.0.1", "LIVE");
    ShowWindow();
    EXPECT_EQ(Window->StatusText(), "Docks: 1 (LIVE: 1 / LISTENING: 0 / DISABLED: 0)");
    Window->close();
    // Closing disconnects the table, so the row added afterwards appears only because showing the
    // window again reads the table anew.
    EXPECT_FALSE(Window->Table().ADOConnection1.Connected());
    AddDock("00002", "10.0.0.2", "LISTENING");
    ShowWindow();
    EXPECT_EQ(Grid().RecordCount(), 2);
    EXPECT_EQ(Window->StatusText(), "Docks: 2 (LIVE: 1 / LISTENING: 1 / DISABLED: 0)");
    // The global frmDockSetup is expected to point at the window this fixture owns.
    EXPECT_EQ(frmDockSetup, Window.get());
}

}  // namespace

namespace {

// With DOCKHOST_SCREENSHOT_DIR set the window is also saved as a picture
// there (run under a real display server to see the layout).
TEST_F(DockSetupTest, ShowsRowsInEveryMode)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00012", "192.168.10.21", "LIVE", "Bay 1 - Calibration Room");
    AddDock("00015", "192.168.10.22", "LIVE", "Bay 2 - Calibration Room");
    AddDock("00031", "192.168.20.5", "LISTENING", "Truck 7");
    AddDock("00047", "192.168.20.6", "LISTENING", "Truck 9");
    // The all-zero address is shown exactly as stored, leading zeros included.
    AddDock("00102", "000.000.000.000", "DISABLED", "Spare (USB)");
    ShowWindow();
    Window->resize(720, 420);

    auto* grid = Child<QTableView>("DBGrid1");
    // Rows 0, 2 and 4 in serial order are checked, one per mode.
    const QStringList expected[] = {
        {"00012", "192.168.10.21", "LIVE", "Bay 1 - Calibration Room"},
        {"00031", "192.168.20.5", "LISTENING", "Truck 7"},
        {"00102", "000.000.000.000", "DISABLED", "Spare (USB)"},
    };
    const int rows[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        QStringList shown;
        for (int c = 0; c < 4; ++c)
            shown << grid->model()->index(rows[i], c).data().toString();
        EXPECT_EQ(shown, expected[i]);
    }
    EXPECT_EQ(Window->StatusText(), "Docks: 5 (LIVE: 2 / LISTENING: 2 / DISABLED: 1)");

    const QString dir = qEnvironmentVariable("DOCKHOST_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // Pumps events for 200 ms so the resize is laid out before the window is grabbed.
        platform::PumpFor(200);
        EXPECT_TRUE(Window->grab().save(dir + "/dock-setup.png"));
    }
}

}  // namespace
