#pragma once
// Holder of an in-memory INI file (the gas setup file of a dock frame).

#include "shell/MemIniFile.h"

#include <QObject>

#include <functional>
#include <memory>

class TMyINISetupFile : public QObject {
public:
    // OnCreate, when assigned, is called at the end of construction.
    explicit TMyINISetupFile(QObject* AOwner, std::function<void(QObject* Sender)> OnCreate = {});
    ~TMyINISetupFile() override;

    std::function<void(QObject* Sender)> OnCreate;

    // Replaces the copy by a fresh one of FileName (read when the file
    // exists; a missing file reads as a file without sections); true when the
    // file exists.
    bool OpenFile(const QString& FileName);

    // The copy of the last OpenFile; nullptr before the first.
    TMemIniFile* IniFile() const { return Ini.get(); }

private:
    std::unique_ptr<TMemIniFile> Ini;
};
