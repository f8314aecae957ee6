#include "dockframe/FrameSeams.h"

#include "dockframe/Certificate.h"
#include "dockframe/DockConfigPage.h"
#include "dockframe/QCFile.h"
#include "dockframe/DockFrame.h"
#include "dockframe/DockMemory.h"
#include "dockframe/DockStep.h"
#include "dockframe/FirmwareUpdates.h"
#include "dockframe/NetworkSupervision.h"
#include "dockframe/InstrumentControls.h"
#include "dockframe/ResultWriters.h"
#include "dockframe/TemplateApplier.h"
#include "links/Quilant.h"
#include "shell/DockTable.h"
#include "shell/PanelStatusBar.h"
#include "ui_DockFrame.h"

#include <QLineEdit>

namespace {

TDebugWindowSeam* InstalledDebugWindow = nullptr;

}  // namespace

// The seams that are small adapters over the frame.
class TFrameAdapters {
public:
    class Downloads : public TLogDownloadSeam {
    public:
        explicit Downloads(TfraDockInfo& F) : Frame(F) {}
        void StartDownload() override { Frame.F.SessionRecords.clear(); }
        void DownloadQNEventlogger() override { Frame.ArmStep(dsDownloadSessions); }
        void DownloadSessionHeaders() override { Frame.ArmStep(dsDownloadRecords); }
        bool StartDownloadQNDLRecords() override { return false; }
        void SaveDownload() override { Frame.ArmStep(dsClearEventLogger); }
        bool MayClearEventLogger() override { return true; }
        bool MayClearDatalogger() override { return true; }
        bool RecordsRunning() const override { return false; }
        void AbandonDownload() override {}
        TfraDockInfo& Frame;
    };

    // The dock table module; its failures go to panel 2 of the frame's status bar.
    class DockTable : public TDockTableSeam {
    public:
        explicit DockTable(TfraDockInfo& F) : Frame(F) {}
        void GetDockDescription(const QString& Key, bool BySerial, QString& IPAddress, QString& SerialText,
                                bool& UpdateDockName, QString& Alias) override
        {
            ::GetDockDescription(Key, BySerial, IPAddress, SerialText, UpdateDockName, Alias, Status());
        }
        bool UpdateDockInfo(const QString& SerialText, const QString& Address, bool, QString& Alias, bool& Changed,
                            bool KeepAddress) override
        {
            // The frame's own flag tells a network dock, not the argument.
            return ::UpdateDockInfo(SerialText, Address, Frame.F.IsNetworkDock == 1, Alias, Changed, KeepAddress,
                                    Status());
        }
        QString FormatIPAddress(const std::array<uint8_t, 4>& Address) override { return ::FormatIPAddress(Address); }
        TDockTableStatus Status()
        {
            TfraDockInfo* frame = &Frame;
            return [frame](const QString& Text) { frame->ui()->stbAction->SetPanelText(2, Text); };
        }
        TfraDockInfo& Frame;
    };
};

TDebugWindowSeam* DebugWindow() { return InstalledDebugWindow; }

void SetDebugWindow(TDebugWindowSeam* Window) { InstalledDebugWindow = Window; }

TFrameSeams MakeFrameSeams(TfraDockInfo& Frame)
{
    TFrameSeams seams;
    auto writers = std::make_unique<TResultWriters>();
    writers->UpdateQCFile = &UpdateQCFile;
    seams.ResultWriters = std::move(writers);
    seams.Templates = std::make_unique<TTemplateApplier>(&Frame);
    seams.DockMemory = std::make_unique<TDockMemory>(Frame);
    seams.FirmwareCheck = std::make_unique<TFirmwareUpdates>(Frame);
    seams.DockConfig = std::make_unique<TDockConfigPage>(Frame);
    seams.DockTable = std::make_unique<TFrameAdapters::DockTable>(Frame);
    seams.Network = std::make_unique<TNetworkSupervision>(Frame);
    seams.Downloads = std::make_unique<TFrameAdapters::Downloads>(Frame);
    seams.InstrumentControls = std::make_unique<TInstrumentControls>(Frame);
    seams.Certificate = std::make_unique<TCertificate>(Frame);
    return seams;
}
