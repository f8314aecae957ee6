// The dock table's pure rules: serial numbers typed in the grid and read from
// discovery replies, addresses that name no network dock, and the address
// text of a dock's configured address bytes.

#include "shell/DockTable.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct SerialCase {
    const char* Typed;
    TDockSerialCheck Check;
    const char* Stored;  // the text after a valid check
};

TEST(DockSerialText, GridSerialNumbers)
{
    const SerialCase cases[] = {
        {"42", TDockSerialCheck::Valid, "00042"},
        {"1", TDockSerialCheck::Valid, "00001"},
        {"99999", TDockSerialCheck::Valid, "99999"},
        {"00042", TDockSerialCheck::Valid, "00042"},
        {" 42 ", TDockSerialCheck::Valid, "00042"},
        {"+42", TDockSerialCheck::Valid, "00042"},
        {"0", TDockSerialCheck::OutOfRange, nullptr},
        {"-5", TDockSerialCheck::OutOfRange, nullptr},
        {"100000", TDockSerialCheck::OutOfRange, nullptr},
        {"123456789012345678901234567890", TDockSerialCheck::OutOfRange, nullptr},
        {"abc", TDockSerialCheck::NotNumeric, nullptr},
        {"", TDockSerialCheck::NotNumeric, nullptr},
        {"-", TDockSerialCheck::NotNumeric, nullptr},
        {"4 2", TDockSerialCheck::NotNumeric, nullptr},
        {"42a", TDockSerialCheck::NotNumeric, nullptr},
        {"0x2A", TDockSerialCheck::NotNumeric, nullptr},
    };
    for (const SerialCase& c : cases) {
        QString text = QString::fromLatin1(c.Typed);
        EXPECT_EQ(CheckDockSerialText(text), c.Check) << c.Typed;
        EXPECT_EQ(text, c.Stored ? QString::fromLatin1(c.Stored) : QString::fromLatin1(c.Typed)) << c.Typed;
    }
}

TEST(DockSerialText, DiscoveryReplies)
{
    const struct {
        const char* Reply;
        const char* Serial;  // nullptr: the reply is ignored
    } cases[] = {
        {"Norvale #00042", "00042"},
        {"Norvale #42", "00042"},
        {"Norvale #00042\r", "00042"},
        {"Norvale #00042;", "00042"},
        {"Norvale #00042 ;", "00042"},
        {"Norvale # 123 ", "00123"},
        {"Norvale #99999", "99999"},
        {"Norvale #00042' OR '1'='1", nullptr},
        {"Norvale #00042'", "00042"},  // a final non-digit is the reply's terminator
        {"Norvale 00042", nullptr},
        {"Norvale #abcde", nullptr},
        {"Norvale #", nullptr},
        {"Norvale #;", nullptr},
        {"Norvale #00000", nullptr},
        {"Norvale #100000", nullptr},
        {"Norvale #000042", nullptr},
        {"Norvale #-4", nullptr},
        {"Norvale #4 2", nullptr},
        {"Norvale #00\xb2" "42", nullptr},  // a superscript two is no digit of a serial number
    };
    for (const auto& c : cases) {
        QString serial = QStringLiteral("unchanged");
        const bool accepted = DiscoveryReplySerial(QString::fromLatin1(c.Reply), serial);
        EXPECT_EQ(accepted, c.Serial != nullptr) << c.Reply;
        EXPECT_EQ(serial, c.Serial ? QString::fromLatin1(c.Serial) : QStringLiteral("unchanged")) << c.Reply;
    }
}

TEST(DockTableAddresses, NoNetworkAddressInAnySpelling)
{
    for (const char* a : {"000.000.000.000", "0.0.0.0", " 0.00.000.0 "})
        EXPECT_TRUE(IsNoNetworkAddress(QString::fromLatin1(a))) << a;
    for (const char* a : {"", "127.0.0.1", "0.0.0.1", "10.0.0.0", "0.0.0", "abc"})
        EXPECT_FALSE(IsNoNetworkAddress(QString::fromLatin1(a))) << a;
}

TEST(DockTableAddresses, FormatIPAddress)
{
    const struct {
        std::array<uint8_t, 4> Bytes;
        const char* Text;
    } cases[] = {
        {{0, 0, 0, 0}, "000.000.000.000"},
        {{192, 168, 10, 100}, "192.168.10.100"},
        {{10, 0, 0, 1}, "10.0.0.1"},
        {{0, 0, 0, 7}, "0.0.0.7"},
        {{255, 255, 255, 255}, "255.255.255.255"},
    };
    for (const auto& c : cases) {
        QString text = QStringLiteral("before");
        FormatIPAddress(c.Bytes, text);
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
        EXPECT_EQ(FormatIPAddress(c.Bytes), QString::fromLatin1(c.Text));
    }
}

TEST(DockTableFile, PathUnderTheDockhostFolder)
{
    const QString sep = QDir::separator();
    EXPECT_EQ(DockSetupDBPathFor(QStringLiteral("/opt/dockhost")),
              QStringLiteral("/opt/dockhost") + sep + "DockSetup" + sep + "DockSetup.db");
    EXPECT_EQ(DockSetupDBPathFor(QStringLiteral("/opt/dockhost") + sep),
              QStringLiteral("/opt/dockhost") + sep + "DockSetup" + sep + "DockSetup.db");
    EXPECT_EQ(FormatDockSerialText(7), "00007");
    EXPECT_EQ(DockModeList(), QStringList({"DISABLED", "LIVE", "LISTENING"}));
}

}  // namespace
