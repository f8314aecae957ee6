#pragma once
// TfraPrintCertificate: the one-page calibration or bump certificate. It
// holds the page's layout (every label, picture and the line with its place
// in pixels at 96 dpi from the top-left corner of the band) and the texts the
// dock frame gives it, and paints the page on a printer: US Letter,
// landscape, half-inch margins, so a place of x pixels lies at
// 36 + 0.75 x points from the page's edge.
//
// Fonts: the layout's serif face maps to Liberation Serif and its mono face
// (the nitrogen line) to Liberation Mono (Debian fonts-liberation); a height
// of 16 pixels is 12 points. Labels size themselves to their text, so each
// text starts at its label's place. The two pictures are our own
// (resources/CertificateLogo.png, resources/CertificateDock.png); the
// partner-brand pictures of the layout have no picture and stay hidden.
//
// The frame is a hidden widget owned by the dock frame; its labels keep their
// last texts between prints. GUI thread only.

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;
class QPrinter;

// One component of the page.
struct TReportItem {
    enum class TKind { Label, Picture, Line };
    TKind Kind = TKind::Label;
    QString Name;
    int Left = 0;    // pixels at 96 dpi from the band's left edge
    int Top = 0;     // and from its top edge
    int Width = 0;   // pictures and the line; labels size themselves
    int Height = 0;
    QString Family;  // labels: font family
    int PixelHeight = 16;
    bool Bold = false;
    bool Underline = false;
    bool Centred = false;
    QString Text;
    bool Visible = true;
    QImage Picture;
};

class TfraPrintCertificate : public QWidget {
    Q_OBJECT
public:
    explicit TfraPrintCertificate(QWidget* Parent = nullptr);

    // The print job's name.
    QString ReportTitle() const { return Title; }
    void SetReportTitle(const QString& Value) { Title = Value; }

    // The component of that name (labels, pictures, "QRShape1"); nullptr
    // for a name the layout does not have.
    TReportItem* Item(const QString& Name);
    const TReportItem* Item(const QString& Name) const;
    const std::vector<TReportItem>& Items() const { return Layout; }

    QString Text(const QString& Name) const;
    void SetText(const QString& Name, const QString& Text);
    void SetBold(const QString& Name, bool Bold);
    void SetShown(const QString& Name, bool Shown);

    // Sets up Printer's page (US Letter, landscape, half-inch margins) and
    // job name and paints the page; false when the print could not start.
    bool Print(QPrinter& Printer);
    // Paints the band with the painter's origin at its top-left corner and
    // one unit per layout pixel.
    void PaintBand(QPainter& Painter) const;

    // The page's fonts.
    static const QString SerifFamily;
    static const QString MonoFamily;

private:
    std::vector<TReportItem> Layout;
    QString Title;
};
