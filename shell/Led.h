#pragma once
// TLed: a round lamp with an on-colour, a lit state, a blink switch and a
// hint (its tool tip). Lit lamps that blink share one blink clock that runs
// only while at least one lit lamp blinks, so idle pages cost nothing.
//
// The four lamp functions are how the dock frames drive lamps; the frame's
// lamps and their twins on the status panel are separate lamps, each driven
// by its own call.

#include <QColor>
#include <QString>
#include <QWidget>

namespace lampcolor {
// The colours the frames use, as the platform's named colours.
inline const QColor Red{255, 0, 0};
inline const QColor Lime{0, 255, 0};
inline const QColor Green{0, 128, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor Gray{128, 128, 128};
}  // namespace lampcolor

class TLed : public QWidget {
    Q_OBJECT
public:
    // Blink half-period of every lamp.
    static constexpr int BlinkIntervalMs = 200;

    explicit TLed(QWidget* Parent = nullptr);
    ~TLed() override;

    QColor LedOnColor() const { return OnColor; }
    void SetLedOnColor(const QColor& Value);
    QColor LedOffColor() const { return OffColor; }
    void SetLedOffColor(const QColor& Value);
    bool LedisOn() const { return IsOn; }
    void SetLedisOn(bool Value);
    bool Blinking() const { return IsBlinking; }
    void SetBlinking(bool Value);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& Value) { setToolTip(Value); }

    // Whether the lamp shows its on-colour right now (a blinking lamp
    // alternates).
    bool ShowsLit() const { return IsOn && (!IsBlinking || Phase); }

    // Lit lamps that blink now, and whether the shared blink clock runs.
    static int BlinkingLamps();
    static bool BlinkClockRunning();

    QSize sizeHint() const override { return {15, 15}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    friend class TBlinkClock;
    void UpdateBlinkRegistration();
    void Toggle(bool NewPhase);

    QColor OnColor = lampcolor::Lime;
    QColor OffColor = lampcolor::Gray;
    bool IsOn = false;
    bool IsBlinking = false;
    bool Phase = true;
};

// Hint := Hint; on-colour red; lit; blinking.
void LEDFault(TLed* Lamp, const QString& Hint);
// On-colour lime; lit; steady (hint unchanged).
void LEDSuccessful(TLed* Lamp);
// Hint := Hint; on-colour := Colour; off; steady.
void LEDReset(TLed* Lamp, const QColor& Colour, const QString& Hint);
// On-colour := Colour; lit; blinking (hint unchanged).
void LEDBlinking(TLed* Lamp, const QColor& Colour);
