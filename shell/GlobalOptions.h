#pragma once
// Every option of dockhost in one record. Dock frames, dialogs and the main
// window read and write the fields directly on the GUI thread;
// LoadRegistryDefaults and SaveRegistryDefaults (RegistryDefaults.h) move
// them to and from the registry. Worker-thread tasks get a copy taken on the
// GUI thread instead (TGlobalVars::Snapshot, GlobalVars.h).
//
// A "text flag" is a string holding "True" or "False"; readers compare with
// "True" exactly, letter case included (IsTextFlagSet), anything else counts
// as not set.

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>

// Registry keys of the local-machine hive.
inline const QString VendalRegKey = QStringLiteral("Software\\Halvorn\\Vendal");
inline const QString NorvaleRegKey = QStringLiteral("Software\\Halvorn\\Norvale");
inline const QString NorvaleQCRegKey = QStringLiteral("Software\\Halvorn\\Norvale\\QC");
inline const QString PellmarkRegKey = QStringLiteral("Software\\Halvorn\\Pellmark");
inline const QString FlashUtilitiesRegKey = QStringLiteral("SOFTWARE\\Halvorn\\Flash Upload Utilities");

// Run modes (SoftwareType).
namespace RunMode {
inline constexpr uint16_t Beta = 1;
inline constexpr uint16_t Normal = 10;
inline constexpr uint16_t Debug = 20;
inline constexpr uint16_t Shop = 100;
inline constexpr uint16_t ShopBeta = 101;
inline constexpr uint16_t ShopDebug = 102;
inline constexpr uint16_t FlashOnly = 200;
inline constexpr uint16_t DownloadAndFlashOnly = 201;
inline constexpr uint16_t FlashAndCalOnly = 202;
inline constexpr uint16_t SerialNumberUpdate = 300;
inline constexpr uint16_t QC = 999;
}  // namespace RunMode

// The text appended to the main window's caption in a run mode; empty for
// normal mode and for values that are no run mode.
QString RunModeCaptionSuffix(uint16_t SoftwareType);

inline const QString TextFlagTrue = QStringLiteral("True");
inline const QString TextFlagFalse = QStringLiteral("False");
inline bool IsTextFlagSet(const QString& Flag) { return Flag == TextFlagTrue; }
inline QString TextFlag(bool Set) { return Set ? TextFlagTrue : TextFlagFalse; }

inline const QString DefaultCalGasNumber = QStringLiteral("N/A");
inline const QString DefaultQCDir = QStringLiteral("G:\\QcData");
inline const QString DefaultTemplateName = QStringLiteral("Generic(No Change)");
// A flash file name that names no file.
inline const QString NoFlashFile = QStringLiteral(" ");

struct TGlobalOptions {
    uint16_t SoftwareType = RunMode::Normal;
    int32_t DockTimeout = 3;               // seconds
    int32_t QuilantCommandTimeout = 30;    // seconds
    QString PrintCalCertificate = TextFlagFalse;
    QString PrintBumpCertificate = TextFlagFalse;
    QString CalGasLotNum = DefaultCalGasNumber;
    QString CalGasPONum = DefaultCalGasNumber;
    int32_t CalDueReminderInterval = 30;   // days
    QString TLVProLocation;
    int32_t NetworkVerifyInterval = 10;    // minutes
    int32_t ListeningModeInterval = 10;
    int32_t ListeningModeUnits = 1;        // 1 minutes, 2 hours, 3 days
    QString PlaySoundOnFault = TextFlagFalse;
    QString FaultSoundFile;                // file name in the sounds folder
    QString SkipCal = TextFlagFalse;
    QString CalNow = TextFlagFalse;
    QString DockSetupConnectionString;
    bool AlwaysEnterSerialNumber = false;
    QString FlashQuilant = TextFlagFalse;
    bool InstrFlashFound = false;
    QString FlashFileNameA = NoFlashFile;
    QString FlashFileNameB = NoFlashFile;
    QString FlashFileNameC = NoFlashFile;
    QString FlashFileNameU = NoFlashFile;
    QString FlashFileNameV = NoFlashFile;
    QString FlashFileNameP = NoFlashFile;
    QString FlashFileNameGXA = NoFlashFile;
    QString FlashFileNameGXB = NoFlashFile;
    QString FlashFileNameGXS = NoFlashFile;
    QString FlashFileNameGXD = NoFlashFile;
    bool AskDockFlashUpgrade = true;
    bool ShowListenFlashNotice = true;
    bool EmailEnabled = false;
    std::array<int32_t, 4> SMTPAddress{};  // first octet first
    QString EmailRecipient;
    QString EmailAddedText;
    QLocale FormatSettings = QLocale::system();
    QString PellmarkLocation;
    QString DisplayGasReadings = TextFlagTrue;
    QString QCDir = DefaultQCDir;
    int32_t QCO2GasValue = 18;
    int32_t QCPurgeTime = 90;              // seconds
    int32_t QCGasTime = 60;
    int32_t QCO2PurgeTime = 90;
    int32_t QCO2GasTime = 60;
    int32_t TemplateID = 0;
    QString TemplateName = DefaultTemplateName;
    QString QuilantDataLocation;           // folder with a trailing separator
    QString DLToVendalDb = TextFlagFalse;
};
