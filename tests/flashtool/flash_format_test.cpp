// The value-only decisions of the flash upload window: progress display,
// the upload clock, which instruments are refused, the texts for refused
// files and finished uploads.

#include "flashtool/FlashFormat.h"
#include "flashtool/FlashTexts.h"

#include <gtest/gtest.h>

using namespace flashformat;

// Checks the value-only helpers behind the upload window with fixed inputs and exact expected
// strings or numbers, so any change to wording or rounding shows up here. It covers the address,
// page and gauge texts for older and GX images, the minutes-and-seconds upload clock, reading and
// comparing version texts, the table of refused instruments, and the texts for invalid files, type
// mismatches and finished uploads. No window, link or simulator is involved.
TEST(FlashFormat, ProgressOfAnOlderImage)
{
    // Offset 6200: address 0x1100 + 6200 = 0x2938, page 6200 div 64.
    EXPECT_EQ(AddressText(6200), "Address: 02938");
    EXPECT_EQ(PageText(6200, false), "Sending PAGE 96");
    // The gauge scales offset over image size to 99, not 100: 6200 / 32258 × 99 = 19.03, shown as
    // 19.
    EXPECT_EQ(GaugePosition(6200, 32258), 19);  // 19.03
    // 62 / 32258 × 99 = 0.19, so after the first 62-byte step the gauge still reads 0.
    EXPECT_EQ(GaugePosition(62, 32258), 0);
    // 32240 / 32258 × 99 = 98.94 gives 99, so the value is rounded to the nearest whole number,
    // not truncated.
    EXPECT_EQ(GaugePosition(32240, 32258), 99);
}

TEST(FlashFormat, ProgressOfAGXImage)
{
    // GX offsets use the same 0x1100 base: 126 = 0x7E gives 0117E, always five hex digits with
    // leading zeros.
    EXPECT_EQ(AddressText(126), "Address: 0117E");
    EXPECT_EQ(AddressText(49140), "Address: 0D0F4");
    // GX pages are 128 bytes: 49140 / 128 = 383.9 gives page 383, and offset 127 is still page 0.
    EXPECT_EQ(PageText(49140, true), "Sending PAGE 383");
    EXPECT_EQ(PageText(127, true), "Sending PAGE 0");
    EXPECT_EQ(GaugePosition(24577, 49154), 50);  // 49.5 rounds up
    EXPECT_EQ(GaugePosition(5, 0), 0);           // no size: no division
}

TEST(FlashFormat, UploadClock)
{
    // Minutes carry no padding and seconds always two digits: 75 s is 1:15, and 600 s is 10:00.
    EXPECT_EQ(ElapsedText(0), "Time: 0:00");
    EXPECT_EQ(ElapsedText(9), "Time: 0:09");
    EXPECT_EQ(ElapsedText(75), "Time: 1:15");
    EXPECT_EQ(ElapsedText(600), "Time: 10:00");
}

TEST(FlashFormat, VersionTextsAsNumbers)
{
    EXPECT_DOUBLE_EQ(VersionNumber("9.5"), 9.5);
    EXPECT_DOUBLE_EQ(VersionNumber("0.3"), 0.3);
    EXPECT_DOUBLE_EQ(VersionNumber("6.15"), 6.15);
    // Text that is not a plain decimal number reads as 0.0 rather than failing: empty text, a
    // leading letter, a comma and "inf" alike.
    EXPECT_DOUBLE_EQ(VersionNumber(""), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber("x1"), 0.0);
    EXPECT_DOUBLE_EQ(VersionNumber("9,5"), 0.0);  // only "." separates decimals
    EXPECT_DOUBLE_EQ(VersionNumber("inf"), 0.0);
    // A trailing zero makes no difference (9.50 equals 9.5), but 9.51 against 9.5 does.
    EXPECT_TRUE(SameVersion(VersionNumber("9.50"), VersionNumber("9.5")));
    EXPECT_FALSE(SameVersion(VersionNumber("9.51"), VersionNumber("9.5")));
}

TEST(FlashFormat, WhichInstrumentsAreRefused)
{
    struct Case {
        const char* What;
        int Type;
        bool GX;
        char Variant;
        const char* Firmware;
        // std::nullopt means the instrument is accepted; otherwise the exact text the window
        // shows.
        std::optional<QString> Refusal;
    };
    const QString ferrind = flashtexts::FerrindRefused;
    // Type 10 is refused unless its variant is P on older firmware or D on GX; type 9 is never
    // refused for its variant. Firmware 0.3 and 0.49 are refused with the version quoted in the
    // text, while 0.5, 0 and the unparsable x1 (which reads as 0) pass.
    const Case cases[] = {
        {"disposable, older, P", 10, false, 'P', "7.6", std::nullopt},
        {"disposable, older, A", 10, false, 'A', "7.6", ferrind},
        {"disposable, older, blank", 10, false, ' ', "7.5", ferrind},
        {"disposable, GX, D", 10, true, 'D', "9.5", std::nullopt},
        {"disposable, GX, P", 10, true, 'P', "9.5", ferrind},
        {"disposable, GX, S", 10, true, 'S', "9.5", ferrind},
        {"single-gas, any variant", 9, false, 'A', "7.6", std::nullopt},
        {"single-gas, GX", 9, true, 'S', "9.5", std::nullopt},
        {"firmware 0.3", 9, false, ' ', "0.3",
         QString("The current Flash version (0.3) does not support Flash Upload via Infrared! Please contact "
                 "Kestrane Radizivurizoruv.")},
        {"firmware 0.49", 9, false, ' ', "0.49",
         QString("The current Flash version (0.49) does not support Flash Upload via Infrared! Please contact "
                 "Kestrane Radizivurizoruv.")},
        {"firmware 0.5", 9, false, ' ', "0.5", std::nullopt},
        {"firmware 0", 9, false, ' ', "0", std::nullopt},
        {"firmware not a number", 9, false, 'A', "x1", std::nullopt},
        // The disposable refusal comes first.
        {"disposable with firmware 0.3", 10, false, ' ', "0.3", ferrind},
    };
    // Each failure is labelled with the case's description.
    for (const Case& c : cases)
        EXPECT_EQ(RefusalText(c.Type, c.GX, c.Variant, c.Firmware), c.Refusal) << c.What;
}

TEST(FlashFormat, TextsOfRefusedFilesAndFinishedUploads)
{
    // The wording is chosen from the GX flag together with the instrument type, 9 or 10.
    EXPECT_EQ(InvalidFileText(true, 9), "This is not a valid flash file for Quilant GX!");
    EXPECT_EQ(InvalidFileText(true, 10), "This is not a valid flash file for Ferrind GX!");
    EXPECT_EQ(InvalidFileText(false, 9), "This is not a valid flash file for Quilant!");
    EXPECT_EQ(InvalidFileText(false, 10), "This is not a valid flash file for Ferrind (KJ)!");

    // A blank first argument never counts as a difference, but a blank second argument does, as
    // 'A' against ' ' shows.
    EXPECT_FALSE(FileTypeDiffers(' ', 'S'));
    EXPECT_FALSE(FileTypeDiffers('S', 'S'));
    EXPECT_TRUE(FileTypeDiffers('S', 'A'));
    EXPECT_TRUE(FileTypeDiffers('A', ' '));
    // The argument character is quoted inside the question, and \r separates the warning from
    // "Proceed anyway?".
    EXPECT_EQ(FileTypeDiffersText('A'),
              "The flash file type that you are loading \"A\" is different then the instrument type!\rProceed anyway?");

    // With the first flag set the GX text is chosen whatever the second flag is; only non-GX
    // uploads get the two wordings below.
    EXPECT_EQ(CompletedText(true, true), flashtexts::CompletedGX);
    EXPECT_EQ(CompletedText(true, false), flashtexts::CompletedGX);
    EXPECT_EQ(CompletedText(false, true),
              "Flash Upload Completed, Please remove instrument from dock and wait for the instrument to restart.");
    EXPECT_EQ(CompletedText(false, false), "Flash Upload Completed. Please wait for the instrument to restart.");
}
