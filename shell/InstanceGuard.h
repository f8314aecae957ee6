#pragma once
// Only one copy of a program file runs at a time. The first start takes an
// exclusive lock (flock) on a lock file and listens on a local socket, both
// named after a hash of the program file's canonical path, so copies in two
// folders do not see each other while a symbolic link reaches the same copy.
// A later start finds the lock taken, asks the running copy through the
// socket to restore and raise its window (waiting InstanceRaiseWait at
// most) and must then end with exit code 0 before it creates any window.
//
// The lock is taken atomically, so of two starts at the same moment exactly
// one runs. The system drops the lock when its process ends in any way, and
// a socket file left by a killed process is replaced, so a crashed first
// instance never blocks the next start. The lock file itself stays (removing
// it could let two processes lock two different files).
//
// Both files live in a private folder of the user (a real folder owned by
// the user, without access for anyone else): the runtime folder
// (XDG_RUNTIME_DIR) when it is one, else the folder InstanceFolderName
// created with mode 0700 under the user's cache folder, else under the
// user's configuration folder. So each user has a copy of their own, as each
// session had on the original platform, and no other user can take the
// lock's name or plant a link there. The folder is opened once, when the
// guard is made, and what was opened is checked, not the path (which could
// name another folder by the time it is used); the lock file is opened
// through that descriptor, without following links. Without such a folder
// the guard fails (Failed()), and so it does when it cannot listen on its
// socket: a copy that no later start could reach must not run as the one
// copy. A socket path longer than InstanceSocketPathMax bytes is reached
// through the folder's descriptor (/proc/self/fd/N/...), so the socket works
// from a folder of any length.
//
// Program body:
//   TGuardedApplication app(argc, argv);
//   TInstanceGuard guard;
//   if (guard.CheckPreviousInstance()) return guard.Failed() ? 1 : 0;
//   guard.OnRaiseRequest = [&] { ... RestoreAndRaise the window or box shown ... };
//   ... create the windows ...
// A request that comes while no handler is bound is not confirmed
// (RunningCopyRaised() is then false in the later start).

#include "platform/Delays.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QWidget;

// The guard's own folder under the user's cache or configuration folder.
inline const QString InstanceFolderName = QStringLiteral("dockhost-guard");

// At most this many bytes of the program file's name go into the guard's
// file names, so that the socket's short address always fits.
inline constexpr int InstanceBaseNameBytes = 48;

// The longest socket path the toolkit's local sockets take. A socket
// address holds sizeof(sun_path) = 108 bytes with the terminating zero, so
// the system takes paths of 107 bytes, but the toolkit refuses 107 bytes
// already, when listening and when connecting ("Name error", "Invalid
// name"). Longer paths go the short way.
inline constexpr qsizetype InstanceSocketPathMax = 106;

// How long a later start waits for the running copy to confirm that it
// raised its window.
inline constexpr platform::NamedDelay InstanceRaiseWait{"InstanceGuard.RaiseWait", 2000};
// Pause between attempts to reach a running copy whose socket is not yet
// listening (it took the lock a moment ago).
inline constexpr platform::NamedDelay InstanceConnectRetry{"InstanceGuard.ConnectRetry", 25};

class TInstanceGuard : public QObject {
public:
    // ProgramFile: the program file the guard is named after (default: this
    // process's program file).
    explicit TInstanceGuard(const QString& ProgramFile = QString(), QObject* Parent = nullptr);
    // Releases the lock and stops listening.
    ~TInstanceGuard() override;

    // True when this process must end: another copy of the program file runs
    // (it has been asked to come to the front), or the guard could not work
    // at all (Failed(), ErrorString()). False: this process is the running
    // copy and answers later starts from the event loop.
    bool CheckPreviousInstance();

    bool Failed() const { return !Error.isEmpty(); }
    // After CheckPreviousInstance found another copy running: it confirmed
    // that it came to the front.
    bool RunningCopyRaised() const { return RaisedRunningCopy; }
    QString ErrorString() const { return Error; }
    // This process holds the lock.
    bool Registered() const { return LockFd >= 0; }

    // Raised on the GUI thread of the running copy when a later start asks
    // it to come to the front. The main window binds it (RestoreAndRaise).
    std::function<void()> OnRaiseRequest;

    // For a process that ends at once without unwinding (the display went
    // away): removes the socket file when this copy listens on it and gives
    // the lock back. Touches no toolkit object, so it may run in a message
    // handler.
    void GiveBackAtAbruptEnd();

    // Restores Window when it is minimised, brings it to the front and
    // activates it.
    static void RestoreAndRaise(QWidget* Window);

    // The name both files carry for ProgramFile: its base name (its first
    // InstanceBaseNameBytes bytes) and 16 hex digits of the SHA-256 of its
    // canonical path.
    static QString InstanceName(const QString& ProgramFile);
    // The private folder of both files; empty when there is none.
    QString FolderPath() const { return Folder; }
    QString LockFilePath() const;
    QString ServerPath() const;

private:
    bool AskRunningCopy();
    bool Listen();
    void ReleaseLock();
    // Where the socket is bound and reached: ServerPath(), or a short path
    // through FolderFd when ServerPath() is longer than a socket address.
    QString SocketAddress() const;
    void HandleConnection();

    QString Name;
    QString Folder;       // empty: no private folder
    QString FolderError;  // why there is none
    int FolderFd = -1;    // the private folder, open while the guard lives
    int LockFd = -1;
    bool RaisedRunningCopy = false;
    std::unique_ptr<QLocalServer> Server;
    QString Error;
};
