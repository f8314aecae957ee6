#pragma once
// A dock frame on a simulated dock with its configuration page reading a gas
// setup file of the test's own, limits and a login verdict from the test, a
// dock table that records its calls, and helpers to read the "WEE" bytes the
// dock received.

#include "FrameRig.h"

#include "dockframe/DockConfigPage.h"
#include "shell/ShellGlobals.h"
#include "support/SqlScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <map>

namespace page_testing {

using namespace frame_testing;

// The gas setup file shipped with the program.
inline QByteArray ShippedGasSetup()
{
    QFile f(testing_support::SourcePath(QStringLiteral("resources/NorvaleGasSetup.ini")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dock with CO, H2S and O2 in the "CO/H2S" setup and values in every range.
inline void ThreeGasDock(TDockConfigRecord& C)
{
    C.SupportedGases = (1u << 0) | (1u << 1) | (1u << 2);
    C.GasCode = {1, 2, 0, 255, 255, 255};
    C.CalConcentration = {1000, 250, 209, 0xFFFF, 0xFFFF, 0xFFFF};
    C.BumpDuration = {20, 20, 20, 255, 255, 255};
    C.T63 = {30, 30, 30, 255, 255, 255};
    C.GasSetupName = {'C', 'O', '/', 'H', '2', 'S', 0};
    C.PumpFlow = 75;
    C.VisualSpan = 80;
    C.AudioSpan = 5;
    C.AudioMinimum = 90;
    C.MicrophoneGain = 25;
    C.LCDContrast = 40;
    C.PumpLowFlow = 30;
    C.DockCalInterval = 0;
    C.RecordCount = 3;
    C.FirstRecord = 1;
    C.NextRecord = 4;
    C.FirmwareVersion = 610;  // the version of the rig's dock firmware file
    C.ProtocolVersion = 1;
    C.DockSerial = 42;
    C.AccessPIN = 1234;
    C.Options = 0;
    C.SetOptionBit(dockconfig::CheckPINIndex, true);
    C.SetOptionBit(dockconfig::UseCal_IntervalIndex, true);
}

class PageRig {
public:
    // Own services: the page's limits and login come from the test; without
    // them from the database and the program's login window.
    enum class Services { Own, Program };

    explicit PageRig(uint16_t RunMode = 10, const QByteArray& GasSetup = ShippedGasSetup(),
                     DockKind Kind = DockKind::Network, Services Use = Services::Own)
        : Rig(Kind)
    {
        Rig.Options().SoftwareType = RunMode;
        // The dock's stored records are not the page's concern: with no
        // database the frame's own dock memory would report the records of
        // the page's dock (ThreeGasDock counts 3).
        Rig.Frame->Seams().DockMemory = std::make_unique<OnLineDockMemory>(*Rig.Frame);
        WriteGasSetup(GasSetup);
        Page = dynamic_cast<TDockConfigPage*>(Rig.Frame->Seams().DockConfig.get());
        Page->GasSetupFileName = Dir.filePath(QStringLiteral("NorvaleGasSetup.ini"));
        auto table = std::make_unique<FakeDockTable>();
        Table = table.get();
        Rig.Frame->Seams().DockTable = std::move(table);
        if (Use == Services::Program)
            return;
        Page->CalGasRanges = [this](int Type, const QString& Name, int& Min, int& Max) {
            RangeCalls << QStringLiteral("%1 %2").arg(Type).arg(Name);
            const auto it = Ranges.find(Name);
            Min = it == Ranges.end() ? 0 : it->second.first;
            Max = it == Ranges.end() ? 0 : it->second.second;
        };
        Page->ShowSecurityLogin = [this] {
            ++Logins;
            LoginResult = Verdict;
            AccessLevel = Level;
        };
    }

    void WriteGasSetup(const QByteArray& Contents)
    {
        QFile f(Dir.filePath(QStringLiteral("NorvaleGasSetup.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Contents);
    }

    // Starts the frame; the test's edits of the simulated dock's record go first.
    template <class Edit>
    bool Start(Edit Change)
    {
        Rig.EditDockConfig(Change);
        return Rig.Start();
    }
    bool Start()
    {
        return Start([](TDockConfigRecord&) {});
    }

    template <class T = QWidget>
    T* W(const char* Name) const
    {
        T* w = Rig.Widget<T>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    TDockConfigRecord* Record() { return Rig.Frame->NorvaleDock1()->Config(); }
    QStringList Commands() { return Rig.Dock().CommandNames(); }
    int Count(const QString& Name) { return int(Commands().count(Name)); }

    // The data bytes (after the three letters) of every "WEE" the dock got.
    QList<QByteArray> Writes()
    {
        QList<QByteArray> out;
        for (const QByteArray& c : Rig.Dock().Commands())
            if (c.startsWith("WEE"))
                out << c.mid(3);
        return out;
    }
    // Byte at a wire offset of the last "WEE".
    int WireByte(int Offset)
    {
        const QList<QByteArray> w = Writes();
        if (w.isEmpty() || Offset >= w.last().size())
            return -1;
        return uint8_t(w.last()[Offset]);
    }
    int WireWord(int Offset) { return WireByte(Offset) < 0 ? -1 : WireByte(Offset) * 256 + WireByte(Offset + 1); }
    // The last "WEE" decoded as a record.
    TDockConfigRecord Written()
    {
        QByteArray image = Rig.Dock().ConfigImage;
        const QList<QByteArray> w = Writes();
        if (!w.isEmpty())
            image.replace(0, w.last().size(), w.last());
        return *dockconfig::DecodeConfigImage(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), size_t(image.size())));
    }

    QString Panel(int Index) { return W<TPanelStatusBar>("stbAction")->PanelText(Index); }
    bool Alert() { return W<TPanelStatusBar>("stbAction")->Alert(); }
    // The user picks an item of a list (its handler runs, as for a choice).
    void Pick(const char* List, const QString& Text)
    {
        QComboBox* box = W<QComboBox>(List);
        const int i = box->findText(Text);
        ASSERT_GE(i, 0) << Text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    void SetConfig() { W<QPushButton>("cbSetConfig")->click(); }
    QStringList Messages() { return testing_support::Recorder().Messages(); }

    QTemporaryDir Dir;
    FrameRig Rig;
    TDockConfigPage* Page = nullptr;
    FakeDockTable* Table = nullptr;
    std::map<QString, std::pair<int, int>> Ranges;
    QStringList RangeCalls;
    uint8_t Verdict = 0;
    uint16_t Level = 300;
    int Logins = 0;
};

}  // namespace page_testing
