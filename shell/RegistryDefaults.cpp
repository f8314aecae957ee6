#include "shell/RegistryDefaults.h"

#include "platform/Dialogs.h"
#include "shell/FilterPrintable.h"
#include "shell/PrinterInstalled.h"
#include "shell/RegistryStrings.h"
#include "shell/TrailingBackslash.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

QString ReadNorvale(const QString& Name) { return ReadRegistryString(NorvaleRegKey, Name); }

// Decimal integer text, blanks around it allowed; nullopt when it is not one.
std::optional<int32_t> IntegerText(const QString& Text)
{
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

int32_t ReadInteger(const QString& Key, const QString& Name, int32_t Default)
{
    return IntegerText(ReadRegistryString(Key, Name)).value_or(Default);
}

// Integer text taken only when above zero.
int32_t ReadPositive(const QString& Name, int32_t Default)
{
    const int32_t value = ReadInteger(NorvaleRegKey, Name, Default);
    return value > 0 ? value : Default;
}

// A text flag is kept as read (a leading blank included); a value that is
// empty after trimming gives Default.
QString ReadFlag(const QString& Name, const QString& Default)
{
    const QString value = ReadNorvale(Name);
    return value.trimmed().isEmpty() ? Default : value;
}

QString ReadGasNumber(const QString& Name)
{
    const QString value = FilterPrintable(ReadNorvale(Name), QStringLiteral(" "));
    return value.trimmed().isEmpty() ? DefaultCalGasNumber : value;
}

// The fault sound is a file in the sounds folder: a name that reaches into
// another folder does not name one.
bool IsPlainFileName(const QString& Name)
{
    return !Name.contains(QLatin1Char('/')) && !Name.contains(QDir::separator()) &&
           Name != QLatin1String(".") && Name != QLatin1String("..");
}

// Step 1: the defaults of everything this loading reads or derives.
void SetLoadedDefaults(TGlobalOptions& O, const QString& ProgramFolder)
{
    const TGlobalOptions d;
    O.SoftwareType = d.SoftwareType;
    O.DockTimeout = d.DockTimeout;
    O.QuilantCommandTimeout = d.QuilantCommandTimeout;
    O.PrintCalCertificate = d.PrintCalCertificate;
    O.PrintBumpCertificate = d.PrintBumpCertificate;
    O.CalGasLotNum = d.CalGasLotNum;
    O.CalGasPONum = d.CalGasPONum;
    O.CalDueReminderInterval = d.CalDueReminderInterval;
    O.NetworkVerifyInterval = d.NetworkVerifyInterval;
    O.ListeningModeInterval = d.ListeningModeInterval;
    O.ListeningModeUnits = d.ListeningModeUnits;
    O.PlaySoundOnFault = d.PlaySoundOnFault;
    O.FaultSoundFile = d.FaultSoundFile;
    O.SkipCal = d.SkipCal;
    O.CalNow = d.CalNow;
    O.FlashQuilant = d.FlashQuilant;
    O.InstrFlashFound = d.InstrFlashFound;
    O.FlashFileNameA = d.FlashFileNameA;
    O.FlashFileNameB = d.FlashFileNameB;
    O.FlashFileNameC = d.FlashFileNameC;
    O.FlashFileNameU = d.FlashFileNameU;
    O.FlashFileNameV = d.FlashFileNameV;
    O.FlashFileNameP = d.FlashFileNameP;
    O.FlashFileNameGXA = d.FlashFileNameGXA;
    O.FlashFileNameGXB = d.FlashFileNameGXB;
    O.FlashFileNameGXS = d.FlashFileNameGXS;
    O.FlashFileNameGXD = d.FlashFileNameGXD;
    O.PellmarkLocation = d.PellmarkLocation;
    O.DisplayGasReadings = d.DisplayGasReadings;
    O.QCDir = d.QCDir;
    O.QCO2GasValue = d.QCO2GasValue;
    O.QCPurgeTime = d.QCPurgeTime;
    O.QCGasTime = d.QCGasTime;
    O.QCO2PurgeTime = d.QCO2PurgeTime;
    O.QCO2GasTime = d.QCO2GasTime;
    O.QuilantDataLocation = ProgramFolder + QStringLiteral("QuilantData") + QDir::separator();
    O.DLToVendalDb = d.DLToVendalDb;
}

void LoadSessionFolder(TGlobalOptions& O)
{
    const QString stored = ReadRegistryString(VendalRegKey, QStringLiteral("QuilantDataLocation"));
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        O.QuilantDataLocation = stored;
    O.QuilantDataLocation = AddTrailingBackslash(O.QuilantDataLocation);
    if (!QFileInfo(O.QuilantDataLocation).isDir() && !QDir().mkdir(O.QuilantDataLocation))
        throw ESessionFolderError(
            QStringLiteral("Cannot create Session Download Directory %1").arg(O.QuilantDataLocation));
}

void LoadQCValues(TGlobalOptions& O)
{
    const QString dir = ReadRegistryString(NorvaleQCRegKey, QStringLiteral("QCDir"));
    O.QCDir = dir.trimmed().isEmpty() ? DefaultQCDir : dir;
    O.QCO2GasValue = ReadInteger(NorvaleQCRegKey, QStringLiteral("QC02GasValue"), O.QCO2GasValue);
    O.QCO2PurgeTime = ReadInteger(NorvaleQCRegKey, QStringLiteral("QCO2PurgeTime"), O.QCO2PurgeTime);
    O.QCPurgeTime = ReadInteger(NorvaleQCRegKey, QStringLiteral("QCPurgeTime"), O.QCPurgeTime);
    O.QCO2GasTime = ReadInteger(NorvaleQCRegKey, QStringLiteral("QCO2GasTime"), O.QCO2GasTime);
    O.QCGasTime = ReadInteger(NorvaleQCRegKey, QStringLiteral("QCGasTime"), O.QCGasTime);
}

}  // namespace

bool LoadRegistryDefaults(TGlobalOptions& O, const TRegistryDefaultsHooks& Hooks)
{
    const QString programFolder = AddTrailingBackslash(Hooks.ProgramFolder);
    SetLoadedDefaults(O, programFolder);
    LoadSessionFolder(O);
    O.DLToVendalDb = TextFlagFalse;  // every start begins with files

    O.CalGasLotNum = ReadGasNumber(QStringLiteral("CalGasLotNum"));
    O.CalGasPONum = ReadGasNumber(QStringLiteral("CalGasPONum"));

    // A stored 0 stands for 30 (for the units: 1); other values are taken
    // as stored. A negative period would run the timers without a pause:
    // it keeps the default, as a text that is no number does.
    const TGlobalOptions d;
    const auto readPeriod = [](const QString& Name, int32_t Current, int32_t Default) {
        const int32_t value = ReadInteger(NorvaleRegKey, Name, Current);
        return value == 0 ? 30 : value < 0 ? Default : value;
    };
    O.NetworkVerifyInterval =
        readPeriod(QStringLiteral("NetworkVerifyInterval"), O.NetworkVerifyInterval, d.NetworkVerifyInterval);
    O.ListeningModeInterval =
        readPeriod(QStringLiteral("ListeningModeInterval"), O.ListeningModeInterval, d.ListeningModeInterval);
    O.ListeningModeUnits = ReadInteger(NorvaleRegKey, QStringLiteral("ListeningModeUnits"), O.ListeningModeUnits);
    if (O.ListeningModeUnits == 0)
        O.ListeningModeUnits = 1;
    O.SoftwareType = static_cast<uint16_t>(ReadInteger(NorvaleRegKey, QStringLiteral("SoftwareType"), O.SoftwareType));

    if (O.SoftwareType == RunMode::QC)
        LoadQCValues(O);

    O.DockTimeout = ReadPositive(QStringLiteral("DockTimeout"), O.DockTimeout);
    O.CalNow = ReadFlag(QStringLiteral("CalNow"), TextFlagFalse);
    O.SkipCal = ReadFlag(QStringLiteral("SkipCal"), TextFlagFalse);
    O.QuilantCommandTimeout = ReadPositive(QStringLiteral("QuilantCommandTimeout"), O.QuilantCommandTimeout);
    O.CalDueReminderInterval = ReadPositive(QStringLiteral("CalDueReminderInterval"), O.CalDueReminderInterval);
    O.DisplayGasReadings = ReadFlag(QStringLiteral("DisplayGasReadings"), TextFlagTrue);
    O.FlashQuilant = ReadFlag(QStringLiteral("FlashQuilant"), TextFlagFalse);

    O.InstrFlashFound = true;
    const bool flashFound = Hooks.GetLatestQuilantFlash && Hooks.GetLatestQuilantFlash(O);
    if (!flashFound) {
        if (IsTextFlagSet(O.FlashQuilant)) {
            platform::Dialogs().ShowMessage(
                QStringLiteral("No Flash File for Quilant found.  Instrument flashing option disabled."),
                platform::MsgKind::Warning);
            O.FlashQuilant = TextFlagFalse;
        }
        O.InstrFlashFound = false;
    }

    O.PrintCalCertificate = ReadFlag(QStringLiteral("PrintCalCerticate"), TextFlagFalse);
    O.PrintBumpCertificate = ReadFlag(QStringLiteral("PrintBumpCerticate"), TextFlagFalse);
    if (IsTextFlagSet(O.PrintCalCertificate) || IsTextFlagSet(O.PrintBumpCertificate)) {
        const bool printer = Hooks.PrinterInstalled ? Hooks.PrinterInstalled() : PrinterInstalled();
        if (!printer) {
            platform::Dialogs().ShowMessage(
                QStringLiteral("There is no defined default printer.  All print options will be "
                               "disabled until a default printer is installed."),
                platform::MsgKind::Information);
            O.PrintCalCertificate = TextFlagFalse;
            O.PrintBumpCertificate = TextFlagFalse;
        }
    }

    O.PlaySoundOnFault = ReadFlag(QStringLiteral("PlaySoundOnFault"), TextFlagFalse);
    O.FaultSoundFile = ReadNorvale(QStringLiteral("FaultSoundFile"));
    const QString soundFolder = programFolder + QStringLiteral("Sounds") + QDir::separator();
    if (O.FaultSoundFile.trimmed().isEmpty() || !IsPlainFileName(O.FaultSoundFile) ||
        !QFileInfo(soundFolder + O.FaultSoundFile).isFile())
        O.FaultSoundFile.clear();

    O.PellmarkLocation = ReadRegistryString(PellmarkRegKey, QStringLiteral("Location"));

    if (Hooks.AppendCaption)
        Hooks.AppendCaption(RunModeCaptionSuffix(O.SoftwareType));
    if (O.SoftwareType == RunMode::SerialNumberUpdate)
        O.AlwaysEnterSerialNumber = true;
    if (O.SoftwareType == RunMode::QC && !QFileInfo(O.QCDir).isDir()) {
        platform::Dialogs().ShowMessage(
            QStringLiteral("The QC Directory CANNOT BE FOUND (QC Dir: ") + O.QCDir + QStringLiteral(")!") +
            QStringLiteral("\n\r\n\r") +
            QStringLiteral("QC Mode CANNOT function properly.  Please contact your Supervisor for assistance!"));
        if (Hooks.EndProgram)
            Hooks.EndProgram();
        return false;
    }
    return true;
}

bool SaveRegistryDefaults(const TGlobalOptions& O)
{
    struct Value {
        QString Key;
        QString Name;
        QString Shown;  // the name in the failure message
        QString Data;
    };
    const auto norvale = [](const QString& Name, const QString& Data) {
        return Value{NorvaleRegKey, Name, Name, Data};
    };
    const auto qc = [](const QString& Name, int32_t Data) {
        return Value{NorvaleQCRegKey, Name, Name, QString::number(Data)};
    };

    std::vector<Value> values;
    values.push_back({NorvaleRegKey, QStringLiteral("SoftwareType"), QStringLiteral("Software Type"),
                      QString::number(O.SoftwareType)});
    if (O.SoftwareType == RunMode::QC) {
        values.push_back(qc(QStringLiteral("QCO2PurgeTime"), O.QCO2PurgeTime));
        values.push_back(qc(QStringLiteral("QCPurgeTime"), O.QCPurgeTime));
        values.push_back(qc(QStringLiteral("QCO2GasTime"), O.QCO2GasTime));
        values.push_back(qc(QStringLiteral("QCGasTime"), O.QCGasTime));
    }
    values.push_back(norvale(QStringLiteral("CalNow"), O.CalNow));
    values.push_back(norvale(QStringLiteral("SkipCal"), O.SkipCal));
    values.push_back(norvale(QStringLiteral("DockTimeout"), QString::number(O.DockTimeout)));
    values.push_back(norvale(QStringLiteral("FlashQuilant"), O.FlashQuilant));
    values.push_back(norvale(QStringLiteral("QuilantCommandTimeout"), QString::number(O.QuilantCommandTimeout)));
    values.push_back(norvale(QStringLiteral("CalDueReminderInterval"), QString::number(O.CalDueReminderInterval)));
    values.push_back(norvale(QStringLiteral("PrintCalCerticate"), O.PrintCalCertificate));
    values.push_back(norvale(QStringLiteral("PrintBumpCerticate"), O.PrintBumpCertificate));
    values.push_back(norvale(QStringLiteral("PlaySoundOnFault"), O.PlaySoundOnFault));
    values.push_back(norvale(QStringLiteral("FaultSoundFile"), O.FaultSoundFile));
    values.push_back(norvale(QStringLiteral("CalGasLotNum"), O.CalGasLotNum));
    values.push_back(norvale(QStringLiteral("CalGasPONum"), O.CalGasPONum));
    values.push_back({NorvaleRegKey, QStringLiteral("DisplayGasReadings"), QStringLiteral("Display Gas Readings"),
                      O.DisplayGasReadings});
    values.push_back(norvale(QStringLiteral("DLToVendalDb"), O.DLToVendalDb));
    values.push_back({VendalRegKey, QStringLiteral("QuilantDataLocation"), QStringLiteral("Quil Pro Data Location"),
                      O.QuilantDataLocation});

    bool all = true;
    for (const Value& v : values) {
        if (WriteRegistryString(v.Key, v.Name, v.Data))
            continue;
        all = false;
        platform::Dialogs().ShowMessage(
            QStringLiteral("Could not update Registry with updated \"%1\" value.").arg(v.Shown),
            platform::MsgKind::Error);
    }
    return all;
}
