#include "shell/Pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor Navy(24, 52, 96);
const QColor Amber(245, 166, 35);
const QColor Graphite(60, 64, 70);

QPixmap Blank(int Width, int Height)
{
    QPixmap p(Width, Height);
    p.fill(Qt::transparent);
    return p;
}

}  // namespace

QPixmap CompanyLogoPicture(int Width, int Height)
{
    const qreal h = Height;
    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    f.setPixelSize(int(h * 0.46));
    const QString name = QStringLiteral("HALVORN");
    // Wide enough for the name in the font at hand.
    Width = qMax(Width, int(h * 0.95) + QFontMetrics(f).horizontalAdvance(name) + 4);
    QPixmap pixmap = Blank(Width, Height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A flame-like mark, then the name.
    QPainterPath mark;
    mark.moveTo(h * 0.45, h * 0.08);
    mark.cubicTo(h * 0.85, h * 0.35, h * 0.80, h * 0.85, h * 0.45, h * 0.92);
    mark.cubicTo(h * 0.10, h * 0.85, h * 0.05, h * 0.45, h * 0.45, h * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(Amber);
    p.drawPath(mark);
    p.setBrush(Navy);
    p.drawEllipse(QPointF(h * 0.45, h * 0.62), h * 0.16, h * 0.16);
    p.setFont(f);
    p.setPen(Navy);
    p.drawText(QRectF(h * 0.95, 0, Width - h * 0.95, h), Qt::AlignVCenter | Qt::AlignLeft, name);
    return pixmap;
}

QPixmap DockPicture(int Width, int Height)
{
    QPixmap pixmap = Blank(Width, Height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = Width, h = Height;
    // Base of the dock.
    QLinearGradient body(0, h * 0.35, 0, h);
    body.setColorAt(0, QColor(90, 96, 104));
    body.setColorAt(1, Graphite);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(w * 0.04, h * 0.38, w * 0.92, h * 0.56), 10, 10);
    // Cradle for the instrument.
    p.setBrush(QColor(35, 38, 42));
    p.drawRoundedRect(QRectF(w * 0.12, h * 0.06, w * 0.30, h * 0.50), 6, 6);
    // Display and keys.
    p.setBrush(QColor(170, 205, 150));
    p.drawRect(QRectF(w * 0.52, h * 0.50, w * 0.36, h * 0.18));
    p.setBrush(Amber);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(w * (0.58 + i * 0.12), h * 0.80), w * 0.03, w * 0.03);
    // Gas inlet.
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(w * 0.90, h * 0.70, w * 0.08, h * 0.06));
    return pixmap;
}

QPixmap InstrumentPicture(int Width, int Height)
{
    QPixmap pixmap = Blank(Width, Height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = Width, h = Height;
    QLinearGradient shell(0, 0, w, 0);
    shell.setColorAt(0, QColor(255, 196, 60));
    shell.setColorAt(1, Amber.darker(115));
    p.setPen(QPen(QColor(60, 40, 0), 1.5));
    p.setBrush(shell);
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.03, w * 0.84, h * 0.94), 12, 12);
    // Display.
    p.setBrush(QColor(170, 205, 150));
    p.drawRect(QRectF(w * 0.20, h * 0.14, w * 0.60, h * 0.24));
    // Sensor grille.
    p.setPen(QPen(Graphite, 2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(w * 0.28, h * (0.52 + i * 0.06)), QPointF(w * 0.72, h * (0.52 + i * 0.06)));
    // Button.
    p.setPen(Qt::NoPen);
    p.setBrush(Graphite);
    p.drawEllipse(QPointF(w * 0.5, h * 0.84), w * 0.10, w * 0.10);
    return pixmap;
}
