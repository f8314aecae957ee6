// Certificates printed to PDF by whole sessions against the simulated dock
// and instrument, read back with poppler's pdftotext -bbox (words and their
// boxes) and pdftohtml -xml (which words are bold): an O2 calibration with
// its nitrogen line, a bump certificate, a calibration again, the dock's ids,
// the page, every label at its place, and no print when the test record's
// bit does not match the kind. The job is named after the certificate
// (pdfinfo reads it as the PDF's title), and the printer of a print is the
// one chosen in the print setup while the platform has it.
//
// DOCKHOST_SCREENSHOT_DIR, when set, receives a copy of each PDF.

#include "FrameRig.h"

#include "dockframe/Certificate.h"
#include "dockframe/PrintCertificate.h"
#include "shell/DateText.h"
#include "shell/PrintSetup.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProgressDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <map>

using namespace frame_testing;

namespace {

struct Word {
    QString Text;
    double XMin, YMin, XMax, YMax;
};

struct PdfPage {
    double Width = 0;
    double Height = 0;
    int Pages = 0;
    QString Title;  // the job name
    std::vector<Word> Words;
    QStringList BoldTexts;  // texts pdftohtml marks bold

    QString AllText() const
    {
        QStringList t;
        for (const Word& w : Words)
            t << w.Text;
        return t.join(' ');
    }
    bool HasWord(const QString& Text) const
    {
        return std::any_of(Words.begin(), Words.end(), [&](const Word& w) { return w.Text == Text; });
    }
};

QByteArray Run(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

PdfPage ReadPdf(const QString& Path)
{
    PdfPage page;
    QXmlStreamReader xml(Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), Path, QStringLiteral("-")}));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            ++page.Pages;
            page.Width = a.value("width").toDouble();
            page.Height = a.value("height").toDouble();
        } else if (xml.name() == QLatin1String("word")) {
            Word w;
            w.XMin = a.value("xMin").toDouble();
            w.YMin = a.value("yMin").toDouble();
            w.XMax = a.value("xMax").toDouble();
            w.YMax = a.value("yMax").toDouble();
            w.Text = xml.readElementText();
            page.Words.push_back(w);
        }
    }
    for (const QByteArray& line : Run(QStringLiteral("pdfinfo"), {Path}).split('\n'))
        if (line.startsWith("Title:"))
            page.Title = QString::fromUtf8(line.mid(6)).trimmed();
    QXmlStreamReader html(Run(QStringLiteral("pdftohtml"),
                              {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), Path}));
    while (!html.atEnd()) {
        if (html.readNext() == QXmlStreamReader::StartElement && html.name() == QLatin1String("b"))
            page.BoldTexts << html.readElementText();
    }
    return page;
}

// Points of a layout place: half an inch of margin and 0.75 point per pixel.
double Pt(int Pixels) { return 36 + 0.75 * Pixels; }

// The layout's places, in pixels at 96 dpi from the band's top-left corner.
const std::map<QString, std::pair<int, int>> Places = {
    {"CertificateTitle", {352, 168}},  {"lblInstrType", {216, 232}},      {"InstrumentModel", {232, 256}},
    {"lbl_InstrSerNum", {392, 232}},   {"SerialNumber", {416, 256}},      {"DateOfCalBumpLabel", {594, 232}},
    {"DateOfCalibration", {584, 256}}, {"lblCalBy", {216, 296}},          {"CalibratedBy", {232, 320}},
    {"lblSystemID", {392, 296}},       {"NorvaleSystemID", {368, 320}},   {"lblDockID", {600, 296}},
    {"DockID", {616, 320}},            {"lbl_InstalledSensors", {72, 368}}, {"lbl_SerialNumber", {208, 368}},
    {"lbl_CalibratedFrom", {344, 368}}, {"lbl_CalibratedTo", {488, 368}}, {"lbl_SensorSpanReserve", {624, 368}},
    {"lbl_CalibrationGasLotNum", {776, 368}}, {"SensorName1", {80, 424}}, {"SensorSerial1", {216, 424}},
    {"SensorCalFrom1", {351, 424}},    {"CalibratedTo1", {487, 424}},     {"SpanReserve1", {639, 424}},
    {"CalGasLot1", {823, 424}},        {"lblO2NitrogenCal", {328, 584}},  {"DateTime", {56, 616}},
    {"lblCertIssueDate", {56, 648}},   {"lblIssuedBy", {472, 648}},       {"lblTitle", {768, 648}},
};

// The words of Text in a row starting at the place of Label, within 2 points.
::testing::AssertionResult AtPlace(const PdfPage& Page, const QString& Label, const QString& Text)
{
    const auto place = Places.find(Label);
    if (place == Places.end())
        return ::testing::AssertionFailure() << "no place for " << Label.toStdString();
    const double x = Pt(place->second.first);
    const double y = Pt(place->second.second);
    const QStringList parts = Text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (size_t k = 0; k + parts.size() <= Page.Words.size(); ++k) {
        const Word& first = Page.Words[k];
        if (first.Text != parts[0] || std::abs(first.XMin - x) > 2 || std::abs(first.YMin - y) > 2)
            continue;
        bool row = true;
        for (int p = 1; p < parts.size() && row; ++p) {
            const Word& w = Page.Words[k + size_t(p)];
            row = w.Text == parts[p] && std::abs(w.YMin - first.YMin) < 0.5 && w.XMin > Page.Words[k + p - 1].XMin;
        }
        if (row)
            return ::testing::AssertionSuccess();
    }
    std::string near;
    for (const Word& w : Page.Words)
        if (w.Text == parts[0])
            near += " (" + std::to_string(w.XMin) + ", " + std::to_string(w.YMin) + ")";
    return ::testing::AssertionFailure() << "\"" << Text.toStdString() << "\" of " << Label.toStdString()
                                         << " not at (" << x << ", " << y << "); \"" << parts[0].toStdString()
                                         << "\" is at" << near;
}

// No word starts within 2 points of Label's place.
bool EmptyAt(const PdfPage& Page, const QString& Label)
{
    const auto& place = Places.at(Label);
    for (const Word& w : Page.Words)
        if (std::abs(w.XMin - Pt(place.first)) <= 2 && std::abs(w.YMin - Pt(place.second)) <= 2)
            return false;
    return true;
}

class CertificatePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Dock 42 with the O2 bump option, an O2 instrument, both certificates on.
        Rig.EditDockConfig([](TDockConfigRecord& C) {
            C.DockSerial = 42;
            C.SetOptionBit(dockconfig::Enable_O2BumpIndex, true);
            C.GasCode = {0, 255, 255, 255, 255, 255};
            C.CalConcentration = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        });
        Rig.Instrument.UnitPage[34] = char(0);
        Rig.Options().PrintCalCertificate = TextFlagTrue;
        Rig.Options().PrintBumpCertificate = TextFlagTrue;
        Rig.Options().CalGasLotNum = QStringLiteral("LOT-77");
        auto cert = std::make_unique<TCertificate>(*Rig.Frame);
        Cert = cert.get();
        Cert->SetPrinterFactory([this] {
            // The progress window stands while the page goes to the printer.
            const QProgressDialog* progress = Cert->ProgressWindow();
            ProgressShown << (progress && progress->isVisible() ? progress->labelText() : QString());
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(Dir.filePath(QStringLiteral("cert-%1.pdf").arg(++Printed)));
            return printer;
        });
        Rig.Frame->Seams().Certificate = std::move(cert);
        ASSERT_TRUE(Rig.Start());
    }

    // One session to its release; true when it ran.
    bool Session(const sim::SimTestScript& Script)
    {
        if (Rig.Session().State() != sim::SimSessionState::Empty)
            Rig.Remove();
        // The dock's copy of the last test is cleared a few ticks after its
        // database task; the next instrument arrives after that, as it does
        // when a technician changes instruments.
        if (!platform::PumpUntil([&] { return !Rig.Frame->tmr_ClearDockEeprom.isActive(); }, 5000))
            return false;
        Rig.Arrive(Script);
        return Rig.WaitReleased() && Rig.WaitIdle();
    }

    PdfPage Pdf(int N)
    {
        const QString path = Dir.filePath(QStringLiteral("cert-%1.pdf").arg(N));
        const QByteArray keep = qgetenv("DOCKHOST_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(keep));
            QFile::remove(QString::fromLocal8Bit(keep) + QStringLiteral("/certificate-%1.pdf").arg(N));
            QFile::copy(path, QString::fromLocal8Bit(keep) + QStringLiteral("/certificate-%1.pdf").arg(N));
        }
        return ReadPdf(path);
    }
    int Files() const { return int(QDir(Dir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size()); }

    QTemporaryDir Dir;
    FrameRig Rig;
    TCertificate* Cert = nullptr;
    int Printed = 0;
    QStringList ProgressShown;
};

TEST_F(CertificatePrint, CalibrationBumpAndCalibrationAgain)
{
    // --- an O2 calibration: the nitrogen line -----------------------------------
    ASSERT_TRUE(Session(sim::CalibrationPassScript())) << Rig.Memo().join("\n").toStdString();
    ASSERT_EQ(Files(), 1) << Rig.Memo().join("\n").toStdString();
    PdfPage cal = Pdf(1);
    ASSERT_EQ(cal.Pages, 1) << "pdftotext and pdftohtml (poppler-utils) are needed";
    EXPECT_NEAR(cal.Width, 792, 0.5);  // US Letter, landscape
    EXPECT_NEAR(cal.Height, 612, 0.5);
    EXPECT_EQ(cal.Title.toStdString(), "Calibration Certificate");
    const QString date = Rig.Frame->findChild<TfraPrintCertificate*>()->Text(QStringLiteral("DateOfCalibration"));
    EXPECT_FALSE(date.isEmpty());
    const std::map<QString, QString> calibration = {
        {"CertificateTitle", "Quilant Norvale Calibration Certificate"},
        {"lblInstrType", "Instrument Model"},
        {"InstrumentModel", "Quilant"},
        {"lbl_InstrSerNum", "Serial Number"},
        {"SerialNumber", "004012345"},
        {"DateOfCalBumpLabel", "Date of Calibration"},
        {"DateOfCalibration", date},
        {"lblCalBy", "Calibrated By"},
        {"CalibratedBy", "Quilant Norvale"},
        {"lblSystemID", "Vendal System ID"},
        {"NorvaleSystemID", "QN Radadad Dock 00042"},
        {"lblDockID", "Vendal Dock ID"},
        {"DockID", "00042"},
        {"lbl_InstalledSensors", "Installed Sensors"},
        {"lbl_SerialNumber", "Serial Number"},
        {"lbl_CalibratedFrom", "Calibrated From"},
        {"lbl_CalibratedTo", "Calibrated To"},
        {"lbl_SensorSpanReserve", "Sensor Span Reserve"},
        {"lbl_CalibrationGasLotNum", "Calibration Gas Lot #"},
        {"SensorName1", "O2"},
        {"SensorSerial1", "004012345"},
        {"SensorCalFrom1", "118.0 %"},
        {"CalibratedTo1", "100.0 %"},
        {"SpanReserve1", "250.0 %"},
        {"CalGasLot1", "LOT-77"},
        {"lblO2NitrogenCal", "Nitrogen Calibration Performed"},
        {"DateTime", FormatDateText(QDate::currentDate(), Rig.Options().FormatSettings)},
        {"lblCertIssueDate", "Certificate Issue Date"},
        {"lblIssuedBy", "Issued By"},
        {"lblTitle", "Title"},
    };
    for (const auto& [label, text] : calibration)
        EXPECT_TRUE(AtPlace(cal, label, text)) << cal.AllText().toStdString();
    EXPECT_FALSE(cal.BoldTexts.contains("118.0 %")) << cal.BoldTexts.join('|').toStdString();
    EXPECT_TRUE(cal.BoldTexts.contains("O2"));
    // Rows 2 to 4 are empty.
    for (int row = 2; row <= 4; ++row)
        for (int left : {80, 216, 351, 487, 639, 823})
            for (const Word& w : cal.Words)
                EXPECT_FALSE(std::abs(w.XMin - Pt(left)) <= 2 && std::abs(w.YMin - Pt(424 + 40 * (row - 1))) <= 2)
                    << w.Text.toStdString();

    // --- a bump: "Test Status" over a bold "PASSED", three empty columns --------------
    ASSERT_TRUE(Session(sim::BumpPassScript())) << Rig.Memo().join("\n").toStdString();
    ASSERT_EQ(Files(), 2) << Rig.Memo().join("\n").toStdString();
    PdfPage bump = Pdf(2);
    EXPECT_EQ(bump.Title.toStdString(), "Bump Certificate");
    EXPECT_TRUE(AtPlace(bump, "CertificateTitle", "Quilant Norvale Bump Certificate"));
    EXPECT_TRUE(AtPlace(bump, "DateOfCalBumpLabel", "Date of Bump"));
    EXPECT_TRUE(AtPlace(bump, "lblCalBy", "Bump Tested By"));
    EXPECT_TRUE(AtPlace(bump, "lbl_CalibratedFrom", "Test Status"));
    EXPECT_TRUE(AtPlace(bump, "SensorCalFrom1", "PASSED"));
    EXPECT_TRUE(bump.BoldTexts.contains("PASSED")) << bump.BoldTexts.join('|').toStdString();
    EXPECT_FALSE(bump.BoldTexts.contains("Test Status"));
    EXPECT_TRUE(AtPlace(bump, "NorvaleSystemID", "QN Radadad Dock 00042"));
    EXPECT_TRUE(AtPlace(bump, "DockID", "00042"));
    for (const char* empty : {"lbl_CalibratedTo", "lbl_SensorSpanReserve", "lbl_CalibrationGasLotNum", "CalibratedTo1",
                              "SpanReserve1", "CalGasLot1", "lblO2NitrogenCal"})
        EXPECT_TRUE(EmptyAt(bump, QString::fromLatin1(empty))) << empty << ": " << bump.AllText().toStdString();
    for (const char* gone : {"Nitrogen", "LOT-77", "Reserve", "Lot"})
        EXPECT_FALSE(bump.HasWord(QString::fromLatin1(gone))) << gone;

    // --- a calibration again: the heads, the lot and the regular weight are back --------
    ASSERT_TRUE(Session(sim::CalibrationPassScript())) << Rig.Memo().join("\n").toStdString();
    ASSERT_EQ(Files(), 3);
    PdfPage again = Pdf(3);
    EXPECT_EQ(again.Title.toStdString(), "Calibration Certificate");
    for (const char* label : {"CertificateTitle", "DateOfCalBumpLabel", "lblCalBy", "lbl_CalibratedFrom",
                              "lbl_CalibratedTo", "lbl_SensorSpanReserve", "lbl_CalibrationGasLotNum",
                              "SensorCalFrom1", "CalibratedTo1", "SpanReserve1", "CalGasLot1", "lblO2NitrogenCal"})
        EXPECT_TRUE(AtPlace(again, QString::fromLatin1(label), calibration.at(QString::fromLatin1(label)))) << label;
    EXPECT_FALSE(again.BoldTexts.contains("118.0 %"));
    EXPECT_FALSE(again.HasWord(QStringLiteral("PASSED")));

    // Each print showed its progress window, which is gone once it printed.
    EXPECT_EQ(ProgressShown, (QStringList{"Printing Calibration Certificate...", "Printing Bump Certificate...",
                                          "Printing Calibration Certificate..."}));
    ASSERT_NE(Cert->ProgressWindow(), nullptr);
    EXPECT_FALSE(Cert->ProgressWindow()->isVisible());
}

TEST_F(CertificatePrint, NothingPrintsWhenTheRecordLacksTheKindsBit)
{
    // The record of a calibration has no bump bit ...
    ASSERT_TRUE(Session(sim::CalibrationPassScript()));
    ASSERT_EQ(Files(), 1);
    Cert->PrintCertificate(BumpCertificate);
    EXPECT_EQ(Files(), 1);
    // ... and the record of a bump no calibration bit.
    ASSERT_TRUE(Session(sim::BumpPassScript()));
    ASSERT_EQ(Files(), 2);
    Cert->PrintCertificate(CalibrationCertificate);
    EXPECT_EQ(Files(), 2);
    // The matching kind prints again, each time on a fresh printer.
    Cert->PrintCertificate(BumpCertificate);
    EXPECT_EQ(Files(), 3);
    EXPECT_EQ(Printed, 3);
}

TEST_F(CertificatePrint, APrintThatCannotStartIsReported)
{
    Cert->SetPrinterFactory([this] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(Dir.filePath(QStringLiteral("no-such-folder/cert.pdf")));
        ++Printed;
        return printer;
    });
    ASSERT_TRUE(Session(sim::BumpPassScript()));
    EXPECT_EQ(Printed, 1);
    EXPECT_EQ(Files(), 0);
    EXPECT_TRUE(Rig.MemoHas(QStringLiteral("ERROR: Bump Certificate NOT Printed - the printer could not be started!")))
        << Rig.Memo().join("\n").toStdString();
}

// The printer a print goes to, from the print setup's choice, the printers
// the platform has and its default.
TEST(CertificatePrinter, TheOneChosenInPrintSetupWhileThePlatformHasItElseTheDefault)
{
    struct Row {
        const char* Chosen;
        QStringList Installed;
        const char* Default;
        const char* Expected;
    };
    const Row rows[] = {
        {"Bay printer", {"Bay printer", "Desk printer"}, "Desk printer", "Bay printer"},
        {"Bay printer", {"Desk printer"}, "Desk printer", "Desk printer"},  // gone again
        {"", {"Bay printer", "Desk printer"}, "Desk printer", "Desk printer"},  // none chosen
        {"Bay printer", {}, "", ""},  // no printer at all
    };
    for (const Row& row : rows) {
        SetProgramPrinterName(QString::fromLatin1(row.Chosen));
        QStringList asked;
        const QString name = TCertificate::ProgramPrinterChoice(
            [&](const QString& Name) {
                asked << Name;
                return row.Installed.contains(Name);
            },
            QString::fromLatin1(row.Default));
        EXPECT_EQ(name.toStdString(), row.Expected) << row.Chosen << " of " << row.Installed.join(',').toStdString();
        EXPECT_EQ(asked.join(',').toStdString(), row.Chosen);
    }
    SetProgramPrinterName(QString());
}

TEST(CertificateLayout, PicturesAreOursAndPartnerPicturesStayHidden)
{
    TfraPrintCertificate page;
    EXPECT_TRUE(page.isHidden());
    for (const char* shown : {"imgCompanyLogo", "imgNorvale"}) {
        const TReportItem* item = page.Item(QString::fromLatin1(shown));
        ASSERT_NE(item, nullptr) << shown;
        EXPECT_FALSE(item->Picture.isNull()) << shown;
        EXPECT_TRUE(item->Visible) << shown;
    }
    for (const char* hidden : {"imgBraskLogo", "imgBrask"}) {
        page.SetShown(QString::fromLatin1(hidden), true);
        EXPECT_FALSE(page.Item(QString::fromLatin1(hidden))->Visible) << hidden;
    }
    EXPECT_EQ(page.ReportTitle(), "Calibration Certificate");
}

}  // namespace
