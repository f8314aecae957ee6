#include "shell/DateTimeToSQLStr.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct SqlDateCase {
    QDateTime DateTime;
    QString Expected;
};

class DateTimeToSQLStrCase : public ::testing::TestWithParam<SqlDateCase> {};

const QLocale Locales[] = {
    QLocale::c(),
    QLocale(QLocale::Swedish, QLocale::Sweden),
    QLocale(QLocale::English, QLocale::UnitedStates),
    QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::Arabic, QLocale::Egypt),  // other digits
    QLocale(QLocale::Persian, QLocale::Iran),
    QLocale(QLocale::Finnish, QLocale::Finland),  // "." as time separator
};

TEST_P(DateTimeToSQLStrCase, SameTextInEveryLocale)
{
    const QLocale previous;
    for (const QLocale& locale : Locales) {
        QLocale::setDefault(locale);
        EXPECT_EQ(DateTimeToSQLStr(GetParam().DateTime), GetParam().Expected) << locale.name().toStdString();
    }
    QLocale::setDefault(previous);
}

QDateTime At(int Y, int Mo, int D, int H, int Mi, int S, int Ms = 0)
{
    return QDateTime(QDate(Y, Mo, D), QTime(H, Mi, S, Ms));
}

INSTANTIATE_TEST_SUITE_P(
    Times, DateTimeToSQLStrCase,
    ::testing::Values(SqlDateCase{At(2010, 3, 3, 14, 5, 9), "2010-03-03 14:05:09"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0), "2010-03-03"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0, 500), "2010-03-03 00:00:00"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0, 1), "2010-03-03 00:00:00"},
                      SqlDateCase{At(1999, 12, 31, 23, 59, 59, 999), "1999-12-31 23:59:59"},
                      SqlDateCase{At(2024, 2, 29, 9, 0, 0), "2024-02-29 09:00:00"},
                      SqlDateCase{At(2024, 2, 29, 12, 0, 0), "2024-02-29 12:00:00"}));

}  // namespace
