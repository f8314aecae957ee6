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

static_assert(InstanceSocketPathMax == qsizetype(sizeof(sockaddr_un::sun_path)) - 2,
              "the toolkit's local sockets take two bytes fewer than a socket address holds");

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

// Path opened as a folder (never through a link), kept only when what was
// opened is a folder only this user can reach: owned by this user, with no
// access for anyone else. The descriptor is checked, not the path, so the
// folder that passed is the one the guard then works in. -1 otherwise.
int OpenPrivateFolder(const QString& Path)
{
    const int fd = open(QFile::encodeName(Path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Path, made a private folder when it does not exist yet, opened as above.
int MakePrivateFolder(const QString& Path)
{
    if (const int fd = OpenPrivateFolder(Path); fd >= 0)
        return fd;
    QDir().mkpath(QFileInfo(Path).absolutePath());
    mkdir(QFile::encodeName(Path).constData(), 0700);
    return OpenPrivateFolder(Path);
}

// The user's runtime folder when it is private; else a private folder of
// the guard's own under the user's cache folder, else under the user's
// configuration folder; empty when there is none. Never the shared
// temporary folder, where another user could take the lock's name first.
// Fd receives the open folder.
QString GuardFolder(QStringList& Tried, int& Fd)
{
    Fd = -1;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        Tried << runtime;
        if (QDir::isAbsolutePath(runtime) && (Fd = OpenPrivateFolder(runtime)) >= 0)
            return runtime;
    }
    for (const auto location : {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            continue;
        const QString folder = base + QLatin1Char('/') + InstanceFolderName;
        Tried << folder;
        if ((Fd = MakePrivateFolder(folder)) >= 0)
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
    Folder = GuardFolder(tried, FolderFd);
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
    RaisedRunningCopy = false;
    if (FolderFd < 0) {
        Error = FolderError;
        return true;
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
    RaisedRunningCopy = AskRunningCopy();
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
    // A deep folder is reached through this process's own descriptor of it,
    // a path whose length does not grow with the folder's. Both name the
    // same socket file, so the running copy and a later start may each use
    // either.
    const QString direct = ServerPath();
    if (QFile::encodeName(direct).size() <= InstanceSocketPathMax || FolderFd < 0)
        return direct;
    return QStringLiteral("/proc/self/fd/%1/%2.sock").arg(FolderFd).arg(Name);
}

void TInstanceGuard::GiveBackAtAbruptEnd()
{
    if (LockFd < 0)
        return;
    // Only the copy that holds the lock listens on the socket.
    if (Server && FolderFd >= 0)
        unlinkat(FolderFd, QFile::encodeName(Name + QStringLiteral(".sock")).constData(), 0);
    ReleaseLock();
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
