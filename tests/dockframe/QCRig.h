#pragma once
// A dock frame in run mode 999 on the simulated dock and instrument (the
// FrameRig) with short QC times, a record of panel 0 of its status bar, and
// hooks that change the instrument when a text first shows on the panel or
// in the memo.

#include "FrameRig.h"

#include "dockframe/QCMode.h"

#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace frame_testing {

// Short QC times: a QC second of 20 ms, a fresh-air limit of ten seconds
// (thirty for O2: the two limits differ, so that a session that took the
// other sensor's limit shows it) and a gas time of ten seconds (200 ms, room
// for a reading's round trip on a loaded machine; the purge keeps its 15 or
// 25 seconds).
struct QCRig {
    QCRig()
    {
        TGlobalOptions& o = Rig.Options();
        o.SoftwareType = RunMode::QC;
        o.QCPurgeTime = 10;
        o.QCO2PurgeTime = 30;
        o.QCGasTime = o.QCO2GasTime = 10;
        o.QCDir = QStringLiteral("/nonexistent-qc-folder");
        Bar = Rig.Widget<TPanelStatusBar>("stbAction");
        QObject::connect(Bar, &TPanelStatusBar::PanelTextChanged, Bar, [this](int Index, const QString& Text) {
            if (Index != 0)
                return;
            Panel << Text;
            if (Text.startsWith(QStringLiteral("Gas Reading:")) || Text.endsWith(QStringLiteral(" sec(s)")))
                BoldWhileReading = BoldWhileReading && Bar->font().bold();
            for (auto& [prefix, action] : OnPanel)
                if (Text.startsWith(prefix) && action) {
                    auto run = std::move(action);
                    action = nullptr;
                    run();
                }
        });
    }
    // Runs Action once, the first time panel 0 shows a text starting with Prefix.
    void WhenPanel(const QString& Prefix, std::function<void()> Action) { OnPanel.push_back({Prefix, std::move(Action)}); }
    // Runs Action once, when the memo's last line first is Line.
    void WhenMemo(const QString& Line, std::function<void()> Action)
    {
        auto* memo = Rig.Widget<QPlainTextEdit>("memInProcess");
        auto pending = std::make_shared<std::function<void()>>(std::move(Action));
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, Line, pending] {
            if (*pending && Rig.Frame->LastMemoLine() == Line) {
                auto run = std::move(*pending);
                *pending = nullptr;
                run();
            }
        });
    }
    // The fresh-air reading, then from the first tick of the gas phase the bump reading.
    void Readings(uint16_t FreshAir, uint16_t Bump)
    {
        Rig.Instrument.GasReading = FreshAir;
        WhenPanel(QStringLiteral("Pumping Gas:"), [this, Bump] { Rig.Instrument.GasReading = Bump; });
    }
    void SetSensor(uint8_t Code) { Rig.Instrument.UnitPage[34] = char(Code); }
    int Count(const QString& Prefix) const
    {
        int n = 0;
        for (const QString& t : Panel)
            n += t.startsWith(Prefix) ? 1 : 0;
        return n;
    }

    platform::ScopedDelay Second{qcdelays::Second, 20};
    FrameRig Rig;
    TPanelStatusBar* Bar = nullptr;
    QStringList Panel;
    bool BoldWhileReading = true;
    std::vector<std::pair<QString, std::function<void()>>> OnPanel;
};

}  // namespace frame_testing
