// Pure parts of the USB layer: the descriptor walk (also with hostile
// descriptors), control codes, pipe paths, and the libusb backend's id list.

#include "links/USB.h"
#include "platform/LibUsbBus.h"
#include "platform/Registry.h"
#include "platform/UsbBus.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <random>

using namespace platform;

namespace {

using Buffer = std::array<uint8_t, 256>;

// Copies the values, low 8 bits each, into a zero-filled 256-byte buffer; unlisted bytes stay
// zero, so a walk that reaches the padding meets a zero-length descriptor.
Buffer FromBytes(std::initializer_list<int> Bytes)
{
    Buffer b{};
    size_t i = 0;
    for (int v : Bytes)
        b[i++] = uint8_t(v);
    return b;
}

// Every table entry points inside the buffer and no count exceeds its slots.
void ExpectTableInBounds(const TDescriptorTable& T)
{
    EXPECT_LE(T.InterfaceCount, MaxInterfaces);
    EXPECT_GE(T.InterfaceCount, 0);
    EXPECT_LE(T.FirstInterfaceEndpointsFound, MaxPipes);
    EXPECT_LE(T.FirstInterfaceEndpointsFound, T.FirstInterfaceEndpoints);
    for (int i = 0; i < T.InterfaceCount; ++i) {
        EXPECT_GE(T.Interfaces[size_t(i)], 0);
        EXPECT_LT(T.Interfaces[size_t(i)], 256);
    }
    for (int k = 0; k < T.FirstInterfaceEndpointsFound; ++k) {
        EXPECT_GE(T.Endpoints[size_t(k)], 0);
        EXPECT_LT(T.Endpoints[size_t(k)], 256);
    }
}

TEST(CtlCode, GetConfigDescriptorRequest)
{
    EXPECT_EQ(IoctlGetConfigDescriptor, 0x00220000u);
    // Arguments are device type, function, method, access: the type goes to bit 16, access to bit
    // 14, function to bit 2 and method to the low two bits.
    EXPECT_EQ(CtlCode(0x22, 1, 2, 3), 0x22u << 16 | 3u << 14 | 1u << 2 | 2u);
}

TEST(PipePath, DevicePathThenPipeInTwoUpperCaseHexDigits)
{
    // Device path, two backslashes, PIPE, then the pipe number as two upper-case hex digits, so 10
    // becomes 0A.
    EXPECT_EQ(PipePath("dev", 3), "dev\\\\PIPE03");
    EXPECT_EQ(PipePath("dev", 10), "dev\\\\PIPE0A");
}

TEST(DeviceTypes, GuidsAndPacketSizes)
{
    EXPECT_EQ(DeviceTypeGuid(tpNorvale), "{6EE29A82-690F-11D8-A041-0030BD035F12}");
    EXPECT_EQ(DeviceTypeGuid(tpDVNorvale), "{0F690300-54BE-11D9-A041-0030BD035F12}");
    EXPECT_EQ(DeviceTypeGuid(tpTravick), "{17C13E00-54BE-11D8-A041-0030BD035F12}");
    EXPECT_EQ(DeviceTypeGuid(tpHalvornVendal6), "{D9A037FA-4214-4A73-8055-CD99EDDED50D}");
    EXPECT_EQ(PacketSizeBytes(szAuto), 0);
    EXPECT_EQ(PacketSizeBytes(sz64), 64);
    EXPECT_EQ(PacketSizeBytes(sz1024), 1024);
}

TEST(WalkConfigDescriptor, DockDescriptor)
{
    const Buffer b = FromBytes({0x09, 0x02, 0x2E, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,   // configuration
                                0x09, 0x04, 0x00, 0x00, 0x04, 0xFF, 0x00, 0x00, 0x00,   // interface, 4 endpoints
                                0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00,               // pipe 0: OUT 0x01
                                0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,               // pipe 1: IN 0x81
                                0x07, 0x05, 0x82, 0x02, 0x40, 0x00, 0x00,               // pipe 2: IN 0x82
                                0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00});             // pipe 3: OUT 0x02
    TDescriptorTable t;
    WalkConfigDescriptor(b, t);
    // Entries are byte offsets: configuration at 0, interface at 9, and 7-byte endpoints at 18,
    // 25, 32 and 39; the declared 4 is the interface's count byte.
    EXPECT_EQ(t.Configuration, 0);
    EXPECT_EQ(t.InterfaceCount, 1);
    EXPECT_EQ(t.Interfaces[0], 9);
    EXPECT_EQ(t.FirstInterfaceEndpoints, 4);
    EXPECT_EQ(t.FirstInterfaceEndpointsFound, 4);
    EXPECT_EQ((std::array<int, 4>{t.Endpoints[0], t.Endpoints[1], t.Endpoints[2], t.Endpoints[3]}),
              (std::array<int, 4>{18, 25, 32, 39}));
    // Unfilled endpoint slots hold -1.
    EXPECT_EQ(t.Endpoints[4], -1);
}

TEST(WalkConfigDescriptor, SecondInterfaceKeepsTheFirstInterfacesEndpoints)
{
    const Buffer b = FromBytes({0x09, 0x02, 0x2A, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32,
                                0x09, 0x04, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00,
                                0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
                                0x09, 0x04, 0x01, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00,
                                0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00});
    TDescriptorTable t;
    WalkConfigDescriptor(b, t);
    EXPECT_EQ(t.InterfaceCount, 2);
    // The second interface starts at 9 + 9 + 7 = 25 and is counted, but only the first interface's
    // endpoints are stored, so slot 1 stays -1.
    EXPECT_EQ(t.Interfaces[1], 25);
    EXPECT_EQ(t.FirstInterfaceEndpoints, 1);
    EXPECT_EQ(t.Endpoints[0], 18);
    EXPECT_EQ(t.Endpoints[1], -1);
}

// Expected interface count, endpoints the first interface declares, and endpoints the walk reports
// for one hostile buffer.
struct HostileCase {
    const char* Name;
    Buffer Bytes;
    int Interfaces;
    int Declared;
    int Found;
};

Buffer ManyInterfaces()
{
    // Twelve interfaces of 9 bytes, no endpoints, total length 0xFFFF.
    Buffer b = FromBytes({0x09, 0x02, 0xFF, 0xFF});
    // Interface i sits at 9 + 9i with length 9 and type 4, so twelve interfaces end at byte 117,
    // more than MaxInterfaces can hold.
    for (int i = 0; i < 12; ++i) {
        b[size_t(9 + 9 * i)] = 9;
        b[size_t(10 + 9 * i)] = 4;
    }
    return b;
}

Buffer ManyEndpoints()
{
    // One interface declaring and holding twelve endpoints.
    Buffer b = FromBytes({0x09, 0x02, 0xFF, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
                          0x09, 0x04, 0x00, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00});
    // Endpoints have length 7 and type 5 and sit at 18 + 7k; the count byte 0x0C declares all
    // twelve, more than there are MaxPipes slots.
    for (int k = 0; k < 12; ++k) {
        b[size_t(18 + 7 * k)] = 7;
        b[size_t(19 + 7 * k)] = 5;
    }
    return b;
}

Buffer LongDescriptors()
{
    // Lengths of 255 run past the end of the buffer.
    Buffer b = FromBytes({0xFF, 0x02, 0xFF, 0xFF});
    // The header claims 255 bytes, so the next descriptor starts at the last byte and its length
    // 0xFF reaches past the end.
    b[255] = 0xFF;
    return b;
}

Buffer InterfaceAtTheVeryEnd()
{
    // The interface's endpoint count would lie past the buffer.
    Buffer b = FromBytes({0xFE, 0x02, 0xFF, 0xFF});
    // A 2-byte interface descriptor fills bytes 254 and 255; its endpoint count, four bytes in,
    // would be at 258, so zero declared endpoints are expected.
    b[254] = 0x02;
    b[255] = 0x04;
    return b;
}

// Zero-length descriptors end the walk: one at byte 9 leaves no interface, and one after an
// endpoint leaves 1 of 3 found; over-full buffers expect counts clamped to MaxInterfaces and
// MaxPipes.
const HostileCase Hostile[] = {
    {"AllZero", Buffer{}, 0, 0, 0},
    {"ZeroLengthInterface", FromBytes({0x09, 0x02, 0x40, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x00}), 0, 0, 0},
    {"ZeroLengthEndpoint",
     FromBytes({0x09, 0x02, 0x40, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
                0x09, 0x04, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x00, 0x00,
                0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
                0x00}),
     1, 3, 1},
    {"TruncatedEndpoints",
     FromBytes({0x09, 0x02, 0x2E, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
                0x09, 0x04, 0x00, 0x00, 0x05, 0xFF, 0x00, 0x00, 0x00,
                0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
                0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00}),
     1, 5, 2},
    {"MoreThanNineInterfaces", ManyInterfaces(), MaxInterfaces, 0, 0},
    {"MoreThanEightEndpoints", ManyEndpoints(), 1, 12, MaxPipes},
    {"LengthsRunningPastTheBuffer", LongDescriptors(), 1, 0, 0},
    {"InterfaceAtTheVeryEnd", InterfaceAtTheVeryEnd(), 1, 0, 0},
};

class HostileDescriptor : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDescriptor, WalkStaysInsideBufferAndTable)
{
    const HostileCase& c = GetParam();
    const Buffer b = c.Bytes;  // a buffer of its own, so reads past it are caught
    TDescriptorTable t;
    WalkConfigDescriptor(b, t);
    ExpectTableInBounds(t);
    EXPECT_EQ(t.InterfaceCount, c.Interfaces);
    EXPECT_EQ(t.FirstInterfaceEndpoints, c.Declared);
    EXPECT_EQ(t.FirstInterfaceEndpointsFound, c.Found);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDescriptor, ::testing::ValuesIn(Hostile),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(WalkConfigDescriptor, RandomBuffersStayInBounds)
{
    // A fixed seed repeats the same 5000 buffers on each run; even rounds use only bytes 0 to 12,
    // which gives many small lengths and counts.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 12);
    for (int round = 0; round < 5000; ++round) {
        Buffer b{};
        for (auto& v : b)
            v = uint8_t(round % 2 ? byte(random) : small(random));
        TDescriptorTable t;
        WalkConfigDescriptor(b, t);
        ExpectTableInBounds(t);
        // HasFailure stays true once any round has failed, so the test stops at the first bad
        // round and names it.
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

TEST(LibUsbIds, ParsesVendorProductPairs)
{
    using V = std::vector<UsbId>;
    // Entries are vendor:product, one to four hex digits each in either case, split by ';';
    // surrounding spaces and an empty trailing entry are ignored.
    EXPECT_EQ(LibUsbBus::ParseIds("04d8:000a"), (V{{0x04d8, 0x000a}}));
    EXPECT_EQ(LibUsbBus::ParseIds(" 04D8:000A ; 1234:5678;"), (V{{0x04d8, 0x000a}, {0x1234, 0x5678}}));
    EXPECT_EQ(LibUsbBus::ParseIds("1:2"), (V{{1, 2}}));
    EXPECT_TRUE(LibUsbBus::ParseIds("").empty());
    // Rejected: a missing or empty half, a non-hex digit, five digits, a '-' separator or a third
    // field.
    for (const char* bad : {"04d8", "04d8:", ":000a", "04d8:000g", "12345:0001", "04d8-000a", "04d8:000a:1"})
        EXPECT_TRUE(LibUsbBus::ParseIds(bad).empty()) << bad;
    // A bad entry is dropped while the valid ones beside it are kept.
    EXPECT_EQ(LibUsbBus::ParseIds("junk;04d8:000a"), (V{{0x04d8, 0x000a}}));
}

TEST(LibUsbIds, ReadFromTheRegistryPerInterfaceClass)
{
    testing_support::ScopedRegistryFile file;
    const QString guid = DeviceTypeGuid(tpNorvale);
    // Ids are stored under IdsKey in a value named by the class guid; another guid, here Travick,
    // finds no value and gets an empty list.
    ASSERT_TRUE(Registry::Machine().Write(LibUsbBus::IdsKey, guid, "04d8:000a;04d8:000b"));
    EXPECT_EQ(LibUsbBus::ConfiguredIds(guid), (std::vector<UsbId>{{0x04d8, 0x000a}, {0x04d8, 0x000b}}));
    EXPECT_TRUE(LibUsbBus::ConfiguredIds(DeviceTypeGuid(tpTravick)).empty());
}

TEST(LibUsbBus, NoConfiguredIdsListsNoDevice)
{
    testing_support::ScopedRegistryFile file;
    LibUsbBus bus;
    // Listing still returns a value when nothing is configured; an empty list, not an absent
    // result, means no device.
    auto none = bus.ListDevicePaths(DeviceTypeGuid(tpNorvale));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());

    // Only unusable entries: still nothing configured.
    ASSERT_TRUE(Registry::Machine().Write(LibUsbBus::IdsKey, DeviceTypeGuid(tpNorvale), "none;x:y"));
    auto stillNone = bus.ListDevicePaths(DeviceTypeGuid(tpNorvale));
    ASSERT_TRUE(stillNone.has_value());
    EXPECT_TRUE(stillNone->isEmpty());
}

}  // namespace
