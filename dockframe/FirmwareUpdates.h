#pragma once
// TFirmwareUpdates: the frame's firmware concern.
//
// Dock firmware: half a second after the dock started (tmrFlashUpload), the
// dock's firmware is compared with the dock firmware file that the main
// window chose from the DockFlash folder. A missing or broken file, or a dock
// whose firmware is too old for this program to upgrade, ends the program;
// a newer file is uploaded (kernel, then firmware) after one question that
// counts for every dock of the program run. The check always ends with
// StartingUp 0, which the main window's start-up waits for.
//
// Instrument firmware: the progress and the end of an upload that a docking
// session started (the steps dsUpgradeInstrFlash ... dsFlashDone). Events of
// an upload that a later session has replaced, or that has ended already,
// are ignored.
//
// GUI thread only; dock commands wait in the event loop, so other frames go
// on working while one dock is uploaded.

#include "dockframe/FrameSeams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class TfraDockInfo;

namespace dockflashfiles {
// The folder of the dock firmware files: "DockFlash" under the program
// folder, with a trailing separator (or the folder set by SetFolder).
QString Folder();
// An empty Folder restores the one under the program folder.
void SetFolder(const QString& Folder);

// Sets the folder for the lifetime of the guard (tests).
class ScopedFolder {
public:
    explicit ScopedFolder(const QString& Folder);
    ~ScopedFolder();
    ScopedFolder(const ScopedFolder&) = delete;
    ScopedFolder& operator=(const ScopedFolder&) = delete;

private:
    QString Previous;
};

// Firmware of this version (hundredths) or older is never upgraded by the
// program: the dock needs the separate upload utility.
inline constexpr int LastUnsupportedVersion = 106;

// A version in hundredths as shown: "6.10", "1.07".
QString VersionText(int Version);
// The upgrade rule: the file's version is higher, or equal with a date text
// that sorts after the dock's in plain character order.
bool UpgradeDue(int DockVersion, const QString& DockDate, int FileVersion, const QString& FileDate);
// True only for an existing regular file (not a folder, not a device).
bool IsRegularFile(const QString& Path);
// The whole file at Path when it is an image the dock takes: exactly the
// image size, with the file-kind marker (what the upload would send);
// nullopt otherwise. Reads the file once, shows nothing.
std::optional<QByteArray> AcceptedImage(const QString& Path);
}  // namespace dockflashfiles

class TFirmwareUpdates : public TFirmwareCheckSeam {
public:
    explicit TFirmwareUpdates(TfraDockInfo& Frame) : Frame(Frame) {}

    // tmrFlashUploadTimer: once per start, while the timer still runs.
    void FlashUploadTimer() override;
    // The dock firmware check and upload.
    void CheckUpdateFlash();
    bool CheckForFlashUpdate(const QString& FileName) override;
    void NorvaleDock1FlashProgress(int Total, int Remaining) override;
    void InstrumentUploadStarting() override;
    void InstrumentRemoved() override;
    void Quilant1FlashProgress(int Position, int Total) override;
    void Quilant1ProgFlashSent(int Error) override;

private:
    // The dock firmware file's whole image when the dock takes it. A missing
    // file, or one whose whole image the dock would not take: the message of
    // the check and the end of the program; nullopt then.
    std::optional<QByteArray> CheckedFile();
    // After a step of the upload failed: a network dock whose connection
    // closed during the upload (the busy query, or an upload stage that
    // ended because the dock dropped off) lost its link.
    bool NetworkLinkLost(bool UploadStage) const;
    // The upgrade with the checked image: false when the program ends.
    bool Upgrade(const QByteArray& Image, int DockVersion, const QString& DockDate, int FileVersion,
                 const QString& FileDate);
    // Pump off, master mode, component disabled.
    void StopDock();
    // Stops the dock, marks the lost flash link and tells the main window to
    // end the program.
    void EndProgram();
    // FlashUploading 0, the upload group hidden, DockIdle 1, StartingUp 0.
    void Reset();
    void ShowDockPage();
    void ShowUploadGroup();
    // A removal or link loss waits or has run: an event of the upload then
    // arms nothing (it never overwrites the step that ends the session).
    bool SessionEnding() const;
    // The instrument upload started by the session that is current now, and
    // not yet ended.
    bool UploadIsCurrent() const;
    QString DockSerial() const;

    TfraDockInfo& Frame;
    // The instrument upload: arrivals counted when it started, and whether
    // its end is still due.
    uint64_t UploadArrivals = 0;
    bool UploadOpen = false;
};
