// Draws the two pictures of the certificate page: the company logo
// (CertificateLogo.png, 395 x 89 layout pixels) and the dock picture
// (CertificateDock.png, 73 x 73), each at four times that size for print.
// Both are our own drawings; run this again after changing them:
//
//   g++ -std=c++20 -fPIC MakeCertificatePictures.cpp -o /tmp/make_pictures \
//       $(pkg-config --cflags --libs Qt6Gui) && \
//   QT_QPA_PLATFORM=offscreen /tmp/make_pictures resources/
//
// The text is set in Liberation Sans (Debian fonts-liberation).

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int Scale = 4;
const QColor Navy(20, 48, 96);
const QColor Teal(0, 128, 128);
const QColor Amber(240, 160, 0);

QImage Logo()
{
    QImage img(395 * Scale, 89 * Scale, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(Scale, Scale);
    // The mark: a ring with three rising gas waves inside.
    p.setPen(QPen(Navy, 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(44, 44.5), 36, 36);
    p.setPen(QPen(Teal, 4, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 3; ++k) {
        QPainterPath wave;
        const double y = 58 - k * 13;
        wave.moveTo(22, y);
        wave.cubicTo(30, y - 9, 36, y + 9, 44, y);
        wave.cubicTo(52, y - 9, 58, y + 9, 66, y);
        p.drawPath(wave);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Amber);
    p.drawEllipse(QPointF(66, 32), 5, 5);
    // The name and a rule under it.
    QFont name(QStringLiteral("Liberation Sans"));
    name.setPixelSize(38);
    name.setBold(true);
    p.setFont(name);
    p.setPen(Navy);
    p.drawText(QRectF(94, 6, 300, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quilant Norvale"));
    p.fillRect(QRectF(96, 58, 292, 3), Teal);
    QFont tag(QStringLiteral("Liberation Sans"));
    tag.setPixelSize(15);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(tag);
    p.setPen(Navy);
    p.drawText(QRectF(96, 63, 292, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GAS DETECTION SERVICE"));
    return img;
}

QImage Dock()
{
    QImage img(73 * Scale, 73 * Scale, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(Scale, Scale);
    // The dock's body.
    QLinearGradient body(0, 34, 0, 70);
    body.setColorAt(0, QColor(90, 100, 115));
    body.setColorAt(1, QColor(45, 52, 62));
    p.setPen(QPen(QColor(30, 34, 40), 1.2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 36, 65, 32), 6, 6);
    // Its display and lamp.
    p.setBrush(QColor(170, 210, 160));
    p.drawRect(QRectF(10, 50, 26, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QPointF(60, 55), 3, 3);
    // The instrument standing in the dock's slot.
    p.setPen(QPen(QColor(30, 34, 40), 1.2));
    p.setBrush(Amber);
    p.drawRoundedRect(QRectF(40, 6, 16, 40), 4, 4);
    p.setBrush(QColor(30, 34, 40));
    p.drawRect(QRectF(43, 11, 10, 8));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(48, 26), 2.2, 2.2);
    // The slot's lip in front of the instrument.
    p.setBrush(QColor(60, 68, 80));
    p.drawRoundedRect(QRectF(36, 38, 24, 8), 2, 2);
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool ok = Logo().save(folder + QStringLiteral("/CertificateLogo.png")) &&
                    Dock().save(folder + QStringLiteral("/CertificateDock.png"));
    return ok ? 0 : 1;
}
