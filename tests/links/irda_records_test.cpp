#include "links/IrdaRecords.h"

#include <gtest/gtest.h>

using namespace irda;

namespace {
QByteArray Hex(const char* H) { return QByteArray::fromHex(H); }

QByteArray Le32(uint32_t V)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(V >> (8 * i));
    return b;
}
}  // namespace

TEST(IrdaRecords, NineWireParameterWalk)
{
    struct Case {
        const char* Hex;
        bool Expected;
    } cases[] = {
        {"000104", true},          // service type 9-wire
        {"010102000104", true},    // second parameter
        {"000108", false},         // Centronics only
        {"000101", true},          // 3-wire raw
        {"000102", true},          // 3-wire
        {"000100", false},
        {"0000", false},           // identifier and length, no value
        {"000004", false},         // length 0: the 04 is the next identifier
        {"01050000000104", false}, // first parameter's value swallows the rest
        {"01ff000104", false},     // length runs far past the end
        {"", false},
        {"00", false},
        {"020100000204", true},    // service type of two value bytes after another parameter
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParametersOffer9Wire(Hex(c.Hex)), c.Expected) << c.Hex;
}

TEST(IrdaRecords, DeviceListChecksCountAndLength)
{
    QByteArray list(DeviceListSize, '\0');
    list.replace(0, 4, Le32(2));
    list[4] = char(0x11);   // first id 11 22 33 44
    list[5] = char(0x22);
    list[6] = char(0x33);
    list[7] = char(0x44);
    list.replace(8, 3, "Abc");
    list[4 + 26] = char(0x82);
    list[4 + 29] = char(0x55);  // second id 55 ...
    TDeviceList r = DecodeDeviceList(list);
    ASSERT_EQ(r.Status, TDeviceListStatus::Ok);
    ASSERT_EQ(r.Devices.size(), 2u);
    EXPECT_EQ(DeviceIdValue(r.Devices[0].DeviceId), 0x44332211u);
    EXPECT_EQ(QByteArray(r.Devices[0].DeviceName.data(), 3), QByteArray("Abc"));
    EXPECT_EQ(r.Devices[0].DeviceHints1, 0x82);
    EXPECT_EQ(r.Devices[1].DeviceId[0], 0x55);

    list.replace(0, 4, Le32(10));
    EXPECT_EQ(DecodeDeviceList(list).Status, TDeviceListStatus::TooMany);
    list.replace(0, 4, Le32(0xFFFFFFFF));
    EXPECT_EQ(DecodeDeviceList(list).Status, TDeviceListStatus::TooMany);
    list.replace(0, 4, Le32(3));
    EXPECT_EQ(DecodeDeviceList(list.left(4 + 2 * 29)).Status, TDeviceListStatus::Truncated);
    EXPECT_EQ(DecodeDeviceList(list.left(3)).Status, TDeviceListStatus::TooShort);
    EXPECT_EQ(DecodeDeviceList(Le32(0)).Status, TDeviceListStatus::Ok);
}

TEST(IrdaRecords, IasQueryLayout)
{
    QByteArray q = EncodeIasQuery(0x44332211, "IrLPT", "IrDA:IrLMP:LsapSel");
    ASSERT_EQ(q.size(), 1385);
    EXPECT_EQ(q.left(4), Hex("11223344"));
    EXPECT_EQ(q.mid(4, 6), QByteArray("IrLPT\0", 6));
    EXPECT_EQ(q.mid(68, 19), QByteArray("IrDA:IrLMP:LsapSel\0", 19));
    EXPECT_EQ(q.mid(324), QByteArray(1385 - 324, '\0'));
}

TEST(IrdaRecords, IasAnswerRejectsWhatDoesNotFit)
{
    QByteArray a(1385, '\0');
    a.replace(324, 4, Le32(1));
    a.replace(328, 4, Le32(uint32_t(-7)));
    auto i = DecodeIasAnswer(a);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->Type, 1u);
    EXPECT_EQ(i->Integer, -7);
    EXPECT_FALSE(DecodeIasAnswer(a.left(330)));  // integer cut short

    a.replace(324, 4, Le32(2));
    a.replace(328, 4, Le32(3));
    a.replace(332, 3, Hex("000104"));
    auto o = DecodeIasAnswer(a);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Octets, Hex("000104"));
    EXPECT_FALSE(DecodeIasAnswer(a.left(334)));      // length says 3, 2 present
    a.replace(328, 4, Le32(1025));
    EXPECT_FALSE(DecodeIasAnswer(a));                // beyond the sequence's room
    a.replace(328, 4, Le32(0x80000000));
    EXPECT_FALSE(DecodeIasAnswer(a));
    EXPECT_FALSE(DecodeIasAnswer(a.left(100)));
}

TEST(IrdaRecords, AddressLayout)
{
    QByteArray a = EncodeAddress(0x44332211, "IrDA:IrCOMM");
    EXPECT_EQ(a, Hex("1a00") + Hex("11223344") + QByteArray("IrDA:IrCOMM") + QByteArray(14, '\0'));
    EXPECT_EQ(EncodeAddress(1, "IrLPT").size(), 31);
}
