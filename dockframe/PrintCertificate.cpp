#include "dockframe/PrintCertificate.h"

#include <QFont>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

const QString TfraPrintCertificate::SerifFamily = QStringLiteral("Liberation Serif");
const QString TfraPrintCertificate::MonoFamily = QStringLiteral("Liberation Mono");

namespace {

// A label: Left, Top; height in pixels; bold, underlined, centred; text.
TReportItem Label(const char* Name, int Left, int Top, bool Bold, bool Underline, bool Centred,
                  const QString& Text = QString(), int PixelHeight = 16)
{
    TReportItem i;
    i.Kind = TReportItem::TKind::Label;
    i.Name = QString::fromLatin1(Name);
    i.Left = Left;
    i.Top = Top;
    i.Family = TfraPrintCertificate::SerifFamily;
    i.PixelHeight = PixelHeight;
    i.Bold = Bold;
    i.Underline = Underline;
    i.Centred = Centred;
    i.Text = Text;
    return i;
}

// A picture of the resources, decoded once: every frame's certificate holds a
// shared copy (QImage shares its pixels), so fifty docks keep one logo in
// memory, not fifty. GUI thread only, as the certificate pages are made there.
QImage SharedPicture(const QString& Resource)
{
    static QHash<QString, QImage> Decoded;
    auto it = Decoded.find(Resource);
    if (it == Decoded.end())
        it = Decoded.insert(Resource, QImage(Resource));
    return it.value();
}

TReportItem Picture(const char* Name, int Left, int Top, int Width, int Height, const QString& Resource)
{
    TReportItem i;
    i.Kind = TReportItem::TKind::Picture;
    i.Name = QString::fromLatin1(Name);
    i.Left = Left;
    i.Top = Top;
    i.Width = Width;
    i.Height = Height;
    if (!Resource.isEmpty())
        i.Picture = SharedPicture(Resource);
    i.Visible = !i.Picture.isNull();
    return i;
}

std::vector<TReportItem> PageLayout()
{
    std::vector<TReportItem> l;
    // The company logo and the dock picture; the partner-brand pictures in
    // the same places have no picture and stay hidden.
    l.push_back(Picture("imgCompanyLogo", 304, 24, 395, 89, QStringLiteral(":/certificate/CertificateLogo.png")));
    l.push_back(Picture("imgBraskLogo", 304, 24, 395, 89, QString()));
    l.push_back(Picture("imgNorvale", 264, 144, 73, 73, QStringLiteral(":/certificate/CertificateDock.png")));
    l.push_back(Picture("imgBrask", 264, 144, 73, 73, QString()));

    l.push_back(Label("CertificateTitle", 352, 168, true, false, false,
                      QStringLiteral("Quilant Norvale Calibration Certificate"), 27));
    l.push_back(Label("lblInstrType", 216, 232, true, true, false, QStringLiteral("Instrument Model")));
    l.push_back(Label("InstrumentModel", 232, 256, false, false, false));
    l.push_back(Label("lbl_InstrSerNum", 392, 232, true, true, false, QStringLiteral("Serial Number")));
    l.push_back(Label("SerialNumber", 416, 256, false, false, false));
    l.push_back(Label("DateOfCalBumpLabel", 594, 232, true, true, true, QStringLiteral("Date of Calibration")));
    l.push_back(Label("DateOfCalibration", 584, 256, false, false, true));
    l.push_back(Label("lblCalBy", 216, 296, true, true, false, QStringLiteral("Calibrated By")));
    l.push_back(Label("CalibratedBy", 232, 320, false, false, true, QStringLiteral("Quilant Norvale")));
    l.push_back(Label("lblSystemID", 392, 296, true, true, false, QStringLiteral("Vendal System ID")));
    l.push_back(Label("NorvaleSystemID", 368, 320, false, false, false));
    l.push_back(Label("lblDockID", 600, 296, true, true, false, QStringLiteral("Vendal Dock ID")));
    l.push_back(Label("DockID", 616, 320, false, false, false));

    // Column heads (a box 41 pixels high) and the four sensor rows.
    struct THead {
        const char* Name;
        int Left;
        const char* Text;
    };
    const THead heads[] = {{"lbl_InstalledSensors", 72, "Installed Sensors"},
                           {"lbl_SerialNumber", 208, "Serial Number"},
                           {"lbl_CalibratedFrom", 344, "Calibrated From"},
                           {"lbl_CalibratedTo", 488, "Calibrated To"},
                           {"lbl_SensorSpanReserve", 624, "Sensor Span Reserve"},
                           {"lbl_CalibrationGasLotNum", 776, "Calibration Gas Lot #"}};
    for (const THead& h : heads) {
        TReportItem head = Label(h.Name, h.Left, 368, false, true, true, QString::fromLatin1(h.Text));
        head.Height = 41;
        l.push_back(head);
    }
    struct TColumn {
        const char* Prefix;
        int Left;
        bool Bold;
    };
    const TColumn columns[] = {{"SensorName", 80, true},    {"SensorSerial", 216, false}, {"SensorCalFrom", 351, false},
                               {"CalibratedTo", 487, false}, {"SpanReserve", 639, false},  {"CalGasLot", 823, false}};
    for (int row = 1; row <= 4; ++row)
        for (const TColumn& c : columns) {
            TReportItem cell = Label("", c.Left, 424 + 40 * (row - 1), c.Bold, false, true);
            cell.Name = QString::fromLatin1(c.Prefix) + QString::number(row);
            cell.Height = 20;
            l.push_back(cell);
        }

    TReportItem nitrogen = Label("lblO2NitrogenCal", 328, 584, true, false, false, QString(), 19);
    nitrogen.Family = TfraPrintCertificate::MonoFamily;
    l.push_back(nitrogen);
    l.push_back(Label("DateTime", 56, 616, true, false, false));  // the print date
    TReportItem line;
    line.Kind = TReportItem::TKind::Line;
    line.Name = QStringLiteral("QRShape1");
    line.Left = 56;
    line.Top = 632;
    line.Width = 833;
    l.push_back(line);
    l.push_back(Label("lblCertIssueDate", 56, 648, true, false, false, QStringLiteral("Certificate Issue Date")));
    l.push_back(Label("lblIssuedBy", 472, 648, true, false, false, QStringLiteral("Issued By")));
    l.push_back(Label("lblTitle", 768, 648, true, false, false, QStringLiteral("Title")));
    return l;
}

}  // namespace

TfraPrintCertificate::TfraPrintCertificate(QWidget* Parent)
    : QWidget(Parent), Layout(PageLayout()), Title(QStringLiteral("Calibration Certificate"))
{
    setObjectName(QStringLiteral("Certificate"));
    hide();
}

TReportItem* TfraPrintCertificate::Item(const QString& Name)
{
    for (TReportItem& i : Layout)
        if (i.Name == Name)
            return &i;
    return nullptr;
}

const TReportItem* TfraPrintCertificate::Item(const QString& Name) const
{
    return const_cast<TfraPrintCertificate*>(this)->Item(Name);
}

QString TfraPrintCertificate::Text(const QString& Name) const
{
    const TReportItem* i = Item(Name);
    return i ? i->Text : QString();
}

void TfraPrintCertificate::SetText(const QString& Name, const QString& Text)
{
    if (TReportItem* i = Item(Name))
        i->Text = Text;
}

void TfraPrintCertificate::SetBold(const QString& Name, bool Bold)
{
    if (TReportItem* i = Item(Name))
        i->Bold = Bold;
}

void TfraPrintCertificate::SetShown(const QString& Name, bool Shown)
{
    if (TReportItem* i = Item(Name))
        i->Visible = Shown && (i->Kind != TReportItem::TKind::Picture || !i->Picture.isNull());
}

bool TfraPrintCertificate::Print(QPrinter& Printer)
{
    Printer.setPageSize(QPageSize(QPageSize::Letter));
    Printer.setPageOrientation(QPageLayout::Landscape);
    Printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    Printer.setFullPage(false);  // the painter's origin is the top-left margin corner
    Printer.setDocName(Title);
    QPainter painter;
    if (!painter.begin(&Printer))
        return false;
    const double scale = Printer.resolution() / 96.0;
    painter.scale(scale, scale);
    PaintBand(painter);
    return painter.end();
}

void TfraPrintCertificate::PaintBand(QPainter& Painter) const
{
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const TReportItem& i : Layout) {
        if (!i.Visible)
            continue;
        switch (i.Kind) {
        case TReportItem::TKind::Picture:
            Painter.drawImage(QRectF(i.Left, i.Top, i.Width, i.Height), i.Picture);
            break;
        case TReportItem::TKind::Line:
            Painter.setPen(QPen(Qt::black, 1.0));
            Painter.drawLine(QPointF(i.Left, i.Top), QPointF(i.Left + i.Width, i.Top));
            break;
        case TReportItem::TKind::Label: {
            if (i.Text.isEmpty())
                break;
            QFont font(i.Family);
            font.setPixelSize(i.PixelHeight);
            font.setBold(i.Bold);
            font.setUnderline(i.Underline);
            font.setHintingPreference(QFont::PreferNoHinting);
            Painter.setFont(font);
            Painter.setPen(Qt::black);
            // A label is as wide as its text; centring acts only inside a
            // width the layout gives.
            const bool centred = i.Centred && i.Width > 0;
            const QRectF box(i.Left, i.Top, i.Width > 0 ? i.Width : 2000, i.Height > 0 ? i.Height : 200);
            Painter.drawText(box, Qt::AlignTop | Qt::TextSingleLine | (centred ? Qt::AlignHCenter : Qt::AlignLeft),
                             i.Text);
            break;
        }
        }
    }
}

#include "moc_PrintCertificate.cpp"
