#pragma once
// The one way a database task reaches PostgreSQL, on whatever thread it runs:
//
//   if (!SQLServerAvailable) return ...;      // no database work at all
//   TDBConnection db;                         // a fresh, uniquely named connection
//   if (!db.Connect()) { report; return; }    // with DBSettings and a connect time-out
//   { QSqlQuery q(db.Database()); q.prepare(...); q.addBindValue(...); q.exec(); ... }
//   // leaving the scope closes and removes the connection
//
// No connection outlives its task and none is shared between threads or
// tasks: the object must be created, used and destroyed on one thread, and
// every QSqlQuery on it must be gone before it is. Values always go in as
// bound parameters, never as SQL text.

#include "platform/Delays.h"
#include "shell/DBSettings.h"

#include <QSqlDatabase>
#include <QString>

// How long a connection attempt may take before it counts as failed.
inline constexpr platform::NamedDelay DBConnectTimeout{"Database.ConnectTimeout", 15000};

class TDBConnection {
public:
    // Settings are copied: the connection does not follow later changes.
    explicit TDBConnection(const TDBSettings& Settings = DBSettings);
    ~TDBConnection();
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    // Opens the connection; true when it is open. A port that is not a
    // number from 1 to 65535 fails without a connection attempt.
    bool Connect();
    bool Connected() const;
    // Closes the connection (also done by the destructor).
    void Disconnect();

    QSqlDatabase& Database() { return Db; }
    // The reason of the last failure, for logs and memo lines. Never holds
    // the password.
    QString LastError() const { return Error; }
    QString ConnectionName() const { return Name; }

private:
    QString Name;
    QSqlDatabase Db;
    QString Error;
    bool PortValid = false;
};
