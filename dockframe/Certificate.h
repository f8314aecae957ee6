#pragma once
// TCertificate: the dock frame's certificates. It keeps the frame's hidden
// certificate page (TfraPrintCertificate), takes the values of each test
// result shown (SetFields) and prints a calibration (kind 0) or bump (kind 1)
// certificate when the dock's test record has the matching bit: the texts of
// the kind, the dock's ids, the column heads, then one page on a fresh
// printer, straight, with no preview.
//
// Each print gets a new printer: the one chosen in the print setup, else the
// platform's default; tests swap in a factory that prints to a PDF file. A
// progress window shows while the page goes to the printer. A print that
// cannot start is reported in the process memo. GUI thread only.

#include "dockframe/FrameSeams.h"
#include "dockframe/PrintCertificate.h"

#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>

class QPrinter;
class TfraDockInfo;

inline const QString NitrogenCalText = QStringLiteral("Nitrogen Calibration Performed");

class TCertificate : public TCertificateSeam {
public:
    explicit TCertificate(TfraDockInfo& Frame);
    ~TCertificate() override;

    void SetFields(const TCertificateFields& Fields) override;
    void PrintCertificate(int Kind) override;

    // Makes the printer of one print.
    using TPrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
    void SetPrinterFactory(TPrinterFactory Factory) { NewPrinter = std::move(Factory); }
    // The printer chosen in the print setup when the platform still has it,
    // else the default printer.
    static std::unique_ptr<QPrinter> ProgramPrinter();
    // The name of that printer: the one chosen in the print setup while
    // Installed says the platform has it, else Default.
    static QString ProgramPrinterChoice(const std::function<bool(const QString&)>& Installed, const QString& Default);

    TfraPrintCertificate* Report() const { return Page.data(); }
    // The progress window of the prints (none before the first print).
    QProgressDialog* ProgressWindow() const { return Progress.data(); }

private:
    void Print();

    TfraDockInfo& Frame;
    QPointer<TfraPrintCertificate> Page;
    QPointer<QProgressDialog> Progress;
    TPrinterFactory NewPrinter;
};
