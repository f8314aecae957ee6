/*
 * Owns the in-memory copy of one INI file, replaced whole by each OpenFile.
 */
#include "shell/MyINISetupFile.h"

#include <QFileInfo>

TMyINISetupFile::TMyINISetupFile(QObject* AOwner, std::function<void(QObject* Sender)> OnCreateHandler)
    : QObject(AOwner), OnCreate(std::move(OnCreateHandler))
{
    if (OnCreate)
        OnCreate(this);
}

TMyINISetupFile::~TMyINISetupFile() = default;

bool TMyINISetupFile::OpenFile(const QString& FileName)
{
    Ini.reset();
    Ini = std::make_unique<TMemIniFile>(FileName);
    // The result reports whether the path is a regular file.
    return QFileInfo(FileName).isFile();
}
