#include "dockframe/CalGasRanges.h"

#include <gtest/gtest.h>

namespace {

struct StemCase {
    const char* Name;
    const char* Stem;
};

TEST(CalGasRangeColumnStem, NamesAsTheColumnsSpellThem)
{
    const StemCase cases[] = {
        {"SO2HI", "so2"}, {"so2hi", "so2"}, {" SO2HI ", "so2"}, {"SO2", "so2"},  {"H2S", "h2s"},
        {"CO+", "CO+"},   {" CO+ ", "CO+"}, {"CO-", "CO-"},     {"co+", "co+"}, {"Cl2", "cl2"},
        {"ClO2", "clo2"}, {"LEL", "lel"},   {"", ""},
    };
    for (const StemCase& c : cases)
        EXPECT_EQ(CalGasRangeColumnStem(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Stem)) << c.Name;
}

TEST(CalGasRangeTypeCode, DisposableOnlyForType10)
{
    EXPECT_EQ(CalGasRangeTypeCode(10), "FD");
    EXPECT_EQ(CalGasRangeTypeCode(9), "QN");
    EXPECT_EQ(CalGasRangeTypeCode(0), "QN");
}

}  // namespace
