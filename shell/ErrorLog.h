#pragma once
// The dated error log and the application-wide error handler.
//
// An error that escapes every handler (an exception out of an event handler,
// caught in TGuardedApplication::notify, or out of a thread's body, reported
// through platform::ReportThreadFault) is written to a new log file, shown
// in an error box and then closes the main window through the normal
// shutdown. A memory fault (SIGSEGV, SIGBUS) writes the log from the signal
// handler with async-signal-safe calls only and ends the process.
//
// The log file "RadadaD_Error_Log<yyyy>-<mm>-<dd>_<hh>-<nn>.log" holds seven
// lines, each ending with CR LF. It goes into the program folder, or into the
// user's data folder when the program folder cannot be written. A second
// error in the same minute never replaces the first file: it is written as
// "..._<hh>-<nn>_2.log" (then _3 ...).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString ErrorLogPrefix = QStringLiteral("RadadaD_Error_Log");
inline const QString ErrorLogNonFatalText =
    QStringLiteral("An error (non-fatal) has occurred in the program and must be closed!");
inline const QString ErrorLogFatalText = QStringLiteral("An fatal error has occurred and the program must be closed!");

// "RadadaD_Error_Log2010-03-03_14-05.log" for 14:05 on 3 March 2010.
QString ErrorLogFileName(const QDateTime& When);

// The seven lines of the log, each ending with CR LF.
QString ErrorLogText(bool Fatal, const QString& Message, const QString& FilePath);

// Where logs go, in order of preference: the program folder, then the user's
// data folder (created when missing). Each with a trailing separator.
QStringList DefaultErrorLogFolders();

// The folders the handlers use (DefaultErrorLogFolders until set). Setting
// them also renews the copy the crash handler keeps.
QStringList ErrorLogFolders();
void SetErrorLogFolders(const QStringList& Folders);

// Writes the log of one error into the first folder where a new file can be
// created, never over an existing file. Returns the full path of the file
// written (native separators), empty when no folder took it.
QString WriteErrorLog(const QStringList& Folders, bool Fatal, const QString& Message, const QDateTime& When);

// Bound by the main window: closes it through its normal shutdown. Called on
// the GUI thread from the event loop after the error box, never from inside
// the failing handler. When unset the application quits.
extern std::function<void()> OnErrorCloseMainWindow;

// The application's handler of a non-fatal error (GUI thread): writes the
// log, shows its text in an error box, then asks for the main window to close.
// Errors that follow before the asked-for close has run are logged and shown
// but ask for no second close.
void AppException(const QString& Message);

// The same for an error on another thread: the log is written on that
// thread; the box and the close follow on the GUI thread.
void ThreadException(const QString& Message);

// Installs ThreadException as the thread fault handler and the crash handler
// for SIGSEGV and SIGBUS (on an alternate stack, so that a stack overflow is
// logged too: the main thread's is made here, every other thread gets its
// own from platform::RunThreadBody). Called once by the application object.
void InstallErrorHandlers();
