#pragma once
// The simulated instrument's side of a firmware upload, on a
// SimInstrumentEndpoint: it takes "WEP" pages (checking each page's 16-bit
// sum), "WAE" loader chunks 3..6 and "PFM", answers as the instrument does and
// keeps the image it was sent. Faults: a page that is never acknowledged, one
// acknowledged with another number, a loader chunk refused, the link dropped
// when a given page arrives. It writes its own wire bytes.

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>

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
    };

    SimInstrumentFirmware(SimInstrumentEndpoint& Endpoint, QObject* Parent = nullptr);

    // Page data bytes: 62 for older instruments, 126 for GX ones.
    void SetGXMode(bool Value) { GX = Value; }
    bool GXMode() const { return GX; }
    void ArmFault(Fault What, int At) { Faults[What] = At; }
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
    void Request(const QByteArray& Msg);
    bool Take(Fault What, int At);

    SimInstrumentEndpoint& Peer;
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
