#pragma once
// The report of a finished dock test, from the test record the dock gave with
// "GTR": the lines of the process memo in order, what happens to the six test
// lamps and to the cal-complete and faulted lamps, the certificate decision
// and its field texts, and whether the fault sound plays. Pure: the frame's
// result display reads the record, builds the report and carries it out.

#include "links/DockConfigRecord.h"
#include "links/DockTestRecord.h"
#include "shell/GlobalOptions.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What the report needs besides the record.
struct TTestResultInputs {
    TDockTestRecord Record;
    QDateTime TestDate;          // the record's date and time, as the dock component decodes it
    TDockConfigRecord Config;    // the dock's configuration
    QString SerialText;          // the instrument serial as FormatInstrSerNum gives it
    QString DockSerialText;
    QString DockFirmwareText;
    uint8_t SensorCode = 0;      // the instrument's sensor code from its unit page
    int DockO2CalGasValue = 0;   // tenths of a percent
    int AudioPeakDB = -999;
    int AudioLowDB = -999;
    bool GXMode = false;         // the instrument is of the newer generation
    QDateTime FerrindPowerOnDate;
    QString LongVersion;         // the program's version text
    // The options read: PrintCalCertificate, PrintBumpCertificate, FormatSettings.
    TGlobalOptions Options;
};

// The lamps the report changes: the six of the test details group, and the
// cal-complete and faulted lamps of the frame and of the dock's status panel.
enum class TResultLamp {
    AudioTest,          // ledQNAudioTest
    VibratorTest,       // ledQNVibratorTest
    VisualTest,         // ledQNVisualTest
    BumpTest,           // ledQNBumpTest
    ZeroCalTest,        // ledQNZeroCalTest
    SpanCalTest,        // ledQNSpanCalTest
    CalComplete,        // ledQNCalComplete
    CalCompleteTwin,    // the status panel's ledQNCalComplete
    Faulted,            // ledQNFaulted
    FaultedTwin,        // the status panel's ledQNFaulted
};

enum class TLampAction {
    Fault,        // LEDFault with Hint (red, on, blinking)
    Successful,   // LEDSuccessful (lime, on)
    Reset,        // LEDReset to Colour with Hint (off)
    On,           // switched on, nothing else changed
    Off,          // switched off, nothing else changed
};

struct TLampChange {
    TResultLamp Lamp;
    TLampAction Action;
    QColor Colour;   // Reset only
    QString Hint;    // Fault and Reset
    bool operator==(const TLampChange&) const = default;
};

inline const QColor LampLime = QColor(0, 255, 0);

// The certificate's texts (set whether or not one is printed).
struct TCertificateFields {
    QString CalibratedBy;
    QString DateOfCalibration;
    QString InstrumentModel;
    QString SerialNumber;
    QString SensorSerial1;
    QString SensorName1;
    QString SensorCalFrom1;   // the old span
    QString CalibratedTo1;    // the span
    QString SpanReserve1;     // the maximum possible span
};

inline constexpr int CalibrationCertificate = 0;
inline constexpr int BumpCertificate = 1;

struct TTestResultReport {
    QStringList Lines;                  // the memo lines, in order
    std::vector<TLampChange> Lamps;     // in the order they are made
    std::optional<int> CertificateKind; // CalibrationCertificate, BumpCertificate or none
    TCertificateFields Certificate;
    bool PlayFaultSound = false;        // the test failed (PlaySound decides on its settings)
    bool Passed = false;
    uint8_t TestSensorCode = 0;         // the record's sensor code
};

TTestResultReport BuildTestResultReport(const TTestResultInputs& In);

// The closing line of the report: 46 asterisks.
inline const QString ReportClosingLine = QString(46, QLatin1Char('*'));
