#pragma once
// The three download chains of the instrument's logs, as state machines
// without I/O: each takes the instrument's replies one at a time and says
// what to do next (send a request, finish, fail). The instrument command
// component sends the requests, binds the replies and raises its events from
// the steps; tests drive the chains directly.
//
// Every chain has one outstanding request at a time. A reply that fails
// (no "ACK", cut short, or carrying nothing the chain can use) repeats the
// same request up to quilantlog::MaxRetries times, then the chain fails.

#include "links/QuilantLogRecords.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// Progress of a download (Position of Total) and the end of a session or
// record download.
using TOnProgress = std::function<void(QObject* Sender, int Position, int Total)>;
using TDownloadComplete = std::function<void(QObject* Sender, TDownloadResult Error)>;

namespace quilantlog {

struct TChainStep {
    enum TAction : uint8_t {
        Send,      // send Request
        Complete,  // the download is done: Result, Message when no handler
        Fail,      // the download failed: Message when no handler
        Stop,      // nothing more happens
    };
    TAction Action = Stop;
    QByteArray Request;
    TDownloadResult Result = ddNoError;
    QString Message;
    // "CKD" found an instrument without datalog (raise OnIsBlackbox first).
    bool Blackbox = false;
};

using TProgressCallback = std::function<void(int Position, int Total)>;

// "CKE" then "DED" packets.
class TEventDownload {
public:
    TProgressCallback OnProgress;  // events got, EventCounter

    // Resets the counters and the table; the first request.
    QByteArray Start();
    TChainStep OnReply(const QByteArray& Reply);

    const TInstrumentEventList& Events() const { return Table; }
    int EventCounter() const { return Counter; }
    int EventsDone() const { return Done; }
    int EventRetries() const { return Retries; }

private:
    TChainStep Next();
    TChainStep Completed();
    TChainStep Failed(const char* Text, const QByteArray& Reply);
    TChainStep Retry(const QByteArray& Reply);

    enum class Phase : uint8_t { Idle, Count, Packets } State = Phase::Idle;
    TInstrumentEventList Table;
    int Counter = 0;
    int Done = 0;
    int Retries = 0;
    QByteArray LastRequest;
};

// "CKD" then one "RSS" per session.
class TSessionDownload {
public:
    TProgressCallback OnProgress;  // headers got, SessionCounter
    // Go on with the sessions of an instrument that says it has no datalog.
    bool DownloadBlackBox = false;

    QByteArray Start();
    TChainStep OnReply(const QByteArray& Reply);

    const TSessionHeaderList& SessionHeaders() const { return Table; }
    int SessionCounter() const { return Counter; }
    int SessionIndex() const { return Index; }
    int SessionRetries() const { return Retries; }

private:
    TChainStep Counted(int Count, bool Blackbox);
    TChainStep Completed(TDownloadResult Result);
    TChainStep Failed(const char* Text, const QByteArray& Reply);

    enum class Phase : uint8_t { Idle, Count, Headers } State = Phase::Idle;
    TSessionHeaderList Table;
    int Counter = 0;
    int Index = 0;
    int Retries = 0;
    QByteArray LastRequest;
};

// "DSD" packets of one session.
class TRecordDownload {
public:
    TProgressCallback OnProgress;  // next record number, RecordCounter
    int RecordsPerPacket = DefaultRecordsPerPacket;

    // Session and first record wanted; the record count comes from the
    // session's header in Headers (the smaller of SessionCounter and Session).
    QByteArray Start(int Session, int First, const TSessionHeaderList& Headers, int SessionCounter);
    TChainStep OnReply(const QByteArray& Reply);

    const TDatalogRecordList& DatalogRecords() const { return Table; }
    int RecordCounter() const { return Counter; }
    int NextRecord() const { return Next; }
    int SessionIndex() const { return Index; }
    int RecordRetries() const { return Retries; }

private:
    TChainStep Request();
    TChainStep Failed(const QByteArray& Reply);
    TChainStep Retry(const QByteArray& Reply);

    bool Active = false;
    TDatalogRecordList Table;
    int Counter = 0;
    int Next = 0;
    int Index = 0;
    int SessionCount = 0;
    int Retries = 0;
};

}  // namespace quilantlog
