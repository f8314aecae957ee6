#pragma once
// TNetworkSupervision: how a dock frame watches the link to a network dock.
//
// While a live frame of a network dock is idle, tmr_NetworkActivity sends an
// ICMP echo to the dock every NetworkVerifyInterval minutes (the
// "verification"); the user can send one with "Ping...". The echo's answer
// drives the connection lamp of the dock's status panel, the network panel
// of the frame's status bar and NetLinkState, and hands the step machine
// dsNetworkCheckFailed or dsNetworkRestore. A verification answered while the
// dock is on line sets the dock's clock and collects the records it stored
// meanwhile. After a lost link RestartDock enables the dock again and, when
// it does not take its clock, starts it up anew. The dock component's socket
// events (connected, closed, error, second connection) and e-mail delivery
// reports are logged here, and the frame's "Ethernet...." and "Email..."
// buttons open the shell's windows for the dock.
//
// An echo reaches only an idle frame: the verification is not sent while a
// session runs, and an answer that arrives once a session has begun changes
// the lamp, the network status and NetLinkState but never the session's
// step, the dock's clock or its memory; the address look-up of a failed
// echo waits for the session's end. A verification due while the frame's
// database task, a clear or a download of the dock's memory runs waits for
// its end (one conversation with the dock at a time). A successful restart
// leaves the dock active, on line and not shut down. An instrument that the
// dock reports during a restart is held, as during the first start-up, and
// its session begins once the restart has restored the dock; a restart that
// does not restore it drops the held instrument with a memo line.
//
// GUI thread only. The echo runs on the ping component's own thread and is
// answered here through its event; RestartDock waits in the event loop and
// stops waiting when the program ends or the frame goes away.

#include "dockframe/FrameSeams.h"
#include "platform/Delays.h"

#include <QString>

#include <cstdint>

class TfraDockInfo;
class TLed;

namespace netdelays {
// The pause between disabling the dock and starting it again in RestartDock
// lasts at most DockTimeout seconds and this much more.
inline constexpr platform::NamedDelay RestartGrace{"Network.RestartGrace", 1000};
}  // namespace netdelays

class TNetworkSupervision : public TNetworkSupervisionSeam {
public:
    // The values of PingMode.
    static constexpr uint8_t ModeNone = 0;
    static constexpr uint8_t ModeVerification = 2;
    static constexpr uint8_t ModeTestPing = 3;
    // The values of PingResult.
    static constexpr uint8_t ResultWaiting = 0;
    static constexpr uint8_t ResultNoReply = 1;
    static constexpr uint8_t ResultReply = 2;

    explicit TNetworkSupervision(TfraDockInfo& Frame) : Frame(Frame) {}

    // The dock component's socket events.
    void TCPConnected() override;
    void TCPClosed() override;
    void TCPError(int Channel, int Error, const QString& Description) override;
    void MultipleTCPConnections() override;
    // A delivery report of the dock (while the e-mail window is closed).
    void EmailDelivered(bool Successful) override;

    // tmr_NetworkActivityTimer: one verification echo.
    void NetworkActivityTimer() override;
    // Ping1EchoReply: Status 0 no reply, 1 a reply.
    void EchoReply(TICMP* Icmp, int Status) override;
    bool RestartDock() override;
    void DockFree() override;

    // cmd_TestIPAddressClick, cmd_EthernetClick, cmd_EmailClick.
    void TestIPAddressClick() override;
    void EthernetClick() override;
    void EmailClick() override;

private:
    // Starts an echo to the dock's address in Mode with the network status Text.
    void SendEcho(uint8_t Mode, const QString& Text);
    // The verification's echo to an idle dock that no upload holds; while
    // another conversation with the dock runs it waits for the dock to be free.
    void StartVerification();
    // A session began since the echo was sent (or runs now).
    bool SessionBegun() const;
    void NoReply(const QString& Address, bool InSession);
    void Reply(const QString& Address, bool InSession);
    // The verification of an idle, on-line dock was answered.
    void VerifiedOnLine();
    void TestPingAnswered(const QString& Address, bool InSession);
    // The dock's stored address in the dock table, and a discovery broadcast.
    void LookUpAddress();
    // RestartDock without what the restart does for the dock's reports of an
    // instrument.
    bool Restart();
    // A restart succeeded: the dock's flags say so.
    void Restored();
    // The connection lamp of the dock's status panel (nullptr without one).
    TLed* ConnectionLamp() const;
    void SteadyLime() const;
    void NetworkStatus(const QString& Text);
    void EndProgram();

    TfraDockInfo& Frame;
    // Arrivals of the step queue when the echo was sent.
    uint64_t ArrivalsAtSend = 0;
    // A verification and an address look-up that wait until the dock is free.
    bool VerificationWaiting = false;
    bool LookUpWaiting = false;
};
