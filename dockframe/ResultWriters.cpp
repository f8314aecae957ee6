/*
 * Writes a docking session's results into four PostgreSQL tables: the instrument, its calibration
 * row, its sensor row and its results row. Each writer looks up its row by a key, builds the
 * column values from a TSessionSnapshot and posts them through TTableRow, which adds the row when
 * it is absent and edits it otherwise. UpdateDatabase runs the instrument, calibration and sensor
 * writers in one transaction after LockInstrumentRows, then the QC hook. UpdateResultsTable posts
 * the results row in a transaction of its own, one attempt per call. Every writer reports failure
 * by returning false with the error text, and memo lines go through the optional sink in the order
 * they occur.
 */
#include "dockframe/ResultWriters.h"

#include "dockframe/InstrumentLog.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/TableRow.h"
#include "links/DeviceTime.h"
#include "links/QuilantProtocol.h"
#include "shell/DBConnection.h"
#include "shell/DateText.h"
#include "shell/DateTimeToSQLStr.h"

#include <QSqlError>
#include <QSqlQuery>

namespace resultrows {

namespace {

// Written into text columns the program has no value for, such as the sensor row's manufacture
// fields and the calibration row's otp_ver.
const QString NotAvailable = QStringLiteral("N/A");
// Starts the system code of a dock with a blank description, and the controllerid of every
// calibration row.
const QString DockSystemPrefix = QStringLiteral("QN Radadad Dock ");
// The template name carried by rows from dock memory, and the default of a new instrument whose
// type names no existing template.
const QString GenericTemplate = DefaultTemplateName;
// The user text of a live row whose dock has a blank description.
const QString LiveUser = QStringLiteral("Quilant Norvale");
// The dock-memory counterpart of LiveUser, used for a blank description.
const QString StandaloneUser = QStringLiteral("Quilant Norvale(Standalone)");
// Prefix of the dock-memory calibration user. It is 13 characters, so with the 37 taken from the
// description the column gets at most 50.
const QString StandalonePrefix = QStringLiteral("(Standalone) ");
// A numeric column the program has no value for.
constexpr int NoValue = -999;
// The dates of the sensor row that no test sets.
const QDateTime NoDate = QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);

// Memo may be empty, and then lines are dropped rather than calling an empty std::function, which
// would throw bad_function_call.
void Say(const TMemoSink& Memo, const QString& Line)
{
    if (Memo)
        Memo(Line);
}

// Returns false so that callers can write return Failed(Error, text). The text is dropped when
// Error is null.
bool Failed(QString* Error, const QString& Text)
{
    if (Error)
        *Error = Text;
    return false;
}

// Runs a statement without values (transaction control); false with Error
// set and the failure noted when it failed.
bool Statement(QSqlDatabase Db, const QString& Sql, QString* Error = nullptr)
{
    QSqlQuery q(Db);
    if (q.exec(Sql))
        return true;
    NoteSqlFailure(q.lastError());
    return Failed(Error, q.lastError().text());
}

// The class of the advisory lock that these programs take on one
// instrument's rows (its key is the serial text's hash).
constexpr int InstrumentRowsLock = 0x44480001;

// The sensor_name column gets only the first five characters of the sensor's name, and that same
// cut value is part of the sensor row's lookup key.
QString SensorNameColumn(uint8_t SensorCode) { return GetSensorName(SensorCode).left(5); }

// Database version gates of the calibration row's columns.
bool HasNeverOff(int32_t Version) { return Version > 14; }
bool HasBumpInterval(int32_t Version) { return Version > 16; }
bool HasBumpTestOnly(int32_t Version) { return Version > 17; }
// Each gate compares with the version read from the database. For example, version 21 has the
// details, never-off, bump-only and out-of-service columns but not the live columns, which need 24
// or later.
bool HasLiveColumns(int32_t Version) { return Version > 23; }
bool HasOutOfService(int32_t Version) { return Version >= 21; }
bool HasInstrDetails(int32_t Version) { return Version >= 15; }

QString SoftwareVersion(const TDockTestRecord& R)
{
    // An empty string is passed as the third argument, and the last flag is set from firmware 901
    // on. Both shape the text only through FormatFWVersionToStr.
    return FormatFWVersionToStr(R.SerialNumber, R.FirmwareVersion, QString(), R.FirmwareVersion >= 901);
}

// The default template of a new instrument: its type's DefaultTemplate when
// that names a template; in run mode 999 the QC template of the settings.
bool DefaultTemplate(QSqlDatabase Db, const TSessionSnapshot& S, const QString& TypeCode, int32_t& Id, QString& Name,
                     QString& Error)
{
    // Starts from no template and the generic name. These stay when the database is older than
    // version 15, when the type has no default, or when its template row is gone.
    Id = 0;
    Name = GenericTemplate;
    if (HasInstrDetails(S.DatabaseVersion)) {
        std::optional<QSqlRecord> details;
        if (!SelectFirstRow(Db, QStringLiteral("SELECT defaulttemplate FROM instrdetails "
                                               "WHERE instrument_type = CAST(? AS text)"),
                            {TypeCode}, details, Error))
            return false;
        // No details row, or a null column, gives 0 and so no template lookup.
        const int32_t id = details ? details->value(0).toInt() : 0;
        if (id > 0) {
            std::optional<QSqlRecord> row;
            if (!SelectFirstRow(Db, QStringLiteral("SELECT templatename FROM templates WHERE templateid = CAST(? AS integer)"),
                                {id}, row, Error))
                return false;
            // Example: defaulttemplate 7 with no templates row 7 leaves Id 0 and the generic name.
            // With that row present, Id becomes 7 and Name takes its templatename.
            if (row) {
                Id = id;
                Name = row->value(0).toString();
            }
        }
    }
    // The QC run mode overrides whatever the lookup found, but a failing lookup still fails the
    // call first.
    if (S.Options.SoftwareType == RunMode::QC) {
        Id = S.Options.TemplateID;
        Name = S.Options.TemplateName;
    }
    return true;
}

}  // namespace

// Example with a description of 10 spaces followed by 40 letters: with TrimFirst all 40 letters
// are kept. Without it, left(44) keeps the spaces and 34 letters, which leaves 34 after the trim.
QString SystemCode(const QString& Description, int32_t DockSerial, bool TrimFirst)
{
    const QString serial = FormatDockSerNum(DockSerial);
    if (Description.trimmed().isEmpty())
        return DockSystemPrefix + serial;
    const QString part = TrimFirst ? Description.trimmed().left(44) : Description.left(44).trimmed();
    return part + QLatin1Char(' ') + serial;
}

QString CalibrationUserID(const QString& Description, int Source)
{
    const QString trimmed = Description.trimmed();
    // Any Source other than DockMemory counts as live.
    if (Source == DockMemory)
        return trimmed.isEmpty() ? StandaloneUser : StandalonePrefix + trimmed.left(37);
    return trimmed.isEmpty() ? LiveUser : trimmed.left(50);
}

QString SensorUserID(const QString& Description)
{
    // The blank test looks at the trimmed text, but the column gets the untrimmed first 50
    // characters, so leading spaces are kept.
    return Description.trimmed().isEmpty() ? LiveUser : Description.left(50);
}

namespace {

bool BumpWithoutSpan(const TDockTestRecord& R)
{
    // Requires the bump bit set and neither span bit. A test that also spanned, whether it passed
    // or failed, is not bump-only.
    return R.PassFailBit(docktest::PassFailBumpIndex) && !R.PassFailBit(docktest::PassFailSpannedAndPassedIndex) &&
           !R.PassFailBit(docktest::PassFailSpannedAndFailedIndex);
}

bool O2BumpEnabled(const TDockConfigRecord& Dock) { return Dock.OptionBit(dockconfig::Enable_O2BumpIndex); }

}  // namespace

bool CalibrationBumpTestOnly(const TDockTestRecord& Record, const TDockConfigRecord& Dock)
{
    return BumpWithoutSpan(Record) && O2BumpEnabled(Dock);
}

bool SensorBumpTestOnly(const TDockTestRecord& Record, const TDockConfigRecord& Dock, uint8_t SensorCode)
{
    // Every sensor code but 0 counts as bump-only without the option, while oxygen needs
    // Enable_O2Bump, as in CalibrationBumpTestOnly.
    return BumpWithoutSpan(Record) && (SensorCode != 0 || O2BumpEnabled(Dock));
}

QDateTime InstrumentTime(const TSessionSnapshot& S, uint32_t Value, QString* Error)
{
    // The conversion of every other store of instrument times.
    const TInstrumentClock clock{S.InstrumentTypeCode, S.FerrindPowerOnDate};
    // The callback stores the conversion text only when Error is given. The date returned in that
    // case is the clock's fallback.
    return clock.Date(Value, [Error](const QString& Text) {
        if (Error)
            *Error = Text;
    });
}

bool UpdateInstrTable(TDBConnection& Db, const TSessionSnapshot& S, const QString& TypeCode,
                      const QString& SerialText, const TMemoSink& Memo, QString* Error)
{
    // error gathers the text of whichever step failed. fail() says the memo line before passing
    // that text out, so every failure path below ends the same way.
    QString error;
    auto fail = [&] {
        Say(Memo, QStringLiteral("Adding New Instrument Record FAILED!!!"));
        return Failed(Error, error);
    };
    int32_t templateId = 0;
    QString templateName;
    // The template is looked up before the instrument row, so an existing instrument also pays for
    // the lookup, and a lookup error fails the call.
    if (!DefaultTemplate(Db.Database(), S, TypeCode, templateId, templateName, error))
        return fail();

    TTableRow row(Db.Database(), QStringLiteral("instrument_information"));
    // The instrument is keyed by type and serial text, so the same serial under another type is
    // another row.
    const TRowValues key = TRowValues().Text("instrument_type", TypeCode).Text("serial_number", SerialText);
    TRowLocation where;
    if (!row.Find(key, where)) {
        error = row.Error();
        return fail();
    }
    bool added = false;
    if (!where.Exists()) {
        // A new row gets blanks in its free-text and sensor columns, today as its in-service date,
        // the default template, and a comment naming today in the options' date format.
        Say(Memo, QStringLiteral("New Instrument - Adding Record..."));
        const QDate today = QDate::currentDate();
        const QString blank = QStringLiteral(" ");
        TRowValues v;
        v.Text("instrument_type", TypeCode).Text("serial_number", SerialText);
        for (const char* column : {"username", "manager", "owner", "email1", "location", "department",
                                   "servicehistory", "revisionhistory"})
            v.Text(column, blank);
        v.Date("instrplaceinservice", today);
        v.Int("templateid", templateId).Text("templatename", templateName);
        v.Text("comments", QStringLiteral("Placed in Service on ") + FormatDateText(today, S.Options.FormatSettings));
        for (const char* column : {"o2_name", "o2_serial", "lel_name", "lel_serial", "hc_name", "hc_serial",
                                   "tox1_name", "tox1_serial", "tox2_name", "tox2_serial", "tox3_name",
                                   "tox3_serial", "co2_name", "co2_serial"})
            v.Text(column, blank);
        // rechargeable is unknown here, so it gets NoValue, and the row starts neither locked nor
        // tagged.
        v.Int("rechargeable", NoValue).Bool("locked", false).Bool("tagged", false);
        // Another client (another dock's session, a second PC) may add the
        // same instrument at the same moment: the insert then waits for that
        // transaction and finds the key taken. That row is the instrument's
        // row, so the insert runs under a savepoint and the transaction goes
        // on with the row it finds. Only a key that stays taken by no row of
        // this instrument is a refusal of the values.
        const QSqlDatabase sql = Db.Database();
        // A failed savepoint statement fails the call and leaves the caller's transaction to be
        // rolled back.
        if (!Statement(sql, QStringLiteral("SAVEPOINT instrument_add"), &error))
            return fail();
        added = row.Post(where, v);
        if (!added) {
            error = row.Error();
            // The failure state is read right after the post, before ForgetSqlFailure clears it
            // and before the rollback to the savepoint could record another.
            const QString taken = LastSqlFailureState();
            // Any refusal other than a taken unique key is this row's own failure.
            if (!UniqueKeyTaken(taken))
                return fail();
            // The taken key is not this instrument's failure unless the
            // instrument has no row after all; a failure on the way there (a
            // lost link) is a failure of its own.
            ForgetSqlFailure();
            // PostgreSQL marks the whole transaction aborted after a failed insert; rolling back
            // to the savepoint makes it usable again for the lookup below.
            if (!Statement(sql, QStringLiteral("ROLLBACK TO SAVEPOINT instrument_add"), &error))
                return fail();
            if (!row.Find(key, where)) {
                error = row.Error();
                return fail();
            }
            if (!where.Exists()) {
                // The saved state is noted again so the failure reads as the taken key rather than
                // as whatever the lookup left.
                NoteSqlState(taken);
                return fail();
            }
        } else {
            // Releasing keeps the insert and drops the savepoint. added stays true, so the row is
            // not posted a second time below.
            if (!Statement(sql, QStringLiteral("RELEASE SAVEPOINT instrument_add"), &error))
                return fail();
            Say(Memo, QStringLiteral("New Instrument Added..."));
        }
    }
    // Runs for a row that was found and for one another client just added, and from version 21 on
    // clears outofservice. A row this call inserted is not posted again.
    if (!added && HasOutOfService(S.DatabaseVersion)) {
        Say(Memo, QStringLiteral("Updating Instrument Record..."));
        if (!row.Post(where, TRowValues().Bool("outofservice", false))) {
            error = row.Error();
            return fail();
        }
    }
    return true;
}

bool LockInstrumentRows(TDBConnection& Db, const QString& SerialText, QString* Error, int LockWaitMs)
{
    std::optional<QSqlRecord> row;
    QString error;
    // set_config with is_local true sets lock_timeout only until this transaction ends, so the
    // lock wait below and every later one in the transaction fail once LockWaitMs passes.
    if (LockWaitMs > 0 && !SelectFirstRow(Db.Database(), QStringLiteral("SELECT set_config('lock_timeout', ?, true)"),
                                          {QString::number(LockWaitMs)}, row, error))
        return Failed(Error, error);
    // The key is two integers: the fixed class and the hash of the serial text. As a
    // transaction-level lock it is released at commit or rollback, with no explicit unlock.
    if (!SelectFirstRow(Db.Database(),
                        QStringLiteral("SELECT pg_advisory_xact_lock(CAST(? AS integer), hashtext(CAST(? AS text)))"),
                        {InstrumentRowsLock, SerialText}, row, error))
        return Failed(Error, error);
    return true;
}

bool UpdateQuilantTable(TDBConnection& Db, const TSessionSnapshot& S, int Source, const QString& ModelText,
                        int32_t DockSerial, const QString& SerialText, const QString& TypeCode, uint8_t SensorCode,
                        const TMemoSink& Memo, QString* Error)
{
    Q_UNUSED(TypeCode);
    Q_UNUSED(SensorCode);
    const bool live = Source != DockMemory;
    const TDockTestRecord& r = S.TestRecord;
    const int32_t version = S.DatabaseVersion;
    QString error;

    // Live rows take the reminder of the template the session applied.
    int32_t remindInterval = S.TemplateCalDueReminder;
    if (!live) {
        // The reminder of the newest calibration row before this test.
        std::optional<QSqlRecord> previous;
        if (!SelectFirstRow(Db.Database(),
                            QStringLiteral("SELECT remindinterval FROM quilant WHERE serial_number = CAST(? AS text) "
                                           "AND date_time < CAST(? AS timestamp) ORDER BY date_time DESC LIMIT 1"),
                            {SerialText, DateTimeToSQLStr(S.TestRecordDateTime)}, previous, error))
            return Failed(Error, error);
        // Example: earlier rows with reminders 30 and then 60 give 60, the newest one before the
        // test. A null reminder, or no earlier row at all, falls back to the options' reminder
        // interval.
        remindInterval = previous && !previous->isNull(0) ? previous->value(0).toInt()
                                                           : S.Options.CalDueReminderInterval;
    }

    TTableRow row(Db.Database(), QStringLiteral("quilant"));
    TRowLocation where;
    // The key is serial text plus the test's date-time, so writing the same test again edits its
    // row instead of adding another.
    if (!row.Find(TRowValues().Text("serial_number", SerialText).Time("date_time", S.TestRecordDateTime), where))
        return Failed(Error, row.Error());
    if (live)
        Say(Memo, QStringLiteral("Adding Instrument Cal Record..."));

    const QString dockSerial = FormatDockSerNum(DockSerial);
    TRowValues v;
    v.Text("type", ModelText)
        .Text("systemcode", SystemCode(S.DockDescription, DockSerial, true))
        .Time("date_time", S.TestRecordDateTime)
        .Int("id_num", r.InstrumentType)
        .Text("otp_ver", NotAvailable)
        .Text("software_ver", SoftwareVersion(r));
    if (r.InstrumentType == quilant::SingleGasType) {
        // Example: BatteryOrLifetime 36 on a single-gas instrument gives voltage "3.6". On any
        // other type, 773 (0x0305) gives months 5 (low byte), days 3 (high part) and voltage
        // "0.0".
        v.Text("voltage", QString::number(r.BatteryOrLifetime / 10.0, 'f', 1)).Int("disposablemonths", 0)
            .Int("disposabledays", 0);
    } else {
        v.Text("voltage", QStringLiteral("0.0"))
            .Int("disposablemonths", r.BatteryOrLifetime & 0xFF)
            .Int("disposabledays", r.BatteryOrLifetime >> 8);
    }
    // sensor_id comes from the record, not from the SensorCode argument.
    v.Text("serial_number", SerialText)
        .Int("sensor_id", r.SensorCode)
        .Text("controllerid", DockSystemPrefix + dockSerial)
        .Text("dockid", dockSerial)
        .Bool("locked", false)
        .Text("userid", CalibrationUserID(S.DockDescription, Source));

    const TUnitEEImage& u = S.UnitPage;
    using namespace quilantpage;
    if (live) {
        QString timeError;
        // A bad instrument date only adds its error line to the memo; the row is still written
        // with the returned fallback date.
        const QDateTime fullCal = InstrumentTime(S, u.FullCalDate(), &timeError);
        if (!timeError.isEmpty())
            Say(Memo, timeError);
        // The options word is cast to a signed 16-bit value, so an options word with its top bit
        // set is stored as a negative number.
        v.Int("settings", static_cast<int16_t>(u.Options()))
            .Int("security_interval", u.SecurityBeepInterval())
            .Int("sampling_interval", u.SamplingInterval())
            .Int("remindinterval", remindInterval)
            .Int("steltime", u.StelTime())
            .Bool("peakreadingsenabled", u.OptionBit(optionbit::PeakAlarmEnabled))
            .Bool("stelreadingsenabled", u.OptionBit(optionbit::StelAlarmEnabled))
            .Bool("twareadingsenabled", u.OptionBit(optionbit::TwaAlarmEnabled))
            .Bool("alarmlatch", u.OptionBit(optionbit::AlarmLatchEnabled))
            .Int("option_flags", u.Status())
            .Time("fullcaldate", fullCal)
            .Text("templatename", S.AppliedTemplateName)
            .Int("templateid", S.AppliedTemplateID);
        if (HasNeverOff(version))
            v.Bool("neveroff", u.StatusBit(statusbit::NeverTurnOffMode))
                .Bool("vibratingalarm", u.StatusBit(statusbit::VibratorInstalled));
        if (HasBumpInterval(version))
            v.Int("bumpinterval", u.FirmwareVersion() >= 60 ? u.BumpReminder() : 0);
        if (HasLiveColumns(version)) {
            v.Int("livemode", 1)
                .Bool("nextgen", S.GXMode)
                .Int("audiotstpeak", S.AudioPeakDB)
                .Int("audiotstmin", S.AudioLowDB)
                .Int("audiotstparmmin", S.DockConfig.AudioMinimum)
                .Int("audiotstparmspan", S.DockConfig.AudioSpan);
            // The GX columns take unit-page values only in GX mode, with twahours fixed at 8.
            // Otherwise they get NoValue, as clamping always does.
            if (S.GXMode)
                v.Int("alarmtone", u.AlarmTone())
                    .Int("alarmackenabled", u.OptionBit(optionbit::AlarmAckEnabled) ? 1 : 0)
                    .Int("maxsensres", u.OptionBit(optionbit::MaxSensorResolution) ? 1 : 0)
                    .Int("twahours", 8);
            else
                v.Int("alarmtone", NoValue).Int("alarmackenabled", NoValue).Int("maxsensres", NoValue)
                    .Int("twahours", NoValue);
            v.Int("clamping", NoValue);
        }
    } else {
        // Dock memory holds no unit page, so the row gets fixed defaults: sampling 60, STEL time
        // 15, only peak readings on. fullcaldate is the test's own time, and the template is the
        // generic one.
        v.Int("settings", 0)
            .Int("security_interval", 0)
            .Int("sampling_interval", 60)
            .Int("remindinterval", remindInterval)
            .Int("steltime", 15)
            .Bool("peakreadingsenabled", true)
            .Bool("stelreadingsenabled", false)
            .Bool("twareadingsenabled", false)
            .Bool("alarmlatch", false)
            .Int("option_flags", 0)
            .Time("fullcaldate", S.TestRecordDateTime)
            .Text("templatename", GenericTemplate)
            .Int("templateid", 0);
        if (HasNeverOff(version))
            v.Bool("neveroff", false).Bool("vibratingalarm", false);
        if (HasBumpInterval(version))
            v.Int("bumpinterval", 0);
        if (HasLiveColumns(version)) {
            v.Int("livemode", 0)
                .Bool("nextgen", r.FirmwareVersion >= 901)
                .Int("audiotstpeak", NoValue)
                .Int("audiotstmin", NoValue)
                .Int("audiotstparmmin", NoValue)
                .Int("audiotstparmspan", NoValue)
                .Int("alarmtone", NoValue)
                .Int("alarmackenabled", NoValue)
                .Int("maxsensres", NoValue)
                .Int("twahours", NoValue);
        }
    }
    if (HasBumpTestOnly(version))
        v.Bool("bumptestonly", CalibrationBumpTestOnly(r, S.DockConfig));
    // Post adds at an absent location or edits the found row, and TTableRow's error text goes to
    // the caller.
    if (!row.Post(where, v))
        return Failed(Error, row.Error());
    return true;
}

bool UpdateSensorTable(TDBConnection& Db, const TSessionSnapshot& S, int Source, uint8_t SensorCode,
                       int32_t DockSerial, const QString& SerialText, const QString& TypeCode, const TMemoSink& Memo,
                       QString* Error)
{
    const bool live = Source != DockMemory;
    const TDockTestRecord& r = S.TestRecord;
    const QString sensorName = SensorNameColumn(SensorCode);
    // The sensor serial is the last six characters of the serial text, so "12345678" gives
    // "345678"; QString::right keeps a shorter text whole.
    const QString sensorSerial = SerialText.right(6);

    TTableRow row(Db.Database(), QStringLiteral("sensordata"));
    TRowLocation where;
    // A five-column key, so the same test writes the same row again.
    if (!row.Find(TRowValues()
                      .Time("date_time", S.TestRecordDateTime)
                      .Text("instrument_type", TypeCode)
                      .Text("instr_serial_number", SerialText)
                      .Text("sensor_name", sensorName)
                      .Text("sensor_serial", sensorSerial),
                  where))
        return Failed(Error, row.Error());
    Say(Memo, QStringLiteral("Sensor Record Task Started..."));
    Say(Memo, where.Exists() ? QStringLiteral("Sensor Record Exists, Editing...") : QStringLiteral("Adding Sensor Record..."));

    TRowValues v;
    v.Text("userid", SensorUserID(S.DockDescription))
        .Text("systemcode", SystemCode(S.DockDescription, DockSerial, false))
        .Time("date_time", S.TestRecordDateTime)
        .Text("instrument_type", TypeCode)
        .Text("instr_serial_number", SerialText)
        .Text("sensor_name", sensorName)
        .Text("sensor_serial", sensorSerial);
    for (const char* column : {"manuf_serial", "manuf_location", "manuf_date", "warranty_exp"})
        v.Text(column, NotAvailable);
    for (const char* column : {"def_low_alarm", "def_ceiling_alarm", "def_stel_alarm", "def_twa_alarm"})
        v.Int(column, NoValue);
    v.Text("dockfirmware", S.DockFirmwareText.isEmpty() ? NotAvailable : S.DockFirmwareText)
        .Text("pcsoftwareversion", S.LongVersion);
    // Oxygen alarms run the other way: its low alarm is the second level.
    if (SensorCode != 0)
        v.Int("low_alarm", r.AlarmLevel1).Int("ceiling_alarm", r.AlarmLevel2).Int("ceiling_warning", r.AlarmLevel1);
    else
        v.Int("low_alarm", r.AlarmLevel2).Int("ceiling_alarm", r.AlarmLevel1).Int("ceiling_warning", r.AlarmLevel1);
    // ceiling_warning above is level 1 for every sensor. stel, twa and the other values come from
    // the record unchanged, with the gas value in both gas columns.
    v.Int("stel_alarm", r.STEL)
        .Int("twa_alarm", r.TWA)
        .Int("sensor_display_order", 1)
        .Int("cal_gas_value", r.GasValue)
        .Int("cal_gas_concentration", r.GasValue)
        .Int("max_possible_span", r.PossibleSpan)
        .Int("old_span", r.OldSpan)
        .Int("bumpresponse", r.BumpResponse)
        .Int("bumptime", r.BumpTime)
        .Int("t63", r.T63)
        .Bool("bumptestonly", SensorBumpTestOnly(r, S.DockConfig, SensorCode));
    // Every sensor-detail column the program has no value for gets NoValue. Every date except the
    // first zero and span dates gets NoDate below.
    for (const char* column :
         {"temperature_low_alarm", "temperature_high_alarm", "info", "zero_cal_current", "span_cal_current",
          "min_current", "max_current", "span_cal_gas_type", "zero_correct", "span_correct", "min_current_delta",
          "min_current_delta2", "warn_low_alarm", "warn_stel_alarm", "warn_twa_alarm", "warn_ceiling_alarm",
          "def2_ceiling_alarm", "def2_stel_alarm", "def2_twa_alarm", "sensor_version", "max_current_delta",
          "min_auto_span_cal", "max_auto_span_cal", "min_auto_span_cal2", "max_auto_span_cal2",
          "min_auto_span_time", "auto_span_stability", "prove_time", "zero_band", "span_band"})
        v.Int(column, NoValue);
    for (const char* column :
         {"sensor_service_date_time", "zero_date_time2", "zero_date_time3", "zero_date_time4", "zero_date_time5",
          "zero_date_time6", "zero_date_time7", "zero_date_time8", "span_date_time2", "span_date_time3",
          "span_date_time4", "span_date_time5", "span_date_time6", "span_date_time7", "span_date_time8"})
        v.Time(column, NoDate);
    // Lot and PO numbers are written for both sources.
    v.Text("calgaslotnum", S.Options.CalGasLotNum).Text("calgasponum", S.Options.CalGasPONum);
    if (live) {
        QString zeroError, spanError;
        // Errors from either date go only to the memo; the row keeps the returned fallback dates.
        const QDateTime zero = InstrumentTime(S, S.SensorPage.LastZeroCal(), &zeroError);
        const QDateTime span = InstrumentTime(S, S.SensorPage.LastSpanCal(), &spanError);
        for (const QString& e : {zeroError, spanError})
            if (!e.isEmpty())
                Say(Memo, e);
        v.Time("zero_date_time1", zero)
            .Time("span_date_time1", span)
            .Text("templatename", S.AppliedTemplateName)
            .Int("templateid", S.AppliedTemplateID);
    } else {
        // Dock memory uses the test's own time as both calibration dates.
        v.Time("zero_date_time1", S.TestRecordDateTime)
            .Time("span_date_time1", S.TestRecordDateTime)
            .Text("templatename", GenericTemplate)
            .Int("templateid", 0);
    }
    if (!row.Post(where, v))
        return Failed(Error, row.Error());
    Say(Memo, QStringLiteral("Sensor Record Task Completed..."));
    return true;
}

namespace {

bool Passed(const TSessionSnapshot& S)
{
    // A pass needs the record's global pass bit and TestCompleted exactly 1, so a passing record
    // from an unfinished session counts as failed.
    return S.TestRecord.PassFailBit(docktest::PassFailGlobalIndex) && S.TestCompleted == 1;
}

}  // namespace

bool UpdateDatabase(const TSessionSnapshot& S, const QString& TypeCode, const QString& SerialText,
                    const TMemoSink& Memo, const TQCFileHook& QCFile, bool* QCFileWritten)
{
    // Without a server nothing is tried and no memo line is said.
    if (!S.SQLServerAvailable)
        return false;
    TDBConnection db(S.DBSettings);
    if (!db.Connect()) {
        Say(Memo, QStringLiteral("Database Connection Failed..."));
        Say(Memo, db.ErrorLine());
        return false;
    }
    Say(Memo, QStringLiteral("Updating Database..."));
    QString error;
    bool committed = false;
    if (db.Database().transaction()) {
        // The && chain stops at the first failure, whose text stays in error. The lock comes
        // first, so the writers read rows that no other transaction of these programs is writing.
        const bool written =
            LockInstrumentRows(db, SerialText, &error) && UpdateInstrTable(db, S, TypeCode, SerialText, Memo, &error) &&
            UpdateQuilantTable(db, S, LiveSession, S.InstrumentModelText, S.DockSerialNumber, SerialText, TypeCode,
                               S.SensorCode, Memo, &error) &&
            UpdateSensorTable(db, S, LiveSession, S.SensorCode, S.DockSerialNumber, SerialText, TypeCode, Memo,
                              &error);
        // Commit only runs when all writers succeeded. A failed commit takes the driver's error
        // text.
        committed = written && db.Database().commit();
        if (written && !committed)
            error = db.Database().lastError().text();
        // A rollback also follows a failed commit, so the transaction ends on every path.
        if (!committed)
            db.Database().rollback();
    } else {
        error = db.Database().lastError().text();
    }
    // A link that went silent says so, not as the driver's lost connection.
    if (!committed && db.LinkGivenUp())
        error = db.LastError();
    // ok starts as the commit result; only the QC hook can turn a committed session into the
    // failure lines below.
    bool ok = committed;
    // The QC hook runs only after a commit, in QC run mode, with QCFailed 0 and a hook set.
    if (committed && S.Options.SoftwareType == RunMode::QC && S.QCFailed == 0 && QCFile)
        ok = QCFile(S, Memo);
    // Example: a failed commit leaves QCFileWritten true because no file was due. A commit with
    // the hook returning false gives false, and a commit without a hook gives true.
    if (QCFileWritten)
        *QCFileWritten = !committed || ok;
    // The failure lines appear both when nothing was committed and when only the QC file failed;
    // the return value still tells these two apart.
    if (!ok) {
        Say(Memo, QStringLiteral("Database Update FAILED!!!"));
        if (!error.isEmpty())
            Say(Memo, QStringLiteral("Database Error: ") + error);
    }
    return committed;
}

// Runs once per attempt and the caller repeats it. Attempt changes only which memo lines are said.
bool UpdateResultsTable(const TSessionSnapshot& S, const QString& SerialText, int Attempt, const TMemoSink& Memo)
{
    if (!S.SQLServerAvailable)
        return false;
    TDBConnection db(S.DBSettings);
    if (!db.Connect()) {
        // The task tries again at once: the reason is said at the first try.
        if (Attempt == 0)
            Say(Memo, db.ErrorLine());
        return false;
    }
    QSqlDatabase d = db.Database();
    // A failed transaction start returns false without a memo line.
    if (!d.transaction())
        return false;
    const bool passed = Passed(S);
    // InstrumentType 10 selects type code FD and model 10; any other type selects QN and model 9.
    const bool disposable = S.InstrumentType == 10;
    auto rollBack = [&] {
        d.rollback();
        return false;
    };
    // An earlier attempt whose reply came too late may still be running on
    // the server, or have stored the row: this one looks once it has ended.
    if (!LockInstrumentRows(db, SerialText))
        return rollBack();
    // A failed test still makes the instrument known.
    if (!passed &&
        !UpdateInstrTable(db, S, disposable ? QStringLiteral("FD") : QStringLiteral("QN"),
                          FormatInstrSerNum(S.InstrumentSerial), Memo))
        return rollBack();

    // A passed test's row belongs to the test; a failed session's row to the
    // moment it is first written, so that it never takes over an earlier
    // test's row. Every attempt of a task looks for and writes the row of
    // that one moment (S.FailedResultTime).
    const QDateTime when = passed                           ? S.TestRecordDateTime
                           : S.FailedResultTime.isValid() ? S.FailedResultTime
                                                          : DeviceWallClockNow();
    const int model = disposable ? 10 : 9;
    // The savepoint is taken after the instrument row is written, so rolling back to it keeps that
    // row.
    if (!Statement(d, QStringLiteral("SAVEPOINT results_post")))
        return rollBack();
    TTableRow row(d, QStringLiteral("results"));
    TRowLocation where;
    // The key is the chosen moment, the model and the serial text. A lookup failure rolls back the
    // whole transaction, instrument row included.
    if (!row.Find(TRowValues().Time("date_time", when).Int("model", model).Text("serial_number", SerialText), where))
        return rollBack();
    // Only the first attempt says whether it adds or edits; retries stay quiet here.
    if (Attempt == 0)
        Say(Memo, where.Exists() ? QStringLiteral("Results Record Exists, Editing...") : QStringLiteral("Adding Results Record..."));
    TRowValues v;
    v.Text("systemcode", SystemCode(S.DockDescription, S.DockSerialNumber, false))
        .Text("test_report", S.ReadMemoText ? S.ReadMemoText() : S.MemoText)
        .Text("result", passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
        .Time("date_time", when)
        .Text("serial_number", SerialText)
        .Int("model", model);
    bool posted = row.Post(where, v);
    if (posted) {
        Say(Memo, QStringLiteral("Results Table Updated..."));
    } else {
        // The retry count starts at 1, so attempt 0 says "Retry 1".
        Say(Memo, QStringLiteral("FAILED Results Table - Retry %1...").arg(Attempt + 1));
        // If the rollback to the savepoint fails, the transaction is unusable, so everything is
        // rolled back.
        if (!Statement(d, QStringLiteral("ROLLBACK TO SAVEPOINT results_post")))
            return rollBack();
    }
    // The instrument row stays even when the results row was refused.
    if (!d.commit()) {
        // A failed commit also drops the instrument row, and the attempt counts as not posted.
        d.rollback();
        posted = false;
    }
    if (posted) {
        Say(Memo, QStringLiteral("Database Updated..."));
    } else {
        Say(Memo, QStringLiteral("FAILED to Update Results Table..."));
        // The final failure line first appears at attempt 9, the tenth try, and again on any later
        // attempt.
        if (Attempt + 1 >= 10)
            Say(Memo, QStringLiteral("Database Update FAILURE..."));
    }
    return posted;
}

}  // namespace resultrows

TDatabaseOutcome TResultWriters::UpdateDatabase(const TSessionSnapshot& Session, const QString& InstrumentCode,
                                                const QString& SerialText, const TMemoSink& Memo)
{
    // qcFileWritten stays true unless the hook failed after a commit. An empty UpdateQCFile means
    // no hook runs.
    bool qcFileWritten = true;
    TDatabaseOutcome outcome =
        resultrows::UpdateDatabase(Session, InstrumentCode, SerialText, Memo, UpdateQCFile, &qcFileWritten);
    // The outcome is built from the returned committed flag, and FilesWritten carries the QC
    // file's state.
    outcome.FilesWritten = qcFileWritten;
    return outcome;
}

bool TResultWriters::UpdateResultsTable(const TSessionSnapshot& Session, const QString& SerialText, int Attempt,
                                        const TMemoSink& Memo)
{
    // A plain forward; all the work is done in resultrows.
    return resultrows::UpdateResultsTable(Session, SerialText, Attempt, Memo);
}
