// The per-dock status panel on the offscreen platform: its labels and six
// lamps (colours, size, the connection lamp lit from the start), the one
// shared blink clock (200 ms, running only while a lit lamp blinks), and a
// click that shows the dock's page.

#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "shell/Led.h"
#include "support/MouseClick.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LampCase {
    TLed* (TfraDockStatus::*Lamp)() const;
    QColor OnColour;
    bool LitAtStart;
};

void Click(QWidget* Target) { testing_support::ClickAt(Target, QPointF(Target->width() / 2.0, 4)); }

}  // namespace

TEST(DockStatusPanel, SixLampsUnderOneGroupWithTheirLabels)
{
    TfraDockStatus panel;
    panel.show();
    const LampCase lamps[] = {
        {&TfraDockStatus::ledQNDetected, lampcolor::Lime, false},
        {&TfraDockStatus::ledQNConnected, lampcolor::Lime, false},
        {&TfraDockStatus::ledQNProcessing, lampcolor::Yellow, false},
        {&TfraDockStatus::ledQNCalComplete, lampcolor::Lime, false},
        {&TfraDockStatus::ledQNFaulted, lampcolor::Red, false},
        {&TfraDockStatus::ledDockConnectiontStatus, lampcolor::Lime, true},
    };
    for (const LampCase& c : lamps) {
        TLed* lamp = (panel.*c.Lamp)();
        ASSERT_NE(lamp, nullptr);
        SCOPED_TRACE(lamp->objectName().toStdString());
        EXPECT_EQ(lamp->parentWidget(), panel.gbDockStatus());
        EXPECT_EQ(lamp->LedOnColor(), c.OnColour);
        EXPECT_EQ(lamp->LedOffColor(), lampcolor::Gray);
        EXPECT_EQ(lamp->LedisOn(), c.LitAtStart);
        EXPECT_FALSE(lamp->Blinking());
        EXPECT_EQ(lamp->size(), QSize(15, 15));
    }
    QStringList labels;
    for (QLabel* l : panel.gbDockStatus()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        labels << l->text();
    EXPECT_EQ(labels, QStringList({"Detected", "Connected", "Processing", "OK", "Fault"}));
    EXPECT_FALSE(TLed::BlinkClockRunning()) << "no lamp blinks, no clock runs";
}

TEST(DockStatusPanel, OneBlinkClockRunsOnlyWhileALitLampBlinks)
{
    EXPECT_EQ(TLed::BlinkIntervalMs, 200);
    auto first = std::make_unique<TfraDockStatus>();
    auto second = std::make_unique<TfraDockStatus>();

    // Blinking but dark: nothing to blink.
    first->ledQNFaulted()->SetBlinking(true);
    EXPECT_FALSE(TLed::BlinkClockRunning());

    LEDFault(first->ledQNFaulted(), "Bump failed");
    LEDBlinking(second->ledQNProcessing(), lampcolor::Yellow);
    EXPECT_TRUE(TLed::BlinkClockRunning());
    EXPECT_EQ(TLed::BlinkingLamps(), 2);
    EXPECT_EQ(first->ledQNFaulted()->Hint(), "Bump failed");

    // Both lamps change together on the shared clock.
    const bool before = first->ledQNFaulted()->ShowsLit();
    EXPECT_EQ(second->ledQNProcessing()->ShowsLit(), before);
    ASSERT_TRUE(platform::PumpUntil([&] { return first->ledQNFaulted()->ShowsLit() != before; }, 2000));
    EXPECT_EQ(second->ledQNProcessing()->ShowsLit(), first->ledQNFaulted()->ShowsLit());

    LEDSuccessful(second->ledQNProcessing());  // lit and steady
    EXPECT_TRUE(second->ledQNProcessing()->ShowsLit());
    EXPECT_EQ(TLed::BlinkingLamps(), 1);
    EXPECT_TRUE(TLed::BlinkClockRunning());

    first.reset();  // a panel that goes away takes its blinking lamp along
    EXPECT_EQ(TLed::BlinkingLamps(), 0);
    EXPECT_FALSE(TLed::BlinkClockRunning());

    LEDBlinking(second->ledQNDetected(), lampcolor::Lime);
    EXPECT_TRUE(TLed::BlinkClockRunning());
    LEDReset(second->ledQNDetected(), lampcolor::Lime, "Detected");
    EXPECT_FALSE(second->ledQNDetected()->LedisOn());
    EXPECT_FALSE(TLed::BlinkClockRunning());
}

TEST(DockStatusPanel, AClickShowsTheDocksPage)
{
    QTabWidget pages;
    for (int i = 0; i < 4; ++i)
        pages.addTab(new QWidget, QStringLiteral("Dock %1").arg(i));
    TfraDockStatus panel;
    panel.show();
    QList<int> shown;
    panel.OnShowPage = [&](int Index) { shown << Index; };

    // Not placed yet: nothing happens.
    panel.PageIndex = 2;
    Click(panel.gbDockStatus());
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_TRUE(shown.isEmpty());

    panel.PageControl = &pages;
    Click(panel.gbDockStatus());
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_EQ(shown, QList<int>{2});

    // A click on one of the group's labels reaches the group too.
    pages.setCurrentIndex(0);
    panel.PageIndex = 3;
    Click(panel.gbDockStatus()->findChild<QLabel*>());
    EXPECT_EQ(pages.currentIndex(), 3);
    EXPECT_EQ(shown, QList<int>({2, 3}));
}
