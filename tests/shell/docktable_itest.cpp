// The dock table on real SQLite files: the start-up steps (upgrade, LIVE and
// LISTENING addresses), the dock frame's lookups and updates, the dock setup
// window's lookups, and a missing file.

#include "DockTableFixture.h"

#include "platform/Delays.h"

#include <QDir>
#include <QSqlQuery>

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Collects every text handed to a status callback, in order; tests compare Texts with the expected
// messages, and an empty list means no status was reported.
struct StatusLog {
    QStringList Texts;
    // The returned lambda holds a pointer to this log, so the log must outlive every use of the
    // callback it gave out.
    TDockTableStatus Callback()
    {
        return [this](const QString& Text) { Texts << Text; };
    }
};

// --- Upgrade -------------------------------------------------------------------

class DockTableUpgrade : public DockTableTest {
protected:
    // Fills the version 1 columns only, because a table made by CreateTable(1) has no
    // UpdateDockName column yet; the serial is bound as a parameter, and a failed insert prints
    // the file's error text.
    void AddVersion1Dock(const QString& Serial)
    {
        ASSERT_TRUE(File->Exec(QStringLiteral("INSERT INTO DockDef (DockSerialNum, \"IP Address\", \"Network Connection\", "
                                              "Alias, DockType) VALUES (?, '127.0.0.2', 'LIVE', 'bay', 9)"),
                               {Serial}))
            << File->Error().toStdString();
    }
    // Looks for the column by name in SQLite's table_info rows, where index 1 holds each column's
    // name; used to tell whether an upgrade added the column or was rolled back.
    bool HasUpdateDockName()
    {
        for (const QVariantList& column : File->Rows(QStringLiteral("PRAGMA table_info(DockDef)")))
            if (column.value(1).toString() == QLatin1String("UpdateDockName"))
                return true;
        return false;
    }
    // Reads the single db_version row; with no row the empty result converts to 0.
    int Version() { return File->Scalar(QStringLiteral("SELECT db_version FROM db_version")).toInt(); }
    QString Information() { return File->Scalar(QStringLiteral("SELECT information FROM db_version")).toString(); }
    // Ordered by serial so the rows come back in the order the tests added them.
    std::vector<QVariantList> UpdateNames()
    {
        return File->Rows(QStringLiteral("SELECT UpdateDockName FROM DockDef ORDER BY DockSerialNum"));
    }
    // Each TEST_F gets a fresh fixture, so this log starts empty in every test.
    StatusLog Status;
};

// Three existing rows must each get 0, not NULL, and the information text must gain exactly one
// line, with the version row updated in place rather than a second row added.
TEST_F(DockTableUpgrade, Version1GetsTheColumnWithZeroInEveryRowAndADatedLine)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable(1));
    AddVersion1Dock("00001");
    AddVersion1Dock("00002");
    AddVersion1Dock("00003");
    const QString before = Information();

    EXPECT_TRUE(UpdateDockDatabase(Status.Callback()));

    EXPECT_TRUE(Status.Texts.isEmpty());
    EXPECT_EQ(Version(), 2);
    ASSERT_TRUE(HasUpdateDockName());
    const std::vector<QVariantList> names = UpdateNames();
    ASSERT_EQ(names.size(), 3u);
    for (const QVariantList& n : names) {
        EXPECT_FALSE(n.value(0).isNull());
        EXPECT_EQ(n.value(0).toInt(), 0);
    }
    const QString after = Information();
    // The old text must stay as it was, followed by CRLF; skipping before.size() + 2 characters
    // leaves only the new line, e.g. before "ab" and after "ab\r\nX" give "X".
    ASSERT_TRUE(after.startsWith(before + QStringLiteral("\r\n"))) << after.toStdString();
    const QString line = after.mid(before.size() + 2);
    EXPECT_TRUE(line.endsWith(QStringLiteral(": Updated database to version 2"))) << line.toStdString();
    // Only the year's last two digits are required, so the check holds whatever date layout
    // precedes the colon.
    EXPECT_TRUE(line.contains(QString::number(QDate::currentDate().year() % 100))) << line.toStdString();
    EXPECT_EQ(File->Scalar(QStringLiteral("SELECT COUNT(*) FROM db_version")).toInt(), 1);
}

// A table already at version 2 must come through untouched: no text is added and a stored
// UpdateDockName of 1 is not reset to 0.
TEST_F(DockTableUpgrade, Version2IsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable(2));
    AddDock("00001", "127.0.0.2", "LIVE", "bay", 1);
    const QString before = Information();

    EXPECT_TRUE(UpdateDockDatabase(Status.Callback()));

    EXPECT_TRUE(Status.Texts.isEmpty());
    EXPECT_EQ(Version(), 2);
    EXPECT_EQ(Information(), before);
    EXPECT_EQ(UpdateNames().at(0).value(0).toInt(), 1);
}

// The column already exists, one row holds NULL and one holds 1; the upgrade must not fail on the
// existing column and must leave 0 in both rows.
TEST_F(DockTableUpgrade, AnInterruptedUpgradeCompletes)
{
    // An upgrade of an older program stopped after adding the column.
    ASSERT_NO_FATAL_FAILURE(CreateTable(1));
    AddVersion1Dock("00001");
    AddVersion1Dock("00002");
    ASSERT_TRUE(File->Exec(QStringLiteral("ALTER TABLE DockDef ADD COLUMN UpdateDockName integer DEFAULT 0")));
    ASSERT_TRUE(File->Exec(QStringLiteral("UPDATE DockDef SET UpdateDockName = NULL WHERE DockSerialNum = '00001'")));
    ASSERT_TRUE(File->Exec(QStringLiteral("UPDATE DockDef SET UpdateDockName = 1 WHERE DockSerialNum = '00002'")));

    EXPECT_TRUE(UpdateDockDatabase(Status.Callback()));

    EXPECT_TRUE(Status.Texts.isEmpty());
    EXPECT_EQ(Version(), 2);
    for (const QVariantList& n : UpdateNames())
        EXPECT_EQ(n.value(0), QVariant(0));
}

// The trigger aborts any UPDATE of db_version, the upgrade's last write; version, column and text
// all staying as before shows that the column's addition is undone with it.
TEST_F(DockTableUpgrade, AFailedUpgradeChangesNothingAndRunsAgainNextTime)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable(1));
    AddVersion1Dock("00001");
    const QString before = Information();
    // The last write of the upgrade fails.
    ASSERT_TRUE(File->Exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON db_version BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    EXPECT_FALSE(UpdateDockDatabase(Status.Callback()));
    EXPECT_EQ(Status.Texts, QStringList{"Dock Setup Database Update Failed."});
    EXPECT_EQ(Version(), 1);
    EXPECT_FALSE(HasUpdateDockName());
    EXPECT_EQ(Information(), before);

    // With the trigger gone, the same call succeeds, so a failed run leaves nothing behind that
    // blocks the next one.
    ASSERT_TRUE(File->Exec(QStringLiteral("DROP TRIGGER refuse")));
    EXPECT_TRUE(UpdateDockDatabase(Status.Callback()));
    EXPECT_EQ(Version(), 2);
    EXPECT_TRUE(HasUpdateDockName());
}

// A missing version row gives false with no status text, unlike a failed write, which reports one;
// the column is not added.
TEST_F(DockTableUpgrade, NoVersionRowGivesFalse)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable(1));
    ASSERT_TRUE(File->Exec(QStringLiteral("DELETE FROM db_version")));
    EXPECT_FALSE(UpdateDockDatabase(Status.Callback()));
    EXPECT_TRUE(Status.Texts.isEmpty());
    EXPECT_FALSE(HasUpdateDockName());
}

// --- LIVE and LISTENING addresses ----------------------------------------------

TEST_F(DockTableTest, LiveAndListeningAddressesInSerialOrderWithoutTheUsbAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // Rows are added out of serial order so the results show that the lists are sorted by serial.
    AddDock("00003", "127.0.0.4", "LIVE");
    AddDock("00001", "127.0.0.2", "LIVE");
    AddDock("00002", "127.0.0.3", "LISTENING");
    AddDock("00004", "000.000.000.000", "LIVE");
    AddDock("00005", "127.0.0.6", "DISABLED");
    AddDock("00006", "0.0.0.0", "LIVE");
    AddDock("00007", "000.000.000.000", "LISTENING");
    AddDock("00008", "127.0.0.9", "LISTENING");
    StatusLog status;

    // The list is appended to, so "kept" survives; only the two LIVE rows with real addresses
    // follow, in serial order, while both all-zero addresses and the LISTENING and DISABLED rows
    // are left out.
    QStringList remote{"kept"};
    EXPECT_TRUE(LoadNetworkDockDef(remote, status.Callback()));
    EXPECT_EQ(remote, QStringList({"kept", "127.0.0.2", "127.0.0.4"}));

    // "old" is gone afterwards: when listening rows exist, the list is replaced rather than
    // appended to.
    QStringList listening{"old"};
    EXPECT_TRUE(GetListeningDockList(listening, status.Callback()));
    EXPECT_EQ(listening, QStringList({"127.0.0.3", "127.0.0.9"}));
    EXPECT_TRUE(status.Texts.isEmpty());
}

// With no LISTENING row the list keeps its old content, and a null status callback is accepted.
TEST_F(DockTableTest, NoListeningRowsLeaveTheListAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00001", "127.0.0.2", "LIVE");
    QStringList listening{"127.0.0.7"};
    EXPECT_TRUE(GetListeningDockList(listening, nullptr));
    EXPECT_EQ(listening, QStringList{"127.0.0.7"});
}

// Rows whose address is no dotted address: left out of both lists and handed
// to the caller, which names them; the good rows around them are kept in
// serial order, leading zeros read as decimal.
TEST_F(DockTableTest, RowsWithoutADottedAddressAreLeftOutAndNamed)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // Cases: a four-digit part, leading zeros (accepted), hex, short forms, a single integer, a
    // part above 255, a trailing dot, spaces, a host name; the DISABLED rows are checked by
    // neither call.
    AddDock("00001", "192.168.0010.5", "LIVE", "Bay 1");
    AddDock("00002", "127.0.0.010", "LIVE");
    AddDock("00003", "0x7f.1", "LIVE");
    AddDock("00004", "127.1", "LIVE", "Bay 4");
    AddDock("00005", "2130706433", "LIVE");
    AddDock("00006", "256.0.0.1", "LIVE");
    AddDock("00007", "1.2.3.4.", "LIVE");
    AddDock("00008", " 127.0.0.2", "LIVE");
    AddDock("00009", "localhost", "LIVE");
    AddDock("00010", "127.000.000.003", "LISTENING");
    AddDock("00011", "127.0.0.4 ", "LISTENING", "Shelf");
    AddDock("00012", "127.0.0.5", "DISABLED");
    AddDock("00013", "127.2", "DISABLED");
    StatusLog status;

    std::vector<TDockDefRow> invalid;
    QStringList remote;
    // The optional vector collects each rejected row; the second call appends its rejected
    // LISTENING row after the first call's LIVE ones.
    EXPECT_TRUE(LoadNetworkDockDef(remote, status.Callback(), &invalid));
    EXPECT_EQ(remote, QStringList{"127.0.0.10"});
    QStringList listening;
    EXPECT_TRUE(GetListeningDockList(listening, status.Callback(), &invalid));
    EXPECT_EQ(listening, QStringList{"127.0.0.3"});
    EXPECT_TRUE(status.Texts.isEmpty());

    // Each rejected row keeps its text exactly as stored, spaces included, and an empty alias
    // stays empty.
    QStringList named;
    for (const TDockDefRow& row : invalid)
        named << row.DockSerialNum + "|" + row.IPAddress + "|" + row.NetworkConnection + "|" + row.Alias;
    EXPECT_EQ(named, QStringList({"00001|192.168.0010.5|LIVE|Bay 1", "00003|0x7f.1|LIVE|", "00004|127.1|LIVE|Bay 4",
                                  "00005|2130706433|LIVE|", "00006|256.0.0.1|LIVE|", "00007|1.2.3.4.|LIVE|",
                                  "00008| 127.0.0.2|LIVE|", "00009|localhost|LIVE|",
                                  "00011|127.0.0.4 |LISTENING|Shelf"}));

    // The message names each row: serial, alias, mode and the text as stored.
    ASSERT_EQ(invalid.size(), 9u);
    // Uses invalid[1] (00003, no alias) and the last entry (00011, alias "Shelf"): the alias
    // appears in parentheses only when present, and the lines are joined with CRLF.
    EXPECT_EQ(InvalidDockAddressText({invalid[1], invalid.back()}),
              "These docks are not served over the network because their IP Address in the Network/Alias Dock "
              "Setup is not valid:\r\n\r\nDock 00003, LIVE: \"0x7f.1\"\r\nDock 00011 (Shelf), LISTENING: \"127.0.0.4 \""
              "\r\n\r\nIP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!");
    // The single-row form gives the alias but not the mode.
    EXPECT_EQ(InvalidDockAddressLine(invalid[2]), "Dock 00004 (Bay 4): IP Address \"127.1\" is not valid");
}

// Lookups never give such a text as an address, and an address never finds
// a row that holds another spelling of it.
TEST_F(DockTableTest, LookupsNeverGiveOrMatchAnAddressThatIsNoDottedAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    // 00042 holds a short form that is no dotted address; 00043 holds a dotted address written
    // with leading zeros.
    AddDock("00042", "127.1", "LIVE", "Bay 1", 1);
    AddDock("00043", "127.000.000.003", "LIVE", "Bay 3");

    // Each lookup starts from the caller's values "mine", "12345", true, "old".
    struct Lookup {
        const char* Key;
        bool BySerial;
        const char* Address;
        const char* Serial;
        bool UpdateName;
        const char* Alias;
    };
    const Lookup lookups[] = {
        // By serial: the row's alias, serial and flag, but not its text as an address.
        {"00042", true, "mine", "00042", true, "Bay 1"},
        // By address: "127.0.0.1" is not "127.1", and "127.1" is no key.
        {"127.0.0.1", false, "mine", "12345", true, ""},
        {"127.1", false, "mine", "12345", true, ""},
        {"0x7f.0.0.1", false, "mine", "12345", true, ""},
        {"127.0.0.3", false, "127.0.0.3", "00043", false, "Bay 3"},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.Key);
        QString address = "mine", serial = "12345", alias = "old";
        bool updateName = true;
        // No status callback is passed; the lookups here report nothing.
        GetDockDescription(l.Key, l.BySerial, address, serial, updateName, alias, nullptr);
        EXPECT_EQ(QStringList({address, serial, alias}), QStringList({l.Address, l.Serial, l.Alias}));
        EXPECT_EQ(updateName, l.UpdateName);
    }

    // The window's lookup after a failed verification.
    TDockSetupTable table;
    QString address = "unchanged";
    std::optional<TDockDefRow> invalidRow;
    // The number 42 finds the row with serial "00042"; since its address is not valid the call
    // fails, leaves the caller's address and hands the row back instead.
    EXPECT_FALSE(table.GetDockInfo(42, address, &invalidRow));
    EXPECT_EQ(address, "unchanged");
    ASSERT_TRUE(invalidRow.has_value());
    EXPECT_EQ(invalidRow->DockSerialNum, "00042");
    EXPECT_EQ(invalidRow->IPAddress, "127.1");
    // Emptied first so that the next check shows the valid row yields no row back.
    invalidRow.reset();
    EXPECT_TRUE(table.GetDockInfo(43, address, &invalidRow));
    EXPECT_EQ(address, "127.0.0.3");
    EXPECT_FALSE(invalidRow.has_value());
    // No message is recorded for a row with an invalid address.
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// --- A missing file ------------------------------------------------------------

TEST_F(DockTableTest, AMissingFileIsNeverCreatedAndLookupsFail)
{
    // Its folder is there: a file could be created in it.
    const QDir folder(QFileInfo(Path).absolutePath());
    // The folder exists so that the file's absence cannot be put down to a missing directory; the
    // calls must still not create it.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "marked available" : "marked missing");
        // Both values of the shared flag are tried; each pass clears the recorder and uses its own
        // status log so counts are per pass.
        DockSetupDBAvailable = available;
        Recorder().Clear();
        StatusLog status;

        // Every call fails, and the address list keeps its content.
        EXPECT_FALSE(UpdateDockDatabase(status.Callback()));
        QStringList remote{"kept"};
        EXPECT_FALSE(LoadNetworkDockDef(remote, status.Callback()));
        EXPECT_FALSE(GetListeningDockList(remote, status.Callback()));
        EXPECT_EQ(remote, QStringList{"kept"});

        QString address = "a", serial = "s", alias = "alias";
        bool updateName = true;
        GetDockDescription("00042", true, address, serial, updateName, alias, status.Callback());
        EXPECT_EQ(address, "a");
        EXPECT_EQ(serial, "s");
        EXPECT_TRUE(updateName);
        bool changed = true;
        // UpdateDockInfo returns false in every case in this file, success included, so only
        // changed tells whether the row was written; here it is cleared.
        EXPECT_FALSE(UpdateDockInfo("00042", "127.0.0.2", true, "bay", changed, true, status.Callback()));
        EXPECT_FALSE(changed);

        // The window's calls fail the same way, leave the stored text alone, report no new docks
        // and leave no connection open.
        TDockSetupTable table;
        QString stored = "unchanged";
        EXPECT_FALSE(table.GetDockInfo(42, stored));
        EXPECT_FALSE(table.GetDockIPAddress("00042", stored));
        EXPECT_EQ(stored, "unchanged");
        EXPECT_FALSE(table.UpdateDockInfo("00042", "127.0.0.2", changed));
        EXPECT_FALSE(NewDocksFound);
        EXPECT_FALSE(table.ADOConnection1.Connected());

        // Nothing at all is left where the file belongs.
        EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // Marked available, each call tries the file and reports: the upgrade's failure, two
        // connection failures ending in a period from the list loads, and two without one from the
        // lookup and the update; the recorder holds three of the latter.
        if (available) {
            EXPECT_EQ(alias, "");
            EXPECT_EQ(status.Texts, QStringList({"Dock Setup Database Update Failed.",
                                                 "Dock Setup Database Connection Failed.",
                                                 "Dock Setup Database Connection Failed.",
                                                 "Dock Setup Database Connection Failed",
                                                 "Dock Setup Database Connection Failed"}));
            EXPECT_EQ(Recorder().Count("Dock Setup Database Connection Failed"), 3);
        } else {
            // Marked missing, the calls fail without trying: the alias is not emptied, and nothing
            // is reported or recorded.
            EXPECT_EQ(alias, "alias");
            EXPECT_TRUE(status.Texts.isEmpty());
            EXPECT_TRUE(Recorder().Messages().isEmpty());
        }
    }
}

// A file of 4096 'x' bytes is no SQLite database; connecting fails and the file keeps its size, so
// it is neither truncated nor rewritten.
TEST_F(DockTableTest, AFileThatIsNoDatabaseFailsToConnect)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).absolutePath()));
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    TDockTableConnection connection;
    EXPECT_FALSE(connection.Connect());
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(QFileInfo(Path).size(), 4096);
}

// --- The dock frame's operations -------------------------------------------------

struct StoredRow {
    // The address text as stored in the row.
    const char* Address;
    const char* Alias;
    // The stored UpdateDockName flag.
    int UpdateDockName;
};

struct FrameUpdateCase {
    const char* Name;
    // std::nullopt means no row for 00042 exists, so the call inserts one, which then gets mode
    // DISABLED.
    std::optional<StoredRow> Before;  // the row of 00042 before the call
    const char* Address;
    bool IsNetworkDock;
    // Whether a USB dock keeps an address; without it a USB dock's address becomes the all-zero
    // text.
    bool KeepAddress;
    const char* Alias;
    // The expected changed flag after the call.
    bool Changed;
    StoredRow After;
};

TEST_F(DockTableTest, FrameUpdatesItsRow)
{
    // Notable rows: a USB dock keeps a stored address over the one passed; an alias of spaces is
    // ignored; a new alias is stored as given, leading space included, sets the flag to 0 and does
    // not count as a change; a blank address keeps the stored one.
    const FrameUpdateCase cases[] = {
        {"USB dock without Ethernet, new row", std::nullopt, "192.168.1.50", false, false, "Bay 1", true,
         {"000.000.000.000", "Bay 1", 0}},
        {"USB dock with Ethernet, new row", std::nullopt, "192.168.1.50", false, true, "", true,
         {"192.168.1.50", "", 0}},
        {"USB dock with Ethernet keeps a user-typed address", StoredRow{"10.0.0.7", "Bay 1", 1}, "192.168.1.50",
         false, true, "", true, {"10.0.0.7", "Bay 1", 1}},
        {"USB dock without Ethernet", StoredRow{"10.0.0.7", "Bay 1", 1}, "192.168.1.50", false, false, "", true,
         {"000.000.000.000", "Bay 1", 1}},
        {"a blank alias never clears one", StoredRow{"127.0.0.2", "Bay 1", 1}, "127.0.0.2", true, true, "   ", false,
         {"127.0.0.2", "Bay 1", 1}},
        {"an alias is stored, not to be written back", StoredRow{"127.0.0.2", "Bay 1", 1}, "127.0.0.2", true, true,
         " Line 2", false, {"127.0.0.2", " Line 2", 0}},
        {"a moved network dock", StoredRow{"127.0.0.2", "Bay 1", 1}, "127.0.0.3", true, true, "", true,
         {"127.0.0.3", "Bay 1", 1}},
        {"a network dock with a blank address keeps it", StoredRow{"127.0.0.2", "Bay 1", 1}, " ", true, true, "",
         true, {"127.0.0.2", "Bay 1", 1}},
    };
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    for (const FrameUpdateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One table serves all cases, so each case starts by deleting every row.
        ASSERT_TRUE(File->Exec(QStringLiteral("DELETE FROM DockDef")));
        if (c.Before)
            AddDock("00042", c.Before->Address, "LIVE", c.Before->Alias, c.Before->UpdateDockName);
        StatusLog status;
        // Primed to the opposite of the expected value so a call that never sets it fails the
        // check.
        bool changed = !c.Changed;

        EXPECT_FALSE(UpdateDockInfo("00042", c.Address, c.IsNetworkDock, c.Alias, changed, c.KeepAddress,
                                    status.Callback()));

        EXPECT_EQ(changed, c.Changed);
        EXPECT_TRUE(status.Texts.isEmpty());
        ASSERT_EQ(RowCount(), 1);
        // An existing row keeps LIVE; an inserted row is DISABLED.
        ExpectRow("00042", c.After.Address, c.Before ? "LIVE" : "DISABLED", c.After.Alias, c.After.UpdateDockName);
    }
}

TEST_F(DockTableTest, FrameUpdateThatCannotBeWrittenReportsNoChange)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    // Cuts the busy wait to 50 for this test so the blocked write gives up quickly.
    platform::ScopedDelay shortWait(DockTableBusyTimeout, 50);
    // Another writer holds the file.
    ASSERT_TRUE(File->Exec(QStringLiteral("BEGIN IMMEDIATE")));
    StatusLog status;
    bool changed = true;

    // The blocked write reports one status text and leaves changed false.
    EXPECT_FALSE(UpdateDockInfo("00042", "127.0.0.3", true, "Line 2", changed, true, status.Callback()));
    EXPECT_FALSE(changed);
    EXPECT_EQ(status.Texts, QStringList{"Dock Setup Database Update Failed."});

    changed = true;
    // Inserting a new serial is blocked the same way and reports no change.
    EXPECT_FALSE(UpdateDockInfo("00077", "127.0.0.3", true, "", changed, true, status.Callback()));
    EXPECT_FALSE(changed);

    ASSERT_TRUE(File->Exec(QStringLiteral("ROLLBACK")));
    // After the lock is released the row is as before and no row was added.
    EXPECT_EQ(Column("00042", "IP Address").toString(), "127.0.0.2");
    EXPECT_EQ(Column("00042", "Alias").toString(), "Bay 1");
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(DockTableTest, FrameLooksItsDockUpBySerialOrAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    AddDock("00043", "127.0.0.3", "LISTENING", "Bay 2", 0);

    // Outputs primed with "x" so each check shows a value really came from the row.
    QString address = "x", serial = "x", alias = "x";
    bool updateName = false;
    GetDockDescription("00042", true, address, serial, updateName, alias, nullptr);
    EXPECT_EQ(address, "127.0.0.2");
    EXPECT_EQ(serial, "00042");
    EXPECT_TRUE(updateName);
    EXPECT_EQ(alias, "Bay 1");

    // The address lookup also fills the flag, here 0, overwriting the true left by the first call.
    GetDockDescription("127.0.0.3", false, address, serial, updateName, alias, nullptr);
    EXPECT_EQ(address, "127.0.0.3");
    EXPECT_EQ(serial, "00043");
    EXPECT_FALSE(updateName);
    EXPECT_EQ(alias, "Bay 2");

    // Unknown: the alias is emptied, the rest stays the caller's.
    address = "mine";
    serial = "12345";
    updateName = true;
    // The quoted text is matched as a plain key and finds nothing, so, like the unknown address,
    // it only empties the alias.
    for (const char* key : {"127.0.0.9", "127.0.0.2' OR '1'='1"}) {
        alias = "old";
        GetDockDescription(key, false, address, serial, updateName, alias, nullptr);
        EXPECT_EQ(alias, "");
        EXPECT_EQ(address, "mine");
        EXPECT_EQ(serial, "12345");
        EXPECT_TRUE(updateName);
    }
}

// --- The dock setup window's lookups -------------------------------------------

TEST_F(DockTableTest, WindowLookupsNeverGiveTheUsbAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.5", "LIVE");
    AddDock("00043", "000.000.000.000", "DISABLED");
    AddDock("00044", "0.0.0.0", "LIVE");
    TDockSetupTable table;

    QString address;
    EXPECT_TRUE(table.GetDockInfo(42, address));
    EXPECT_EQ(address, "127.0.0.5");
    for (const uint32_t serial : {43u, 44u, 45u}) {
        address = "unchanged";
        EXPECT_FALSE(table.GetDockInfo(serial, address)) << serial;
        EXPECT_EQ(address, "unchanged");
    }
    // The quoted text matches no serial, so the lookup fails.
    EXPECT_FALSE(table.GetDockIPAddress("00042' OR '1'='1", address));
    EXPECT_EQ(address, "unchanged");
    // The connection stays open for the next lookup.
    EXPECT_TRUE(table.ADOConnection1.Connected());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockTableTest, DiscoveredDocksAreAddedDisabledOrGetTheirNewAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    TDockSetupTable table;

    bool changed = false;
    // The same address counts as no change and is no new dock.
    EXPECT_FALSE(table.UpdateDockInfo("00042", "127.0.0.2", changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(NewDocksFound);

    // A new address for a known dock is written, and its mode, alias and flag are kept.
    EXPECT_FALSE(table.UpdateDockInfo("00042", "127.0.0.3", changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(NewDocksFound);
    ExpectRow("00042", "127.0.0.3", "LIVE", "Bay 1", 1);

    // Reset because the previous call set it.
    changed = false;
    // An unknown serial is inserted as DISABLED with an empty alias and flag 0, and sets
    // NewDocksFound.
    EXPECT_FALSE(table.UpdateDockInfo("00123", "127.0.0.4", changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(NewDocksFound);
    ExpectRow("00123", "127.0.0.4", "DISABLED", "", 0);
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(DockTableTest, AFrameWritesWhileTheWindowReadsTheTable)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    AddDock("00043", "127.0.0.3", "LIVE", "Bay 2", 1);
    TDockSetupTable window;
    // The window opens its own connection; the query below keeps a read going on it while the
    // frame writes.
    ASSERT_TRUE(window.Open());
    // The window is in the middle of reading the table.
    QSqlQuery reading(window.ADOConnection1.Database());
    ASSERT_TRUE(reading.exec(QStringLiteral("SELECT * FROM DockDef ORDER BY DockSerialNum")));
    ASSERT_TRUE(reading.next());

    StatusLog status;
    bool changed = false;
    // The frame's update and insert succeed without a status text while the window's read is still
    // open.
    EXPECT_FALSE(UpdateDockInfo("00042", "127.0.0.9", true, "Line 1", changed, true, status.Callback()));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(status.Texts.isEmpty());
    EXPECT_FALSE(UpdateDockInfo("00077", "127.0.0.7", true, "", changed, true, status.Callback()));
    EXPECT_TRUE(status.Texts.isEmpty());

    // The read can go on after the writes; finish() ends it before the window writes through the
    // same connection.
    ASSERT_TRUE(reading.next());
    reading.finish();
    EXPECT_FALSE(window.UpdateDockInfo("00043", "127.0.0.8", changed));
    EXPECT_EQ(Column("00042", "IP Address").toString(), "127.0.0.9");
    EXPECT_EQ(Column("00043", "IP Address").toString(), "127.0.0.8");
    // The frame's inserted row is DISABLED, as with any new row.
    EXPECT_EQ(Column("00077", "Network Connection").toString(), "DISABLED");
}

}  // namespace
