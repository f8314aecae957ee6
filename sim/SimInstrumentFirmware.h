#pragma once
// The simulated instrument's side of a firmware upload: it takes "WEP" pages
// (checking each page's 16-bit sum), "WAE" loader chunks 3..6 and "PFM",
// answers as the instrument does and keeps the image it was sent. Faults: a
// page that is never acknowledged, one acknowledged with another number, one
// answered first with a reply that is not an acknowledgement, one acknowledged
// late, a loader chunk refused, the link dropped when a given page arrives,
// "PFM" refused or never answered. It writes its own wire bytes.
//
// On a SimInstrumentEndpoint of its own it hears every request and answers
// the upload's. Inside SimQuilant the instrument's command table hands it the
// upload's requests (Answer) and takes its replies, so a test that replaces
// one of those commands takes it over whole.

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>
#include <optional>

namespace sim {

class SimInstrumentEndpoint;

class SimInstrumentFirmware : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        NoPageAck,    // the page gets no answer
        WrongPageAck, // the page is acknowledged with the next page's number
        RefuseChunk,  // the loader chunk (by its number 0..3) is answered "NAK"
        DropAtPage,   // the instrument leaves the link when the page arrives
        RefuseProgram,// "PFM" is answered "NAK" (At: not used, 0)
        BadPageAck,   // the page is answered with "ACK", its number and one byte
                      // more (no acknowledgement), then acknowledged as it should
        LatePageAck,  // the page's acknowledgement goes out LateAckMs after it arrived
        NoProgramAck, // "PFM" gets no answer (At: not used, 0)
    };

    SimInstrumentFirmware(SimInstrumentEndpoint& Endpoint, QObject* Parent = nullptr);
    // Without an endpoint: requests come through Answer, and replies that go
    // out later (a late acknowledgement) through Send.
    explicit SimInstrumentFirmware(QObject* Parent = nullptr);
    std::function<void(const QByteArray& Msg)> Send;

    // The reply to one request of the upload, given now (nullopt: none yet,
    // none at all, or not a request of the upload).
    std::optional<QByteArray> Answer(const QByteArray& Msg);

    // Page data bytes: 62 for older instruments, 126 for GX ones.
    void SetGXMode(bool Value) { GX = Value; }
    bool GXMode() const { return GX; }
    void ArmFault(Fault What, int At) { Faults[What] = At; }
    // How late a LatePageAck acknowledgement is, and how far the right
    // acknowledgement of a BadPageAck page follows the bad one.
    int LateAckMs = 300;
    int BadAckGapMs = 50;
    int FaultsApplied(Fault What) const;
    // Called for DropAtPage: the transport drops the link.
    std::function<void()> DropConnection;

    QByteArray Image() const { return Received; }  // page data in page order
    int PagesTaken() const { return Pages; }
    int BadSums() const { return Bad; }
    int OutOfOrderPages() const { return OutOfOrder; }
    QByteArray Loader() const { return LoaderBytes; }
    bool Programmed() const { return ProgramDone; }

private:
    bool Take(Fault What, int At);
    void SendLater(int Ms, const QByteArray& Msg);
    bool GX = false;
    std::map<Fault, int> Faults;
    std::map<Fault, int> Applied;
    QByteArray Received;
    QByteArray LoaderBytes;
    int Pages = 0;
    int NextPage = 0;
    int Bad = 0;
    int OutOfOrder = 0;
    bool ProgramDone = false;
};

}  // namespace sim
