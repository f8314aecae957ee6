// The main window's status box as its layout file lays it out: at the size of
// the demo's screen (1280x1024), the status panels of three docks lie wholly
// inside the box of 337 pixels that the start-up gives up to five docks, and
// every row of each panel shows its whole text.

#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "ui_Main.h"

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StatusBox, ThreePanelsShowEveryRowInTheBoxOfFiveDocks)
{
    QMainWindow window;
    Ui::TfrmMain ui;
    ui.setupUi(&window);
    window.resize(1280, 1024);
    ui.DockStatusBox->resize(ui.DockStatusBox->width(), 337);
    auto* layout = static_cast<QVBoxLayout*>(ui.DockStatusList->layout());
    std::vector<TfraDockStatus*> panels;
    for (int i = 0; i < 3; ++i) {
        auto* panel = new TfraDockStatus(ui.DockStatusList);
        panel->gbDockStatus()->setTitle(QStringLiteral("Demo bay %1 (1000%1)").arg(i + 1));
        layout->insertWidget(i, panel);
        panels.push_back(panel);
    }
    window.show();
    ASSERT_TRUE(platform::PumpUntil([&] { return panels.back()->isVisible(); }, 2000));
    platform::PumpFor(20);

    const QRect box = ui.DockStatusBox->viewport()->rect();
    for (TfraDockStatus* panel : panels) {
        const QRect r(panel->mapTo(ui.DockStatusBox->viewport(), QPoint(0, 0)), panel->size());
        EXPECT_TRUE(box.contains(r)) << "panel at y " << r.y() << ".." << r.bottom() << " outside the box of "
                                     << box.height() << " x " << box.width();
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            const QRect l(label->mapTo(panel, QPoint(0, 0)), label->size());
            EXPECT_TRUE(panel->rect().contains(l)) << label->text().toStdString() << " lies outside its panel";
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString() << " is cut";
            EXPECT_GE(label->height(), label->fontMetrics().height()) << label->text().toStdString();
        }
    }
}

}  // namespace
