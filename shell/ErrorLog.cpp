#include "shell/ErrorLog.h"

#include "platform/Dialogs.h"
#include "platform/ThreadGuard.h"
#include "shell/ProgramFolder.h"
#include "shell/TrailingBackslash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

std::function<void()> OnErrorCloseMainWindow;

namespace {

// A file name of the same minute is numbered from 2 up to this.
constexpr int MaxSameMinuteLogs = 999;

QString TwoDigits(int Value) { return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0')); }

QString NumberedName(const QString& Name, int Number)
{
    if (Number < 2)
        return Name;
    QString stem = Name;
    stem.chop(4);  // ".log"
    return stem + QLatin1Char('_') + QString::number(Number) + QStringLiteral(".log");
}

std::mutex FoldersLock;
QStringList CurrentFolders;
bool FoldersSet = false;

// GUI-thread state of the handler.
bool CloseRequested = false;

void RequestClose()
{
    if (CloseRequested)
        return;
    CloseRequested = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued: the close runs from the event loop, not inside the handler
    // that failed or inside the error box's own loop.
    QMetaObject::invokeMethod(
        app,
        [] {
            CloseRequested = false;
            if (OnErrorCloseMainWindow)
                OnErrorCloseMainWindow();
            else
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void ShowAndClose(const QString& Text)
{
    platform::Dialogs().ShowMessage(Text, platform::MsgKind::Error);
    RequestClose();
}

// --- the crash handler --------------------------------------------------------------
// Everything the signal handler needs is prepared beforehand in plain buffers;
// the handler itself uses only async-signal-safe calls (clock_gettime, open,
// write, close, raise) and integer arithmetic.

constexpr int MaxCrashFolders = 2;
struct TCrashFolders {
    int Count = 0;
    char Folder[MaxCrashFolders][PATH_MAX];
};
TCrashFolders CrashFolderSlots[2];
std::atomic<int> CrashFolderSlot{0};
std::atomic<long> UtcOffsetSeconds{0};
bool CrashHandlerInstalled = false;

void PrepareCrashFolders(const QStringList& Folders)
{
    const int next = 1 - CrashFolderSlot.load();
    TCrashFolders& slot = CrashFolderSlots[next];
    slot.Count = 0;
    for (const QString& f : Folders) {
        if (slot.Count == MaxCrashFolders)
            break;
        const QByteArray bytes = QFile::encodeName(f);
        if (bytes.isEmpty() || bytes.size() >= PATH_MAX - 64)
            continue;
        std::memcpy(slot.Folder[slot.Count], bytes.constData(), size_t(bytes.size()));
        slot.Folder[slot.Count][bytes.size()] = '\0';
        ++slot.Count;
    }
    CrashFolderSlot.store(next);
}

// The local time's offset from UTC changes only at the time zone's
// transitions; one timer renews it at the next one.
void RenewUtcOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    UtcOffsetSeconds.store(now.offsetFromUtc());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    static QTimer* timer = nullptr;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { RenewUtcOffset(); });
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QTimeZone::OffsetData next = zone.nextTransition(now);
    constexpr qint64 Day = 24LL * 3600 * 1000;
    qint64 wait = Day;
    if (next.atUtc.isValid())
        wait = qBound<qint64>(1000, now.msecsTo(next.atUtc) + 1000, Day);
    timer->start(int(wait));
}

struct TCharBuf {
    char Text[PATH_MAX + 1024];
    size_t Len = 0;
    void Add(const char* S)
    {
        while (*S && Len < sizeof(Text) - 1)
            Text[Len++] = *S++;
        Text[Len] = '\0';
    }
    void AddNumber(long long Value, int Digits)
    {
        char digits[24];
        int n = 0;
        unsigned long long v = Value < 0 ? 0ULL - static_cast<unsigned long long>(Value) : Value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 20);
        while (n < Digits && n < 20)
            digits[n++] = '0';
        if (Value < 0)
            Add("-");
        char out[2] = {0, 0};
        while (n > 0) {
            out[0] = digits[--n];
            Add(out);
        }
    }
    void AddHex(unsigned long Value)
    {
        static const char hex[] = "0123456789abcdef";
        char out[2] = {0, 0};
        Add("0x");
        for (int shift = int(sizeof(Value) * 8) - 4; shift >= 0; shift -= 4) {
            out[0] = hex[(Value >> shift) & 0xF];
            Add(out);
        }
    }
};

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long Days, long long& Y, int& M, int& D)
{
    Days += 719468;
    const long long era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const long long doe = Days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    D = int(doy - (153 * mp + 2) / 5 + 1);
    M = int(mp < 10 ? mp + 3 : mp - 9);
    Y = yoe + era * 400 + (M <= 2 ? 1 : 0);
}

void WriteAll(int Fd, const char* Data, size_t Len)
{
    while (Len > 0) {
        const ssize_t n = write(Fd, Data, Len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        Data += n;
        Len -= size_t(n);
    }
}

// Creates a folder and its missing parents (async-signal-safe).
bool MakeFolders(const char* Folder)
{
    char path[PATH_MAX];
    size_t n = 0;
    while (Folder[n] && n < sizeof(path) - 1) {
        path[n] = Folder[n];
        ++n;
    }
    path[n] = '\0';
    for (size_t i = 1; i <= n; ++i) {
        if (path[i] == '/' || path[i] == '\0') {
            const char keep = path[i];
            path[i] = '\0';
            if (mkdir(path, 0755) != 0 && errno != EEXIST)
                return false;
            path[i] = keep;
        }
    }
    return true;
}

void CrashHandler(int Signal, siginfo_t* Info, void*)
{
    const int savedErrno = errno;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long local = static_cast<long long>(ts.tv_sec) + UtcOffsetSeconds.load();
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long long year;
    int month, day;
    CivilFromDays(days, year, month, day);

    TCharBuf message;
    message.Add(Signal == SIGBUS ? "Bus error" : "Access violation");
    message.Add(" at address ");
    message.AddHex(reinterpret_cast<unsigned long>(Info ? Info->si_addr : nullptr));
    message.Add(Signal == SIGBUS ? " (SIGBUS)" : " (SIGSEGV)");

    const TCrashFolders& folders = CrashFolderSlots[CrashFolderSlot.load()];
    TCharBuf path;
    int fd = -1;
    for (int f = 0; f < folders.Count && fd < 0; ++f) {
        for (int number = 1; number <= MaxSameMinuteLogs; ++number) {
            path.Len = 0;
            path.Add(folders.Folder[f]);
            path.Add("RadadaD_Error_Log");
            path.AddNumber(year, 4);
            path.Add("-");
            path.AddNumber(month, 2);
            path.Add("-");
            path.AddNumber(day, 2);
            path.Add("_");
            path.AddNumber(secs / 3600, 2);
            path.Add("-");
            path.AddNumber((secs / 60) % 60, 2);
            if (number > 1) {
                path.Add("_");
                path.AddNumber(number, 1);
            }
            path.Add(".log");
            fd = open(path.Text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno == ENOENT && MakeFolders(folders.Folder[f]))
                fd = open(path.Text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }

    TCharBuf text;
    text.Add("An fatal error has occurred and the program must be closed!\r\n\r\n");
    text.Add("Here are some details about the error:\r\n\r\n");
    text.Add(message.Text);
    text.Add("\r\n\r\nError log: ");
    text.Add(fd >= 0 ? path.Text : "");
    text.Add("\r\n");
    if (fd >= 0) {
        WriteAll(fd, text.Text, text.Len);
        close(fd);
    }
    WriteAll(STDERR_FILENO, text.Text, text.Len);

    // The handler was installed with SA_RESETHAND: the signal now has its
    // default action and ends the process once this handler returns.
    errno = savedErrno;
    raise(Signal);
}

void InstallCrashHandler()
{
    if (CrashHandlerInstalled)
        return;
    CrashHandlerInstalled = true;
    RenewUtcOffset();

    static char* altStack = nullptr;
    const size_t altSize = 64 * 1024;
    if (!altStack) {
        altStack = new char[altSize];
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = altSize;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_sigaction = CrashHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace

QString ErrorLogFileName(const QDateTime& When)
{
    const QDate d = When.date();
    const QTime t = When.time();
    return ErrorLogPrefix + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char('-') +
           TwoDigits(d.month()) + QLatin1Char('-') + TwoDigits(d.day()) + QLatin1Char('_') + TwoDigits(t.hour()) +
           QLatin1Char('-') + TwoDigits(t.minute()) + QStringLiteral(".log");
}

QString ErrorLogText(bool Fatal, const QString& Message, const QString& FilePath)
{
    const QString crlf = QStringLiteral("\r\n");
    return (Fatal ? ErrorLogFatalText : ErrorLogNonFatalText) + crlf + crlf +
           QStringLiteral("Here are some details about the error:") + crlf + crlf + Message + crlf + crlf +
           QStringLiteral("Error log: %1").arg(FilePath) + crlf;
}

QStringList DefaultErrorLogFolders()
{
    QStringList folders{ProgramFolder()};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        folders << AddTrailingBackslash(QDir::toNativeSeparators(data));
    return folders;
}

QStringList ErrorLogFolders()
{
    std::lock_guard g(FoldersLock);
    return FoldersSet ? CurrentFolders : DefaultErrorLogFolders();
}

void SetErrorLogFolders(const QStringList& Folders)
{
    std::lock_guard g(FoldersLock);
    CurrentFolders.clear();
    for (const QString& f : Folders)
        CurrentFolders << AddTrailingBackslash(f);
    FoldersSet = true;
    PrepareCrashFolders(CurrentFolders);
}

QString WriteErrorLog(const QStringList& Folders, bool Fatal, const QString& Message, const QDateTime& When)
{
    const QString name = ErrorLogFileName(When);
    for (const QString& folderText : Folders) {
        const QString folder = AddTrailingBackslash(folderText);
        QDir().mkpath(folder);
        for (int number = 1; number <= MaxSameMinuteLogs; ++number) {
            const QString path = QDir::toNativeSeparators(folder + NumberedName(name, number));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(path))
                    continue;  // an earlier error of this minute: keep it
                break;         // this folder cannot be written
            }
            const QByteArray bytes = ErrorLogText(Fatal, Message, path).toUtf8();
            const bool written = file.write(bytes) == bytes.size() && file.flush();
            file.close();
            if (written)
                return path;
            file.remove();
            break;
        }
    }
    return QString();
}

void AppException(const QString& Message)
{
    const QString path = WriteErrorLog(ErrorLogFolders(), false, Message, QDateTime::currentDateTime());
    ShowAndClose(ErrorLogText(false, Message, path));
}

void ThreadException(const QString& Message)
{
    const QString path = WriteErrorLog(ErrorLogFolders(), false, Message, QDateTime::currentDateTime());
    const QString text = ErrorLogText(false, Message, path);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [text] { ShowAndClose(text); }, Qt::QueuedConnection);
}

void InstallErrorHandlers()
{
    {
        std::lock_guard g(FoldersLock);
        PrepareCrashFolders(FoldersSet ? CurrentFolders : DefaultErrorLogFolders());
    }
    platform::SetThreadFaultHandler(ThreadException);
    InstallCrashHandler();
    // The user's data folder is named after the application, which the
    // program names only after its application object exists: the crash
    // handler's copy follows, so that a crash log lands where the other
    // error logs go.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const auto follow = [] {
            std::lock_guard g(FoldersLock);
            if (!FoldersSet)
                PrepareCrashFolders(DefaultErrorLogFolders());
        };
        QObject::connect(app, &QCoreApplication::applicationNameChanged, app, follow);
        QObject::connect(app, &QCoreApplication::organizationNameChanged, app, follow);
    }
}
