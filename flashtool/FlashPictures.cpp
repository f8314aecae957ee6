/*
 * Draws the two window pictures with QPainter onto transparent pixmaps of the requested size
 * instead of loading image files. Each picture function takes a fresh canvas from Canvas and
 * insets a working rectangle from its edges. It then places every shape by fixed pixel margins and
 * fractions of that rectangle, so the drawing scales with Size while the margins stay constant.
 * Shapes are painted back to front, so later ones cover earlier ones, and the pen and brush carry
 * over between shapes until they are changed.
 */
#include "flashtool/FlashPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace flashpictures {
namespace {

QPixmap Canvas(const QSize& Size)
{
    QPixmap p(Size);
    // Filled transparent because a new QPixmap's contents are undefined, and the corners outside
    // the rounded shapes must show the window behind them.
    p.fill(Qt::transparent);
    return p;
}

}  // namespace

QPixmap InstrumentPicture(const QSize& Size)
{
    QPixmap pix = Canvas(Size);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // For a 100 x 160 size the housing is 88 x 156 at (6, 2).
    const QRectF body = QRectF(QPointF(0, 0), QSizeF(Size)).adjusted(6, 2, -6, -2);
    // Housing with its yellow overmould.
    g.setPen(QPen(QColor(40, 40, 40), 1.5));
    g.setBrush(QColor(250, 200, 30));
    g.drawRoundedRect(body, 10, 10);
    g.setBrush(QColor(60, 60, 60));
    const QRectF face = body.adjusted(5, 5, -5, -5);
    g.drawRoundedRect(face, 7, 7);
    // Display.
    const QRectF lcd(face.left() + 5, face.top() + 8, face.width() - 10, face.height() * 0.32);
    g.setBrush(QColor(180, 210, 170));
    g.drawRect(lcd);
    g.setPen(QColor(30, 50, 30));
    QFont f = g.font();
    f.setPixelSize(int(lcd.height() * 0.5));
    f.setBold(true);
    g.setFont(f);
    g.drawText(lcd, Qt::AlignCenter, QStringLiteral("0.0"));
    // Sensor grille and the button.
    g.setPen(QPen(QColor(20, 20, 20), 1));
    g.setBrush(QColor(120, 120, 120));
    const double r = face.width() * 0.22;
    // The centre sits r + 8 below the display, so the grille's top edge is 8 pixels under it.
    g.drawEllipse(QPointF(face.center().x(), lcd.bottom() + r + 8), r, r);
    g.setBrush(QColor(200, 30, 30));
    g.drawEllipse(QPointF(face.center().x(), face.bottom() - 10), 5, 5);
    return pix;
}

QPixmap DockPicture(const QSize& Size)
{
    QPixmap pix = Canvas(Size);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(QPointF(0, 0), QSizeF(Size)).adjusted(2, 2, -2, -2);
    // Base with its sloped top.
    QPainterPath base;
    base.moveTo(all.left(), all.bottom());
    base.lineTo(all.left() + 6, all.top() + all.height() * 0.25);
    base.lineTo(all.right() - 6, all.top() + all.height() * 0.25);
    base.lineTo(all.right(), all.bottom());
    base.closeSubpath();
    g.setPen(QPen(QColor(40, 40, 40), 1.5));
    g.setBrush(QColor(70, 90, 120));
    g.drawPath(base);
    // Instrument cradle.
    g.setBrush(QColor(30, 30, 30));
    const QRectF cradle(all.left() + all.width() * 0.12, all.top(), all.width() * 0.28, all.height() * 0.55);
    g.drawRoundedRect(cradle, 4, 4);
    // LCD of the dock.
    const QRectF lcd(all.left() + all.width() * 0.5, all.top() + all.height() * 0.38, all.width() * 0.4,
                     all.height() * 0.3);
    g.setBrush(QColor(170, 200, 230));
    g.drawRect(lcd);
    // Lamps.
    g.setBrush(QColor(40, 200, 60));
    g.drawEllipse(QPointF(lcd.left() + 6, all.bottom() - 7), 3.5, 3.5);
    g.setBrush(QColor(220, 40, 40));
    g.drawEllipse(QPointF(lcd.left() + 18, all.bottom() - 7), 3.5, 3.5);
    return pix;
}

}  // namespace flashpictures
