#include "shell/InstanceGuard.h"

#include "links/Events.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a later start sends, and what the running copy answers once it has
// raised its window.
const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaisedReply = QByteArrayLiteral("raised\n");

QString CanonicalProgramFile(const QString& ProgramFile)
{
    const QFileInfo info(ProgramFile);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// A folder only this user can reach: a real folder (not a link), owned by
// this user, with no access for anyone else.
bool IsPrivateFolder(const QString& Path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Path, made a private folder when it does not exist yet.
bool MakePrivateFolder(const QString& Path)
{
    if (IsPrivateFolder(Path))
        return true;
    QDir().mkpath(QFileInfo(Path).absolutePath());
    mkdir(QFile::encodeName(Path).constData(), 0700);
    return IsPrivateFolder(Path);
}

// The user's runtime folder when it is private; else a private folder of
// the guard's own under the user's cache folder, else under the user's
// configuration folder; empty when there is none. Never the shared
// temporary folder, where another user could take the lock's name first.
QString GuardFolder(QStringList& Tried)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        Tried << runtime;
        if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime))
            return runtime;
    }
    for (const auto location : {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            continue;
        const QString folder = base + QLatin1Char('/') + InstanceFolderName;
        Tried << folder;
        if (MakePrivateFolder(folder))
            return folder;
    }
    return QString();
}

}  // namespace

TInstanceGuard::TInstanceGuard(const QString& ProgramFile, QObject* Parent) : QObject(Parent)
{
    const QString file = ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramFile;
    Name = InstanceName(file);
    QStringList tried;
    Folder = GuardFolder(tried);
    if (Folder.isEmpty())
        FolderError = QStringLiteral("No private folder for the instance lock (tried: %1)")
                          .arg(tried.isEmpty() ? QStringLiteral("none") : tried.join(QStringLiteral(", ")));
}

TInstanceGuard::~TInstanceGuard()
{
    if (Server) {
        Server->close();
        Server.reset();
    }
    ReleaseLock();
    if (FolderFd >= 0) {
        close(FolderFd);
        FolderFd = -1;
    }
}

void TInstanceGuard::ReleaseLock()
{
    if (LockFd >= 0) {
        flock(LockFd, LOCK_UN);
        close(LockFd);
        LockFd = -1;
    }
}

QString TInstanceGuard::InstanceName(const QString& ProgramFile)
{
    const QString canonical = CanonicalProgramFile(ProgramFile);
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    QString base = QFileInfo(canonical).fileName();
    while (QFile::encodeName(base).size() > InstanceBaseNameBytes)
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    return base + QLatin1Char('-') + QString::fromLatin1(hash.left(16));
}

QString TInstanceGuard::LockFilePath() const { return Folder + QLatin1Char('/') + Name + QStringLiteral(".lock"); }

QString TInstanceGuard::ServerPath() const { return Folder + QLatin1Char('/') + Name + QStringLiteral(".sock"); }

bool TInstanceGuard::CheckPreviousInstance()
{
    if (LockFd >= 0)
        return false;
    Error.clear();
    if (Folder.isEmpty()) {
        Error = FolderError;
        return true;
    }
    if (FolderFd < 0) {
        // Kept open while the guard lives: a socket address too long for
        // the folder's path goes through this descriptor.
        FolderFd = open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (FolderFd < 0) {
            Error = QStringLiteral("Cannot open the instance lock folder %1: %2")
                        .arg(Folder, QString::fromLocal8Bit(std::strerror(errno)));
            return true;
        }
    }
    // Never through a link, and only a plain file of this user's own.
    const int fd = openat(FolderFd, QFile::encodeName(Name + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Error = QStringLiteral("Cannot open the instance lock file %1: %2")
                    .arg(LockFilePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        Error = QStringLiteral("The instance lock file %1 is not a file of this user").arg(LockFilePath());
        return true;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        LockFd = fd;
        if (Listen())
            return false;
        // Without its socket this copy could not be raised, and a later
        // start would end without a word: the guard does not work here.
        ReleaseLock();
        return true;
    }
    const int lockError = errno;
    close(fd);
    if (lockError != EWOULDBLOCK) {
        Error = QStringLiteral("Cannot lock the instance lock file %1: %2")
                    .arg(LockFilePath(), QString::fromLocal8Bit(std::strerror(lockError)));
        return true;
    }
    if (!AskRunningCopy())
        qWarning("The running copy of the program did not come to the front.");
    return true;
}

bool TInstanceGuard::Listen()
{
    // Holding the lock, this process is the only one that may listen: a
    // socket file still there was left by a copy that was killed.
    const QString address = SocketAddress();
    QLocalServer::removeServer(address);
    Server = std::make_unique<QLocalServer>();
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(Server.get(), &QLocalServer::newConnection, this, [this] { HandleConnection(); });
    if (Server->listen(address))
        return true;
    Error = QStringLiteral("Cannot listen on the instance socket %1: %2").arg(ServerPath(), Server->errorString());
    Server.reset();
    return false;
}

QString TInstanceGuard::SocketAddress() const
{
    // A local socket address holds at most sizeof(sun_path) - 1 bytes. A
    // deep folder is reached through this process's own descriptor of it,
    // a path whose length does not grow with the folder's.
    const QString direct = ServerPath();
    if (QFile::encodeName(direct).size() < qsizetype(sizeof(sockaddr_un::sun_path)) || FolderFd < 0)
        return direct;
    return QStringLiteral("/proc/self/fd/%1/%2.sock").arg(FolderFd).arg(Name);
}

void TInstanceGuard::HandleConnection()
{
    while (Server && Server->hasPendingConnections()) {
        QLocalSocket* peer = Server->nextPendingConnection();
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        auto answer = [this, peer] {
            if (!peer->canReadLine())
                return;
            const QByteArray request = peer->readLine();
            if (request != RaiseRequest) {
                peer->disconnectFromServer();
                return;
            }
            // Only a raise that happened is confirmed: before the program
            // binds its handler there is nothing to bring to the front.
            if (!OnRaiseRequest) {
                peer->disconnectFromServer();
                return;
            }
            QPointer<QLocalSocket> alive(peer);
            Raise(OnRaiseRequest);
            if (!alive)
                return;
            peer->write(RaisedReply);
            peer->flush();
            peer->disconnectFromServer();
        };
        QObject::connect(peer, &QLocalSocket::readyRead, peer, answer);
        answer();  // the request may be there already
    }
}

bool TInstanceGuard::AskRunningCopy()
{
    const QDeadlineTimer deadline(platform::Ms(InstanceRaiseWait));
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(SocketAddress());
        platform::PumpUntil(
            [&] {
                return socket.state() == QLocalSocket::ConnectedState ||
                       socket.state() == QLocalSocket::UnconnectedState;
            },
            int(deadline.remainingTime()));
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(RaiseRequest);
            socket.flush();
            platform::PumpUntil(
                [&] { return socket.canReadLine() || socket.state() == QLocalSocket::UnconnectedState; },
                int(deadline.remainingTime()));
            return socket.canReadLine() && socket.readLine() == RaisedReply;
        }
        // The running copy took the lock but does not listen yet.
        socket.abort();
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        platform::PumpFor(int(qMin<qint64>(left, platform::Ms(InstanceConnectRetry))));
    }
    return false;
}

void TInstanceGuard::RestoreAndRaise(QWidget* Window)
{
    if (!Window)
        return;
    if (Window->isMinimized())
        Window->showNormal();
    else if (!Window->isVisible())
        Window->show();
    Window->raise();
    Window->activateWindow();
}
