/*
 * Draws round lamps and blinks them from one shared clock. A lamp joins the clock when it becomes
 * lit and blinking, and leaves when either ends or when it is destroyed. Each tick flips the
 * common phase and repaints every lamp that has joined. The four lamp functions set hint, colour
 * and state in one call and ignore a null lamp.
 */
#include "shell/Led.h"

#include <QPainter>
#include <QSet>
#include <QTimer>

// The one blink clock of the program: it runs while at least one lit lamp
// blinks and stops as soon as none does.
class TBlinkClock {
public:
    static TBlinkClock& Instance()
    {
        static TBlinkClock clock;
        return clock;
    }

    void Add(TLed* Lamp)
    {
        Lamps.insert(Lamp);
        if (!Timer) {
            Timer = new QTimer;
            Timer->setInterval(TLed::BlinkIntervalMs);
            QObject::connect(Timer, &QTimer::timeout, [this] { Tick(); });
        }
        // A restarted clock begins in the lit phase; a running one is left alone, so lamps that
        // already blink keep their rhythm.
        if (!Timer->isActive()) {
            Phase = true;
            Timer->start();
        }
    }

    void Remove(TLed* Lamp)
    {
        Lamps.remove(Lamp);
        // Removing a lamp that never joined does nothing; the timer is stopped but kept for the
        // next Add.
        if (Lamps.isEmpty() && Timer)
            Timer->stop();
    }

    int Count() const { return int(Lamps.size()); }
    bool Running() const { return Timer && Timer->isActive(); }
    bool CurrentPhase() const { return Phase; }

private:
    void Tick()
    {
        Phase = !Phase;
        const auto lamps = Lamps;
        for (TLed* lamp : lamps)
            lamp->Toggle(Phase);
    }

    QSet<TLed*> Lamps;
    QTimer* Timer = nullptr;  // created on the GUI thread at first use
    bool Phase = true;
};

TLed::TLed(QWidget* Parent) : QWidget(Parent)
{
    setMinimumSize(11, 11);
}

TLed::~TLed() { TBlinkClock::Instance().Remove(this); }

void TLed::SetLedOnColor(const QColor& Value)
{
    if (OnColor == Value)
        return;
    OnColor = Value;
    update();
}

void TLed::SetLedOffColor(const QColor& Value)
{
    if (OffColor == Value)
        return;
    OffColor = Value;
    update();
}

void TLed::SetLedisOn(bool Value)
{
    if (IsOn == Value)
        return;
    IsOn = Value;
    UpdateBlinkRegistration();
    update();
}

void TLed::SetBlinking(bool Value)
{
    if (IsBlinking == Value)
        return;
    IsBlinking = Value;
    UpdateBlinkRegistration();
    update();
}

void TLed::UpdateBlinkRegistration()
{
    TBlinkClock& clock = TBlinkClock::Instance();
    if (IsOn && IsBlinking) {
        // A joining lamp takes the clock's current phase, so it flashes in step with the lamps
        // that already blink.
        Phase = clock.CurrentPhase();
        clock.Add(this);
    } else {
        clock.Remove(this);
        Phase = true;
    }
}

void TLed::Toggle(bool NewPhase)
{
    Phase = NewPhase;
    update();
}

int TLed::BlinkingLamps() { return TBlinkClock::Instance().Count(); }

bool TLed::BlinkClockRunning() { return TBlinkClock::Instance().Running(); }

void TLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The lamp is a circle centred in the widget, one pixel in from its shorter side: at the 15 by
    // 15 size hint, side is 13 and the circle fills the square from (1,1) to (14,14).
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor fill = ShowsLit() ? OnColor : OffColor;
    // The highlight's centre sits up and to the left by a fifth of the side (2.6 pixels at side
    // 13) with radius 9.75; an unlit lamp's edge is darkened more (140 against 110).
    QRadialGradient g(r.center() - QPointF(side / 5.0, side / 5.0), side * 0.75);
    g.setColorAt(0, fill.lighter(160));
    g.setColorAt(1, fill.darker(ShowsLit() ? 110 : 140));
    p.setBrush(g);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.drawEllipse(r);
}

// --- the lamp functions --------------------------------------------------------
// "On" and "off" are set before the blink switch.

void LEDFault(TLed* Lamp, const QString& Hint)
{
    if (!Lamp)
        return;
    Lamp->SetHint(Hint);
    Lamp->SetLedOnColor(lampcolor::Red);
    Lamp->SetLedisOn(true);
    Lamp->SetBlinking(true);
}

void LEDSuccessful(TLed* Lamp)
{
    if (!Lamp)
        return;
    Lamp->SetLedOnColor(lampcolor::Lime);
    Lamp->SetLedisOn(true);
    Lamp->SetBlinking(false);
}

void LEDReset(TLed* Lamp, const QColor& Colour, const QString& Hint)
{
    if (!Lamp)
        return;
    Lamp->SetHint(Hint);
    Lamp->SetLedOnColor(Colour);
    Lamp->SetLedisOn(false);
    Lamp->SetBlinking(false);
}

void LEDBlinking(TLed* Lamp, const QColor& Colour)
{
    if (!Lamp)
        return;
    Lamp->SetLedOnColor(Colour);
    Lamp->SetLedisOn(true);
    Lamp->SetBlinking(true);
}
