#pragma once
// Loading the options from the registry at start and saving them back.

#include "shell/GlobalOptions.h"

#include <QString>

#include <functional>
#include <stdexcept>

// What the loading needs from the rest of the program. Unassigned hooks are
// skipped, except PrinterInstalled, which falls back to the platform's
// printer list.
struct TRegistryDefaultsHooks {
    // Folder of the program file with a trailing separator; the session
    // folder and the sounds folder live under it.
    QString ProgramFolder;
    // Fills the ten instrument flash file names of the options with the
    // newest file of each type; true when at least one was found. Unassigned:
    // no flash file is known.
    std::function<bool(TGlobalOptions& Options)> GetLatestQuilantFlash;
    std::function<bool()> PrinterInstalled;
    // Appends the run mode's suffix to the main window's caption.
    std::function<void(const QString& Suffix)> AppendCaption;
    // Tells the program to end.
    std::function<void()> EndProgram;
};

// The session download folder could neither be found nor created.
class ESessionFolderError : public std::runtime_error {
public:
    explicit ESessionFolderError(const QString& Message)
        : std::runtime_error(Message.toStdString()), Text(Message) {}
    const QString& Message() const { return Text; }

private:
    QString Text;
};

// Sets the defaults of every option that the registry holds or that this
// loading derives, then reads the registry. Options filled earlier from other
// sources (the database program's folder, the e-mail options, the dock table
// connection, the locale, the template and the one-time notices) keep their
// values. Returns false when it ended the program (QC mode without its QC
// folder); the caller then stops. Throws ESessionFolderError when the session
// download folder can neither be found nor created.
bool LoadRegistryDefaults(TGlobalOptions& Options, const TRegistryDefaultsHooks& Hooks);

// Writes the persistent options. Every failed write shows "Could not update
// Registry with updated "<name>" value." and the saving goes on. True when
// every write succeeded.
bool SaveRegistryDefaults(const TGlobalOptions& Options);
