/*
 * FilterPrintable keeps letters, digits, blanks and the characters ! # $ % & ' , - . / and drops
 * every other character, including controls and non-ASCII letters. It then trims the outer blanks
 * and returns the default when nothing is left. Inner blanks stay, so "Lot é 5" becomes "Lot  5".
 */
#include "shell/FilterPrintable.h"

#include <gtest/gtest.h>

namespace {

// Default is returned whenever filtering and trimming leave an empty text, as with "" or " ( ) ( )
// ".
struct FilterCase {
    QString Text;
    QString Default;
    QString Expected;
};

class FilterPrintableCase : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterPrintableCase, KeepsOnlyTheListedCharacters)
{
    EXPECT_EQ(FilterPrintable(GetParam().Text, GetParam().Default), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FilterPrintableCase,
    ::testing::Values(
        FilterCase{"Lot#12 (A)", " ", "Lot#12 A"},
        FilterCase{"a;b", "N/A", "ab"},
        FilterCase{" ( ) ( ) ", "N/A", "N/A"},
        FilterCase{"", " ", " "},
        FilterCase{"   ", "N/A", "N/A"},
        // Every kept character, in order.
        FilterCase{" !#$%&',-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "",
                   "!#$%&',-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
        // Every dropped character of the printable ASCII range.
        FilterCase{"\"()*+:;<=>?@[\\]^_`{|}~", "none", "none"},
        FilterCase{QStringLiteral("PO\t12\r\n34\x7f"), "", "PO1234"},
        FilterCase{QString::fromUtf8("Lot é 5 µ"), "", "Lot  5"},
        FilterCase{"  inner  blanks  stay  ", "", "inner  blanks  stay"}));

}  // namespace
