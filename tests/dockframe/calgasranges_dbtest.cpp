#include "dockframe/CalGasRanges.h"
#include "shell/DBConnection.h"
#include "shell/ShellDbFixture.h"

#include <gtest/gtest.h>

namespace {

class CalGasRanges : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Db->Exec("INSERT INTO autocalgasranges (instrumenttype, so2minautospancal, so2maxautospancal, "
                             "h2sminautospancal, h2smaxautospancal, \"co+minautospancal\", \"co+maxautospancal\") "
                             "VALUES ('QN', 20, 200, 100, 500, 300, 3000)"))
            << Db->Error().toStdString();
        ASSERT_TRUE(Db->Exec("INSERT INTO autocalgasranges (instrumenttype, h2sminautospancal, h2smaxautospancal) "
                             "VALUES ('FD', 150, 250)"))
            << Db->Error().toStdString();
    }
    std::pair<int32_t, int32_t> Ranges(int Type, const QString& Gas)
    {
        int32_t min = -1, max = -1;
        GetSensorCalGasRanges(Type, Gas, min, max);
        return {min, max};
    }
};

TEST_F(CalGasRanges, ReadsTheRowOfTheInstrumentType)
{
    EXPECT_EQ(Ranges(9, "H2S"), std::make_pair(100, 500));
    EXPECT_EQ(Ranges(10, "H2S"), std::make_pair(150, 250));
    // Any type but 10 reads the single-gas row.
    EXPECT_EQ(Ranges(0, "H2S"), std::make_pair(100, 500));
}

TEST_F(CalGasRanges, HighRangeSO2AndSignedCOColumns)
{
    EXPECT_EQ(Ranges(9, "SO2HI"), std::make_pair(20, 200));
    EXPECT_EQ(Ranges(9, "CO+"), std::make_pair(300, 3000));
}

TEST_F(CalGasRanges, ZeroWithoutRowColumnOrValue)
{
    ASSERT_TRUE(Db->Exec("DELETE FROM autocalgasranges WHERE instrumenttype = 'FD'"));
    EXPECT_EQ(Ranges(10, "H2S"), std::make_pair(0, 0));        // no row
    EXPECT_EQ(Ranges(9, "XYZ"), std::make_pair(0, 0));         // no such column
    EXPECT_EQ(Ranges(9, "CO"), std::make_pair(0, 0));          // empty columns
    EXPECT_EQ(Ranges(9, "h2s' OR 'x"), std::make_pair(0, 0));  // a name is never SQL
}

TEST_F(CalGasRanges, OneRowServesEveryGasOfADisplay)
{
    const TCalGasRangeRow row = ReadCalGasRangeRow(9);
    // The row stays usable after its connection is gone.
    ASSERT_TRUE(Db->Exec("DELETE FROM autocalgasranges"));
    struct Case {
        const char* Gas;
        std::pair<int32_t, int32_t> Limits;
    };
    for (const Case& c : {Case{"H2S", {100, 500}}, Case{"SO2HI", {20, 200}}, Case{"CO+", {300, 3000}},
                          Case{"CO", {0, 0}}, Case{"XYZ", {0, 0}}}) {
        int32_t min = -1, max = -1;
        row.Limits(c.Gas, min, max);
        EXPECT_EQ(std::make_pair(min, max), c.Limits) << c.Gas;
    }
    int32_t min = -1, max = -1;
    ReadCalGasRangeRow(9).Limits("H2S", min, max);  // no row now
    EXPECT_EQ(std::make_pair(min, max), std::make_pair(0, 0));
}

TEST_F(CalGasRanges, NothingWithoutTheDatabase)
{
    SQLServerAvailable = false;
    EXPECT_EQ(Ranges(9, "H2S"), std::make_pair(0, 0));
    SQLServerAvailable = true;
    DBSettings.ServerPort = "0";  // no connection
    EXPECT_EQ(Ranges(9, "H2S"), std::make_pair(0, 0));
}

// The row every dock frame reads alike is read once per instrument type: a
// second frame (or display) takes the row read before, with no connection
// of its own.
TEST_F(CalGasRanges, TheSharedRowIsReadOncePerType)
{
    auto limits = [](int Type, const char* Gas) {
        int32_t min = -1, max = -1;
        SharedCalGasRangeRow(Type).Limits(Gas, min, max);
        return std::make_pair(min, max);
    };
    const long long before = TDBConnection::OpenedCount();
    EXPECT_EQ(limits(9, "H2S"), std::make_pair(100, 500));
    EXPECT_EQ(limits(10, "H2S"), std::make_pair(150, 250));
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 2);
    ASSERT_TRUE(Db->Exec("DELETE FROM autocalgasranges"));
    EXPECT_EQ(limits(9, "H2S"), std::make_pair(100, 500));
    EXPECT_EQ(limits(9, "SO2HI"), std::make_pair(20, 200));
    EXPECT_EQ(limits(10, "H2S"), std::make_pair(150, 250));
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 2);
}

// A read that failed is not kept: the next frame reads the row again.
TEST_F(CalGasRanges, AFailedReadOfTheSharedRowIsTriedAgain)
{
    ASSERT_TRUE(Db->Exec("ALTER TABLE autocalgasranges RENAME TO autocalgasranges_away"));
    int32_t min = -1, max = -1;
    SharedCalGasRangeRow(9).Limits("H2S", min, max);
    EXPECT_EQ(std::make_pair(min, max), std::make_pair(0, 0));
    ASSERT_TRUE(Db->Exec("ALTER TABLE autocalgasranges_away RENAME TO autocalgasranges"));
    SharedCalGasRangeRow(9).Limits("H2S", min, max);
    EXPECT_EQ(std::make_pair(min, max), std::make_pair(100, 500));
}

}  // namespace
