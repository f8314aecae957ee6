/*
 * Turns a run mode number into the text for the main window's caption, and each named mode has its
 * own fixed literal.
 */
#include "shell/GlobalOptions.h"

QString RunModeCaptionSuffix(uint16_t SoftwareType)
{
    switch (SoftwareType) {
    case RunMode::Beta: return QStringLiteral(" (BETA)");
    case RunMode::Debug: return QStringLiteral(" (DEBUG)");
    case RunMode::Shop: return QStringLiteral(" (SHOP)");
    case RunMode::ShopBeta: return QStringLiteral(" (SHOP)(BETA)");
    case RunMode::ShopDebug: return QStringLiteral(" (SHOP)(DEBUG)");
    case RunMode::FlashOnly: return QStringLiteral(" (FLASH ONLY)");
    case RunMode::DownloadAndFlashOnly: return QStringLiteral(" (DL and FLASH ONLY)");
    case RunMode::FlashAndCalOnly: return QStringLiteral(" (FLASH and CAL ONLY)");
    case RunMode::SerialNumberUpdate: return QStringLiteral(" (Serial # Update)");
    case RunMode::QC: return QStringLiteral(" (QC)");
    // Normal mode (10) has no case, so it lands here along with any unknown value such as 5, and
    // gets an empty string.
    default: return QString();
    }
}
