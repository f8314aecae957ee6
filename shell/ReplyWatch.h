#pragma once
// Gives up a TCP link on which a request has waited too long for its reply.
//
// A link can go silent while a request waits: a firewall or NAT that dropped
// the link's state, a relay or a server that stopped answering while its
// side still acknowledges. The request's sender then waits in a blocking
// read that no error ends (TCP keep-alives and a TCP user time-out see an
// acknowledging far side as alive). The watch ends that wait from outside:
// one process-wide thread looks at every watched socket's TCP statistics and
// shuts down the link of a request that has had no byte of reply for longer
// than its limit. The blocked read then ends at once with an error.
//
// What the watch needs from the socket's owner: Watch() once the link is in
// use, Answered() each time a whole reply has been taken from it (on the
// thread that sends the requests, before it sends the next one), Unwatch()
// before the link is closed or handed on. A request is waiting when the
// socket has sent data since the last Answered(); it is given up when
// neither its sending nor any byte received has happened for the limit:
// each new byte of the request that goes out moves the watch, as each byte
// of reply does, so a request that takes longer than the limit to send, or
// a reply that takes longer to arrive, is kept while it moves (a sending or
// a reply under way that stops for the limit counts as silent too; the
// sending again of bytes the far side did not acknowledge does not count).
// An idle link, however long, is never given up.
//
// Every function may be called from any thread.

#include <cstdint>

namespace replywatch {

using TWatchId = uint64_t;

// Starts watching the TCP socket Fd (a duplicate of it is kept, so the
// watch never touches another socket that reuses the number once the owner
// closes its own). The link has no request waiting now. 0 when Fd is not a
// TCP socket or the system gives no statistics for it: then it is not
// watched.
TWatchId Watch(int Fd, int LimitMs);

// The whole reply to every request sent so far has been taken from the link.
void Answered(TWatchId Id);

// The watch gave the link up (it stays given up).
bool GaveUp(TWatchId Id);

// Ends the watch and lets the duplicate go; whether the link was given up.
bool Unwatch(TWatchId Id);

// Times the watch found a watched link quiet for longer than its limit with
// no request waiting, and left it alone (for diagnostics and tests).
long long IdleBeyondLimitSeen();
// Waits until that count is above Count or TimeoutMs has passed; whether it
// is.
bool WaitIdleBeyondLimitSeen(long long Count, int TimeoutMs);

}  // namespace replywatch
