#include "dockframe/Certificate.h"

#include "dockframe/DockFrame.h"
#include "dockframe/PrintCertificate.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "shell/DateText.h"
#include "shell/GlobalOptions.h"
#include "shell/PrintSetup.h"

#include <QDate>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

namespace {

// The six labels of a sensor row.
const char* const RowLabels[] = {"SensorName", "SensorSerial", "SensorCalFrom", "CalibratedTo", "SpanReserve",
                                 "CalGasLot"};

QString RowLabel(const char* Prefix, int Row) { return QString::fromLatin1(Prefix) + QString::number(Row); }

}  // namespace

TCertificate::TCertificate(TfraDockInfo& Frame)
    : Frame(Frame), Page(new TfraPrintCertificate(&Frame)), NewPrinter(&TCertificate::ProgramPrinter)
{
}

TCertificate::~TCertificate()
{
    delete Progress.data();
    delete Page.data();
}

QString TCertificate::ProgramPrinterChoice(const std::function<bool(const QString&)>& Installed, const QString& Default)
{
    const QString chosen = ProgramPrinterName();
    return !chosen.isEmpty() && Installed(chosen) ? chosen : Default;
}

std::unique_ptr<QPrinter> TCertificate::ProgramPrinter()
{
    const QString name = ProgramPrinterChoice(
        [](const QString& Name) { return !QPrinterInfo::printerInfo(Name).isNull(); }, QPrinterInfo::defaultPrinterName());
    return std::make_unique<QPrinter>(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
}

void TCertificate::SetFields(const TCertificateFields& Fields)
{
    TfraPrintCertificate& p = *Page;
    p.SetShown(QStringLiteral("imgBraskLogo"), false);
    p.SetShown(QStringLiteral("imgBrask"), false);
    p.SetShown(QStringLiteral("imgCompanyLogo"), true);
    p.SetShown(QStringLiteral("imgNorvale"), true);
    p.SetText(QStringLiteral("CalibratedBy"), Fields.CalibratedBy);
    p.SetText(QStringLiteral("DateOfCalibration"), Fields.DateOfCalibration);
    p.SetText(QStringLiteral("InstrumentModel"), Fields.InstrumentModel);
    p.SetText(QStringLiteral("SerialNumber"), Fields.SerialNumber);
    p.SetText(QStringLiteral("SensorSerial1"), Fields.SensorSerial1);
    p.SetText(QStringLiteral("SensorName1"), Fields.SensorName1);
    p.SetText(QStringLiteral("SensorCalFrom1"), Fields.SensorCalFrom1);
    p.SetText(QStringLiteral("CalibratedTo1"), Fields.CalibratedTo1);
    p.SetText(QStringLiteral("SpanReserve1"), Fields.SpanReserve1);
}

void TCertificate::PrintCertificate(int Kind)
{
    TfraPrintCertificate& p = *Page;
    const TFrameState& F = Frame.State();
    const bool bump = Kind == BumpCertificate;
    p.SetText(QStringLiteral("lblO2NitrogenCal"), F.SensorCode == 0 && Kind == CalibrationCertificate
                                                      ? NitrogenCalText
                                                      : QString());
    for (int row = 2; row <= 4; ++row)
        for (const char* label : RowLabels)
            p.SetText(RowLabel(label, row), QString());
    p.SetReportTitle(bump ? QStringLiteral("Bump Certificate") : QStringLiteral("Calibration Certificate"));
    p.SetText(QStringLiteral("CertificateTitle"), bump ? QStringLiteral("Quilant Norvale Bump Certificate")
                                                       : QStringLiteral("Quilant Norvale Calibration Certificate"));
    p.SetText(QStringLiteral("DateOfCalBumpLabel"), bump ? QStringLiteral("Date of Bump")
                                                         : QStringLiteral("Date of Calibration"));
    p.SetText(QStringLiteral("lblCalBy"), bump ? QStringLiteral("Bump Tested By") : QStringLiteral("Calibrated By"));
    const QString dockId = FormatDockSerNum(F.DockSerialNumber);
    p.SetText(QStringLiteral("NorvaleSystemID"), QStringLiteral("QN Radadad Dock ") + dockId);
    p.SetText(QStringLiteral("DockID"), dockId);

    const TDockTestRecord& record = *Frame.NorvaleDock1()->TestRecord();
    if (record.PassFailBit(docktest::PassFailBumpIndex) && bump) {
        p.SetText(QStringLiteral("lbl_CalibratedFrom"), QStringLiteral("Test Status"));
        p.SetBold(QStringLiteral("SensorCalFrom1"), true);
        p.SetText(QStringLiteral("SensorCalFrom1"), QStringLiteral("PASSED"));
        for (const char* label : {"lbl_CalibratedTo", "CalibratedTo1", "lbl_SensorSpanReserve", "SpanReserve1",
                                  "lbl_CalibrationGasLotNum", "CalGasLot1"})
            p.SetText(QString::fromLatin1(label), QString());
        Print();
    } else if (record.PassFailBit(docktest::PassFailSpannedAndPassedIndex) && Kind == CalibrationCertificate) {
        p.SetText(QStringLiteral("lbl_CalibratedFrom"), QStringLiteral("Calibrated From"));
        p.SetBold(QStringLiteral("SensorCalFrom1"), false);
        p.SetText(QStringLiteral("lbl_CalibratedTo"), QStringLiteral("Calibrated To"));
        p.SetText(QStringLiteral("lbl_SensorSpanReserve"), QStringLiteral("Sensor Span Reserve"));
        p.SetText(QStringLiteral("lbl_CalibrationGasLotNum"), QStringLiteral("Calibration Gas Lot #"));
        p.SetText(QStringLiteral("CalGasLot1"), Frame.Options().CalGasLotNum);
        Print();
    }
}

void TCertificate::Print()
{
    TfraPrintCertificate& p = *Page;
    p.SetText(QStringLiteral("DateTime"), FormatDateText(QDate::currentDate(), Frame.Options().FormatSettings));
    if (!Progress) {
        Progress = new QProgressDialog(&Frame);
        Progress->setCancelButton(nullptr);
        Progress->setAutoClose(false);
        Progress->setAutoReset(false);
        Progress->setMinimumDuration(0);
        Progress->setRange(0, 1);
    }
    Progress->setWindowTitle(p.ReportTitle());
    Progress->setLabelText(QStringLiteral("Printing %1...").arg(p.ReportTitle()));
    Progress->setValue(0);
    Progress->show();
    // A fresh printer for every print, gone again afterwards.
    std::unique_ptr<QPrinter> printer = NewPrinter ? NewPrinter() : nullptr;
    const bool printed = printer && p.Print(*printer);
    Progress->setValue(1);
    Progress->hide();
    if (printed)
        return;
    const QString name = printer ? printer->printerName() : QString();
    Frame.Memo(QStringLiteral("ERROR: %1 NOT Printed - the printer%2 could not be started!")
                   .arg(p.ReportTitle(), name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name)));
}
