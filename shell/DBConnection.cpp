#include "shell/DBConnection.h"

#include <QSqlError>

#include <atomic>

namespace {

QString NextConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("dockhost-db-%1").arg(++counter);
}

// libpq counts its connect time-out in whole seconds.
int ConnectTimeoutSeconds()
{
    const int ms = platform::Ms(DBConnectTimeout);
    return ms <= 0 ? 1 : (ms + 999) / 1000;
}

}  // namespace

TDBConnection::TDBConnection(const TDBSettings& Settings) : Name(NextConnectionName())
{
    Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
    Db.setHostName(Settings.ServerName);
    Db.setDatabaseName(Settings.DatabaseName);
    Db.setUserName(Settings.UserName);
    Db.setPassword(Settings.Password);
    bool ok = false;
    const int port = Settings.ServerPort.trimmed().toInt(&ok, 10);
    PortValid = ok && port >= 1 && port <= 65535;
    if (PortValid)
        Db.setPort(port);
    Db.setConnectOptions(QStringLiteral("connect_timeout=%1;client_encoding=UTF8").arg(ConnectTimeoutSeconds()));
}

TDBConnection::~TDBConnection()
{
    Disconnect();
    Db = QSqlDatabase();  // drop the last handle before the connection is removed
    QSqlDatabase::removeDatabase(Name);
}

bool TDBConnection::Connect()
{
    Error.clear();
    if (!PortValid) {
        Error = QStringLiteral("The database server port is not a valid number.");
        return false;
    }
    if (!Db.isValid()) {
        Error = QStringLiteral("The PostgreSQL driver is not available.");
        return false;
    }
    if (Db.open())
        return true;
    Error = Db.lastError().text();
    return false;
}

bool TDBConnection::Connected() const { return Db.isOpen(); }

void TDBConnection::Disconnect()
{
    if (Db.isOpen())
        Db.close();
}
