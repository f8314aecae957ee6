// The Ethernet setup window on the offscreen platform, over a dock component
// connected to a simulated network dock: the octet checks, OK copying all of
// the edits or none, the DHCP box and delay list taking effect on OK only, the
// defaults, the shop run modes, no dock at all, and the record reaching the
// dock with "WEE".

#include "links/SimDockFixture.h"
#include "platform/Registry.h"
#include "shell/EthernetSetup.h"
#include "shell/GlobalVars.h"
#include "sim/SimDockConfig.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using testing_support::Recorder;

namespace {

// Object names of the eighteen octet edits in display order: six MAC bytes, then four each for the
// IP address, subnet mask and gateway. EditTexts and the MAC loops rely on this order, so indices
// 0 to 5 are always the MAC edits.
const QString DockOctetNames[] = {
    "edt_PhyAddress0", "edt_PhyAddress1", "edt_PhyAddress2", "edt_PhyAddress3", "edt_PhyAddress4",
    "edt_PhyAddress5", "edt_IPAddress0",  "edt_IPAddress1",  "edt_IPAddress2",  "edt_IPAddress3",
    "edt_SubnetMask0", "edt_SubnetMask1", "edt_SubnetMask2", "edt_SubnetMask3", "edtGateIPAddress0",
    "edtGateIPAddress1", "edtGateIPAddress2", "edtGateIPAddress3"};

// Each test gets a simulated dock whose config has been read and whose network fields are then
// overwritten with known values, plus a fresh setup window that is not yet bound to any dock.
class EthernetSetupTest : public dock_testing::SimDockTest {
protected:
    void SetUp() override
    {
        dock_testing::SimDockTest::SetUp();
        CreateGlobalVars(nullptr);
        // ReadConfig fills the record that Record() returns. The assignments below overwrite its
        // network fields so that every test starts from the same values.
        ASSERT_TRUE(Dock->ReadConfig());
        TDockConfigRecord& r = Record();
        // The edits show these bytes as decimal text, so 0x1A shows as "26" and 0x5E as "94",
        // which is what ShowsTheRecord and the defaults test expect.
        r.MACAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        r.IPAddress = {10, 0, 0, 7};
        r.SubnetMask = {255, 255, 0, 0};
        r.Gateway = {10, 0, 0, 1};
        r.DhcpDelay = 60;
        // DHCP starts off, so the tests that click the box turn it on, and ShowsTheRecord sets the
        // bit itself.
        r.SetOptionBit(dockconfig::UseDHCPIndex, false);
        Window = std::make_unique<TfrmEthernetSetup>();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the window goes before the global vars, and
        // both go before the dock fixture.
        Window.reset();
        DestroyGlobalVars();
        dock_testing::SimDockTest::TearDown();
    }

    // This is the dock's live record, so it shows exactly what OK has copied. It dereferences Dock
    // and must not be called once Dock has been reset.
    TDockConfigRecord& Record() { return *Dock->Config(); }
    // With nullptr the window reports EthernetNoDockText when shown, as WithoutADockNothingChanges
    // checks.
    void ShowWindow(TNorvaleDock* Target)
    {
        Window->SetTargetDock(Target);
        Window->show();
    }
    // Looks up a child widget by object name. A missing child fails the test but still returns
    // nullptr, so a caller that dereferences it crashes instead of carrying on.
    template <class T>
    T* Child(const QString& Name)
    {
        T* child = Window->findChild<T*>(Name);
        EXPECT_NE(child, nullptr) << Name.toStdString();
        return child;
    }
    QLineEdit* Edit(const QString& Name) { return Child<QLineEdit>(Name); }
    // Collects all eighteen edit texts in DockOctetNames order, so one comparison checks the whole
    // address block.
    QStringList EditTexts()
    {
        QStringList out;
        for (const QString& name : DockOctetNames)
            out << Edit(name)->text();
        return out;
    }
    void Click(const char* Name) { Child<QPushButton>(Name)->click(); }

    testing_support::ScopedRegistryFile Registry;
    std::unique_ptr<TfrmEthernetSetup> Window;
};

// OctetOf accepts only decimal text from 0 to 255, allowing leading zeros and surrounding blanks.
// Signs, fractions, a $ prefix, out-of-range values and empty or blank text give no value.
TEST(EthernetOctet, ByteTexts)
{
    const struct {
        const char* Text;
        // -1 marks a text for which no value is expected.
        int Byte;  // -1: not a byte
    } cases[] = {{"-1", -1}, {"0", 0}, {"255", 255}, {"256", -1}, {"a", -1}, {"", -1}, {" ", -1},
                 {"007", 7}, {" 12 ", 12}, {"1.5", -1}, {"+5", -1}, {"1000", -1}, {"$FF", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<uint8_t> octet = TfrmEthernetSetup::OctetOf(c.Text);
        EXPECT_EQ(octet.has_value(), c.Byte >= 0);
        // The value is compared only when both sides have one, so a presence mismatch is reported
        // once, by the line above.
        if (octet && c.Byte >= 0)
            EXPECT_EQ(*octet, c.Byte);
    }
}

// DelayIndexOf maps stored seconds to a list position: steps of 5 from 0 up to 90, then 100, 110
// and 120, which makes 22 entries. Any other value, such as 95, gives -1.
TEST(EthernetOctet, DelayTable)
{
    const int seconds[] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 100, 110, 120};
    // i is both the table index and the expected combo index, so entry 18 is 90 seconds and entry
    // 21 is 120, the indices the later tests pick.
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(TfrmEthernetSetup::DelayIndexOf(uint8_t(seconds[i])), i) << seconds[i];
    for (int s : {1, 95, 105, 121, 255})
        EXPECT_EQ(TfrmEthernetSetup::DelayIndexOf(uint8_t(s)), -1) << s;
}

TEST_F(EthernetSetupTest, ShowsTheRecord)
{
    Record().SetOptionBit(dockconfig::UseDHCPIndex, true);
    ShowWindow(Dock.get());
    EXPECT_EQ(EditTexts(), QStringList({"0", "26", "43", "60", "77", "94", "10", "0", "0", "7", "255", "255", "0",
                                        "0", "10", "0", "0", "1"}));
    EXPECT_TRUE(Child<QCheckBox>("chkUseDHCP")->isChecked());
    EXPECT_EQ(Child<QComboBox>("cbo_DHCPDelay")->currentText(), "60");
    EXPECT_EQ(Child<QComboBox>("cbo_DHCPDelay")->count(), 22);
    EXPECT_EQ(Window->windowTitle(), "Ethernet Setup");
    // Outside the shop run modes the MAC address can be seen but not edited.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(Edit(DockOctetNames[i])->isEnabled()) << i;
        EXPECT_TRUE(Edit(DockOctetNames[i])->isReadOnly()) << i;
    }
    EXPECT_TRUE(Edit("edt_IPAddress0")->isEnabled());
    // Cancel is the dialog's default button, so pressing Enter does not trigger the OK path.
    EXPECT_TRUE(Child<QPushButton>("cmd_Cancel")->isDefault());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// Leaving an edit with bad text shows EthernetInvalidOctetText and pulls focus back to that edit.
// Good text lets focus move on. In neither case is anything copied into the record.
TEST_F(EthernetSetupTest, LeavingAnEditChecksItsByte)
{
    ShowWindow(Dock.get());
    // Focus only takes effect in the active window, so the offscreen window is activated first;
    // otherwise hasFocus would stay false.
    QApplication::setActiveWindow(Window.get());
    QLineEdit* ip0 = Edit("edt_IPAddress0");
    QLineEdit* ip1 = Edit("edt_IPAddress1");
    const struct {
        const char* Text;
        bool Accepted;
    } cases[] = {{"300", false}, {"-1", false}, {"a", false}, {"", false}, {"0", true}, {"255", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Recorder().Clear();
        // Focus is put back on ip0 for every case, because a rejected case leaves it there but an
        // accepted one moves it to ip1.
        ip0->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(ip0->hasFocus());
        ip0->setText(c.Text);
        ip1->setFocus(Qt::TabFocusReason);
        if (c.Accepted) {
            EXPECT_TRUE(Recorder().Messages().isEmpty());
            EXPECT_TRUE(ip1->hasFocus());
        } else {
            EXPECT_EQ(Recorder().Messages(), QStringList{EthernetInvalidOctetText});
            EXPECT_TRUE(ip0->hasFocus());
        }
    }
    EXPECT_EQ(Record().IPAddress, (std::array<uint8_t, 4>{10, 0, 0, 7}));  // nothing copied yet
}

// OK first asks EthernetSaveQuestion. On yes, the single bad gateway octet "300" aborts the whole
// copy with EthernetNotNumericText, leaving the record and window as they were. Once it is fixed,
// a second OK copies every edit plus the box and the delay, then closes with EthernetClosingNote.
TEST_F(EthernetSetupTest, OKCopiesEveryEditOrNone)
{
    ShowWindow(Dock.get());
    const TDockConfigRecord before = Record();
    Edit("edt_IPAddress0")->setText("192");
    Edit("edt_SubnetMask3")->setText("128");
    Edit("edtGateIPAddress3")->setText("300");
    // Index 21 is 120 seconds in the delay table.
    Child<QComboBox>("cbo_DHCPDelay")->setCurrentIndex(21);
    Child<QCheckBox>("chkUseDHCP")->click();
    Recorder().QueueYesNo(true);
    Click("cmd_OK");

    EXPECT_EQ(Recorder().Questions(), QStringList{EthernetSaveQuestion});
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetNotNumericText});
    EXPECT_EQ(Record(), before);
    EXPECT_TRUE(Window->isVisible());

    Recorder().Clear();
    Edit("edtGateIPAddress3")->setText("254");
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetClosingNote});
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->result(), QDialog::Accepted);
    EXPECT_EQ(Record().IPAddress, (std::array<uint8_t, 4>{192, 0, 0, 7}));
    EXPECT_EQ(Record().SubnetMask, (std::array<uint8_t, 4>{255, 255, 0, 128}));
    EXPECT_EQ(Record().Gateway, (std::array<uint8_t, 4>{10, 0, 0, 254}));
    EXPECT_EQ(Record().MACAddress, before.MACAddress);
    EXPECT_EQ(Record().DhcpDelay, 120);
    EXPECT_TRUE(Record().OptionBit(dockconfig::UseDHCPIndex));
    // Nothing else of the record changes.
    TDockConfigRecord rest = Record();
    rest.IPAddress = before.IPAddress;
    rest.SubnetMask = before.SubnetMask;
    rest.Gateway = before.Gateway;
    rest.DhcpDelay = before.DhcpDelay;
    rest.Options = before.Options;
    EXPECT_EQ(rest, before);
}

// Answering no to the save question stops before any check or copy, and no message follows.
TEST_F(EthernetSetupTest, NoToTheWarningKeepsTheWindowOpenAndTheRecord)
{
    ShowWindow(Dock.get());
    const TDockConfigRecord before = Record();
    Edit("edt_IPAddress3")->setText("9");
    Recorder().QueueYesNo(false);
    Click("cmd_OK");
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Record(), before);
}

// The box and delay reach the record only through OK. Cancel rejects the dialog and leaves both
// the record and the dock's DHCP setting as they were.
TEST_F(EthernetSetupTest, DhcpBoxAndDelayTakeEffectOnOKOnly)
{
    ShowWindow(Dock.get());
    const TDockConfigRecord before = Record();
    Child<QCheckBox>("chkUseDHCP")->click();
    Child<QComboBox>("cbo_DHCPDelay")->setCurrentIndex(1);
    EXPECT_EQ(Record(), before);
    Click("cmd_Cancel");
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->result(), QDialog::Rejected);
    EXPECT_EQ(Record(), before);
    EXPECT_FALSE(Dock->UseDHCP());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// A stored delay of 95 has no list entry, so the combo shows no selection (-1) and OK writes 95
// back unchanged. Once entry 18 is picked, OK stores its 90 seconds.
TEST_F(EthernetSetupTest, AStoredDelayOutsideTheListIsKeptUnlessAnEntryIsPicked)
{
    Record().DhcpDelay = 95;
    ShowWindow(Dock.get());
    EXPECT_EQ(Child<QComboBox>("cbo_DHCPDelay")->currentIndex(), -1);
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    EXPECT_EQ(Record().DhcpDelay, 95);

    ShowWindow(Dock.get());
    Child<QComboBox>("cbo_DHCPDelay")->setCurrentIndex(18);
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    EXPECT_EQ(Record().DhcpDelay, 90);
}

// Outside the shop modes, defaults fill the IP block and turn DHCP on with a 60-second delay, but
// the MAC edits keep the record's bytes. The record itself stays untouched until OK.
TEST_F(EthernetSetupTest, DefaultsOutsideTheShopModesLeaveTheMacAddress)
{
    ShowWindow(Dock.get());
    Click("cmd_SetDefaults");
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetDefaultsText});
    EXPECT_EQ(EditTexts(), QStringList({"0", "26", "43", "60", "77", "94", "192", "168", "10", "100", "255", "255",
                                        "255", "0", "192", "168", "10", "1"}));
    EXPECT_TRUE(Child<QCheckBox>("chkUseDHCP")->isChecked());
    EXPECT_EQ(Child<QComboBox>("cbo_DHCPDelay")->currentText(), "60");
    EXPECT_FALSE(Record().OptionBit(dockconfig::UseDHCPIndex));  // not before OK
}

// In each shop mode the first three MAC edits are locked and the last three are editable. Defaults
// take the locked prefix from ShopMACPrefix when it reads as colon-separated hex in either case
// ("0a:1B:ff" gives 10, 27, 255). Otherwise the prefix is 2, 0, 0, and the last three bytes are
// always zeroed.
TEST_F(EthernetSetupTest, ShopModesEditTheLastThreeMacBytes)
{
    const struct {
        const char* Name;
        uint16_t Mode;
        const char* Setting;  // nullptr: none stored
        QStringList Mac;
    } cases[] = {
        {"shop, default prefix", RunMode::Shop, nullptr, {"2", "0", "0", "0", "0", "0"}},
        {"shop beta, a prefix of the setting", RunMode::ShopBeta, "0a:1B:ff", {"10", "27", "255", "0", "0", "0"}},
        {"shop debug, a setting that is no prefix", RunMode::ShopDebug, "0a-1b", {"2", "0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GlobalVars->GlobalOptions.SoftwareType = c.Mode;
        // The cases run in order and the setting is never removed, so nothing is stored for the
        // first case, and the debug case reads "0a-1b" written over the beta value.
        if (c.Setting)
            ASSERT_TRUE(platform::Registry::Machine().Write(NorvaleRegKey, "ShopMACPrefix", c.Setting));
        ShowWindow(Dock.get());
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Edit(DockOctetNames[i])->isEnabled(), i >= 3) << i;
            EXPECT_EQ(Edit(DockOctetNames[i])->isReadOnly(), i < 3) << i;
        }
        Click("cmd_SetDefaults");
        EXPECT_EQ(EditTexts().mid(0, 6), c.Mac);
        Edit("edt_PhyAddress5")->setText("99");
        Recorder().QueueYesNo(true);
        Click("cmd_OK");
        // The first byte shows that OK kept the prefix set by defaults, and the last shows that
        // the edited byte was copied.
        EXPECT_EQ(Record().MACAddress[0], c.Mac[0].toInt());
        EXPECT_EQ(Record().MACAddress[5], 99);
    }
    // Back in the normal run mode the MAC edits are locked again.
    GlobalVars->GlobalOptions.SoftwareType = RunMode::Normal;
    ShowWindow(Dock.get());
    EXPECT_FALSE(Edit("edt_PhyAddress5")->isEnabled());
}

// With no target dock the window warns on show and its buttons still respond. OK still closes with
// the closing note, but nothing reaches the record.
TEST_F(EthernetSetupTest, WithoutADockNothingChanges)
{
    const TDockConfigRecord before = Record();
    ShowWindow(nullptr);
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetNoDockText});
    Child<QCheckBox>("chkUseDHCP")->click();
    Click("cmd_SetDefaults");
    Recorder().Clear();
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetClosingNote});
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Record(), before);
}

// Destroying the dock while the window is open clears the window's target, so OK takes the same
// path as the no-dock case.
TEST_F(EthernetSetupTest, TheDockGoneWhileTheWindowIsOpenChangesNothing)
{
    ShowWindow(Dock.get());
    // From here on, Record() would dereference a null Dock, so only the messages are checked.
    Dock.reset();
    EXPECT_EQ(Window->TargetDock(), nullptr);
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    EXPECT_EQ(Recorder().Messages(), QStringList{EthernetClosingNote});
}

// ShowFor runs the window modally for the given dock and returns its result. The zero-delay timer
// fires inside that modal loop, so the edit and the OK click happen while ShowFor is blocked.
TEST_F(EthernetSetupTest, ShownModallyForADock)
{
    QTimer::singleShot(0, Window.get(), [this] {
        EXPECT_TRUE(Window->isModal());
        Edit("edt_IPAddress3")->setText("8");
        Recorder().QueueYesNo(true);
        Click("cmd_OK");
    });
    EXPECT_EQ(Window->ShowFor(Dock.get()), QDialog::Accepted);
    EXPECT_EQ(Window->TargetDock(), Dock.get());
    EXPECT_EQ(Record().IPAddress[3], 8);
    // ShowFor also points the global frmEthernetSetup at this window.
    EXPECT_EQ(frmEthernetSetup, Window.get());
}

// OK puts the typed address and the DHCP bit into the record, and WriteConfig sends it to the
// simulated dock. The dock's stored image is then checked byte by byte, and clearing the box
// clears the bit again.
TEST_F(EthernetSetupTest, TheDockGetsTheAddressAndDhcpWithWEE)
{
    ShowWindow(Dock.get());
    const QStringList ip{"127", "1", "2", "3"};
    for (int i = 0; i < 4; ++i)
        Edit(QStringLiteral("edt_IPAddress%1").arg(i))->setText(ip[i]);
    Child<QCheckBox>("chkUseDHCP")->setChecked(true);
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    ASSERT_FALSE(Window->isVisible());

    ASSERT_TRUE(Dock->WriteConfig());
    const QByteArray image = Sim().ConfigImage;
    // The size is asserted first so that the fixed offsets read below stay inside the image.
    ASSERT_EQ(image.size(), 248);
    EXPECT_EQ(image.mid(72, 4), QByteArray("\x7F\x01\x02\x03", 4));
    // Bit 0x10 of byte 4 is expected to be set with DHCP on, and the simulator's own OptionSet
    // lookup cross-checks it.
    EXPECT_EQ(uint8_t(image[4]) & 0x10, 0x10);
    EXPECT_TRUE(sim::dockimage::OptionSet(image, sim::dockimage::UseDHCP));

    // Turned off again, the bit goes.
    ShowWindow(Dock.get());
    Child<QCheckBox>("chkUseDHCP")->setChecked(false);
    Recorder().QueueYesNo(true);
    Click("cmd_OK");
    ASSERT_TRUE(Dock->WriteConfig());
    EXPECT_EQ(uint8_t(Sim().ConfigImage[4]) & 0x10, 0);
}

}  // namespace
