#include "dockframe/ExportFile.h"

#include "shell/DateText.h"
#include "dockframe/SensorFormat.h"
#include "shell/TrailingBackslash.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString Comma = QStringLiteral(",");
const QString Quote = QStringLiteral("\"");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

// Blanks at the end of the two origin notes.
constexpr int SessionNoteBlanks = 46;
constexpr int EventNoteBlanks = 49;

// Names tried for one file before the writing is given up.
constexpr int MaxNameSuffix = 999;

QString HighByte(uint16_t Word) { return QString::number(Word >> 8); }
QString LowByte(uint16_t Word) { return QString::number(Word & 0xFF); }

// The signed 16-bit value at header offset H (stored at H + 2).
int16_t HeaderI16(const TSessionHeaderRecord& Header, int H)
{
    const size_t at = size_t(H + quilantlog::StoredHeaderShift);
    return int16_t(uint16_t(Header.Stored[at] | (Header.Stored[at + 1] << 8)));
}

QString Date(const TExportContext& Context, uint32_t InstrumentTime)
{
    return ExportDate(Context.Clock.Date(InstrumentTime, Context.OnDateError), Context.FormatSettings);
}

QString Join(const QStringList& Fields) { return Fields.join(Comma); }

QString N(qint64 Value) { return QString::number(Value); }

bool UsesPcClock(const TGlobalOptions& Options)
{
    return IsTextFlagSet(Options.SkipCal) || IsTextFlagSet(Options.FlashQuilant)
        || Options.SoftwareType == RunMode::FlashOnly || Options.SoftwareType == RunMode::DownloadAndFlashOnly;
}

QString WithSuffix(const QString& Path, int Suffix)
{
    if (Suffix <= 1)
        return Path;
    const int dot = Path.lastIndexOf(QLatin1Char('.'));
    return Path.left(dot) + QStringLiteral("_%1").arg(Suffix) + Path.mid(dot);
}

// Writes Bytes into a file that did not exist before; false (and no file
// left behind) when it cannot be written whole. Exists is set when the
// name was taken.
bool WriteNewFile(const QString& Path, const QByteArray& Bytes, bool& Exists, QString& Error)
{
    Exists = false;
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Exists = QFileInfo::exists(Path);
        Error = file.errorString();
        return false;
    }
    const bool whole = file.write(Bytes) == Bytes.size() && file.flush();
    if (!whole)
        Error = file.errorString();
    file.close();
    if (whole && file.error() == QFileDevice::NoError)
        return true;
    if (Error.isEmpty())
        Error = file.errorString();
    file.remove();
    return false;
}

}  // namespace

void TExportLines::Clear()
{
    HeaderLines.clear();
    EventLines.clear();
    SessionLines.clear();
    RecordLines.clear();
}

// --- lines -------------------------------------------------------------------------

QString ExportDate(const QDateTime& Moment, const QLocale& FormatSettings)
{
    return QStringLiteral("#") + FormatDateTimeText(Moment, FormatSettings) + QStringLiteral("#");
}

QString ExportInstrumentLine(const TExportContext& Context)
{
    const TUnitEEImage& unit = Context.UnitPage;
    const bool disposable = IsDisposableType(unit.InstrumentType(), Context.GXMode, Context.SoftwareType);
    const QString model = QString(unit.SensorCode() != 0 ? QStringLiteral("Quil") : QStringLiteral("Vey"))
        + (disposable ? QStringLiteral("Fer") : QStringLiteral("Pro"));
    // The calibration date closes the line without a comma after it.
    return Join({N(disposable ? quilant::DisposableType : quilant::SingleGasType), model,
                 N(unit.FirmwareVersion()), HighByte(unit.Options()), LowByte(unit.Options()),
                 N(unit.SamplingInterval()), N(unit.SecurityBeepInterval()), N(unit.Status()),
                 N(unit.SerialNumber()), N(int16_t(unit.SensorWord())), Date(Context, unit.FullCalDate())});
}

QString ExportSessionLine(const TExportContext& Context, const TSessionHeaderRecord& Header)
{
    QString version;
    for (char c : Header.SoftwareVersion())
        version += QChar(uchar(c));
    const QString note = Quote + DownloadedByText + QStringLiteral(" QN Radadad Dock ") + Context.DockSerialText
        + QString(SessionNoteBlanks, QLatin1Char(' ')) + Quote;
    return Join({N(Header.FirstValue()), N(Header.SecondValue()), N(Header.NumOfPts()),
                 Date(Context, Header.StartTime()), Date(Context, Header.StopTime()), N(Header.SerialNumber()),
                 N(Header.SampleInterval()), HighByte(Header.Settings()), LowByte(Header.Settings()),
                 N(Header.MinReading()), N(Header.MaxReading()), N(Header.AvgReading()), N(Header.TWA()),
                 N(Header.STEL()), N(Header.TempMin()), N(Header.TempMax()), N(Header.DangerAlarm()),
                 N(Header.WarnAlarm()), N(Header.TwaAlarm()), N(Header.StelAlarm()),
                 Date(Context, Context.SensorPage.LastZeroCal()), Date(Context, Context.SensorPage.LastSpanCal()),
                 Quote + version + Quote, HighByte(Header.AlarmFlags()), LowByte(Header.AlarmFlags()),
                 N(HeaderI16(Header, 58)), N(HeaderI16(Header, 60)), N(HeaderI16(Header, 62)), note});
}

QString ExportRecordLine(int CurrentSession, const TDatalogRecord& Record)
{
    return Join({N(CurrentSession), N(Record.AlarmFlags), N(Record.MaxReading), N(Record.MinReading),
                 N(Record.AvgReading)});
}

QString ExportEventLine(const TExportContext& Context, const TInstrumentEventRecord& Event)
{
    const QDateTime start = Context.Clock.Date(Event.StartTime, Context.OnDateError);
    const QString note = Quote + DownloadedByText + QStringLiteral(" Quilant Norvale")
        + QString(EventNoteBlanks, QLatin1Char(' ')) + Quote;
    return Join({ExportDate(start, Context.FormatSettings),
                 ExportDate(start.addSecs(Event.Duration), Context.FormatSettings), N(Event.Duration),
                 N(Event.PeakReading), N(Event.AvgReading), note});
}

// --- sections ----------------------------------------------------------------------

void AddExportEventSection(TExportLines& Lines, const TExportContext& Context,
                           const std::vector<TInstrumentEventRecord>& Events)
{
    if (Events.empty()) {
        Lines.EventLines.append(QStringLiteral("0"));
        return;
    }
    Lines.HeaderLines.append(QStringLiteral("1"));
    Lines.HeaderLines.append(ExportInstrumentLine(Context));
    Lines.EventLines.append(N(qint64(Events.size())));
    for (const TInstrumentEventRecord& e : Events)
        Lines.EventLines.append(ExportEventLine(Context, e));
}

void AddExportSessionSection(TExportLines& Lines, const TExportContext& Context,
                             const std::vector<TSessionHeaderRecord>& Headers)
{
    Lines.HeaderLines.clear();
    Lines.SessionLines.clear();
    Lines.HeaderLines.append(QStringLiteral("1"));
    Lines.HeaderLines.append(N(qint64(Headers.size())));
    for (auto h = Headers.rbegin(); h != Headers.rend(); ++h)
        Lines.SessionLines.append(ExportSessionLine(Context, *h));
}

void AddExportRecordSection(TExportLines& Lines, int CurrentSession, const std::vector<TDatalogRecord>& Records)
{
    for (auto r = Records.rbegin(); r != Records.rend(); ++r)
        Lines.RecordLines.append(ExportRecordLine(CurrentSession, *r));
}

QByteArray ExportFileBytes(const TExportLines& Lines)
{
    QByteArray out;
    const auto add = [&](const QString& Line) { out += Line.toLatin1() + LineEnd; };
    for (const QString& l : Lines.HeaderLines)
        add(l);
    for (auto l = Lines.SessionLines.crbegin(); l != Lines.SessionLines.crend(); ++l)
        add(*l);
    for (auto l = Lines.RecordLines.crbegin(); l != Lines.RecordLines.crend(); ++l)
        add(*l);
    for (const QString& l : Lines.EventLines)
        add(l);
    return out;
}

// --- the file ------------------------------------------------------------------------

QDateTime ExportFileStamp(const TGlobalOptions& Options, const QDateTime& TestRecordDateTime, const QDateTime& Now)
{
    if (UsesPcClock(Options) || !TestRecordDateTime.isValid())
        return Now;
    return TestRecordDateTime;
}

QString ExportFileExtension(int SessionLineCount, uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType)
{
    if (SessionLineCount > 0 && IsSingleGasType(InstrumentType, GXMode, SoftwareType))
        return QStringLiteral(".qnp");
    return QStringLiteral(".fdl");
}

QString GetDLSessionFilename(const QString& Folder, const QString& ModelText, uint32_t InstrumentSerial,
                             const QDateTime& Stamp, const QString& Extension)
{
    const QDate d = Stamp.date();
    const QTime t = Stamp.time();
    const auto two = [](int V) { return QStringLiteral("%1").arg(V, 2, 10, QLatin1Char('0')); };
    return AddTrailingBackslash(Folder) + ModelText + QStringLiteral("-#") + FormatInstrSerNum(InstrumentSerial)
        + QStringLiteral("_") + N(d.year()) + QStringLiteral("-") + two(d.month()) + QStringLiteral("-")
        + two(d.day()) + QStringLiteral("_") + two(t.hour()) + QStringLiteral("-") + two(t.minute()) + Extension;
}

TExportFileResult CreatePellmarkFile(TExportLines& Lines, const TExportFileInputs& Inputs)
{
    TExportFileResult r;
    if (Lines.SessionLines.isEmpty() && Lines.EventLines.size() < 2) {
        Lines.Clear();
        return r;
    }
    const QString extension =
        ExportFileExtension(int(Lines.SessionLines.size()), Inputs.InstrumentType, Inputs.GXMode, Inputs.SoftwareType);
    const QString path = GetDLSessionFilename(Inputs.QuilantDataLocation, Inputs.InstrumentModelText,
                                              Inputs.InstrumentSerial, Inputs.Stamp, extension);
    const QByteArray bytes = ExportFileBytes(Lines);
    Lines.Clear();

    QString error;
    for (int suffix = 1; suffix <= MaxNameSuffix; ++suffix) {
        r.FileName = WithSuffix(path, suffix);
        bool exists = false;
        if (WriteNewFile(r.FileName, bytes, exists, error)) {
            r.Status = TExportFileStatus::Written;
            r.MemoLine = QStringLiteral("The Data was Downloaded to: ") + r.FileName;
            return r;
        }
        if (!exists)
            break;
    }
    r.Status = TExportFileStatus::Failed;
    r.MemoLine = QStringLiteral("ERROR: Could NOT Write Export File %1 (%2), Data NOT SAVED!!!!!!")
                     .arg(r.FileName, error);
    return r;
}
