#pragma once

#include <cstdint>
#include <string>

namespace veska {

// Where one final's time goes on its way into the field: each hop stamps the monotonic clock (the clock the
// benchmark's other processes read), and the last one's line names them all. Off unless VESKA_HOP_TRACE=1 is in
// the environment at start: then a stamp is one clock read and an atomic store, and the line goes to the
// diagnostic log. One final at a time: a later final's stamps overwrite an earlier one's.
//
// Thread: any; the stamps are atomics, the line is read from whatever thread asks for it.
namespace HopTrace {

enum class Point : std::uint8_t {
    finalHandled,    // the controller has the final (I/O thread)
    finalPublished,  // the take change is on the controller's stream (I/O thread)
    finalApplied,    // the coordinator has it (GUI thread)
    probesRead,      // the keys and the accessibility grant are asked (GUI thread; the keys cost a round trip)
    insertStarted,   // the insertion is handed to the accessibility thread (GUI thread)
    runBegan,        // the insertion's run began (accessibility thread)
    focusRead,       // the focus is read and classified (accessibility thread)
    setBegan,        // the text is about to be set (accessibility thread)
    runEnded,        // the verdict is in (accessibility thread)
    outcomeHeard,    // the coordinator heard the outcome (GUI thread)
    count
};

bool enabled();
void mark(Point point);
// "hop-trace: finalHandled=<ns> ..." with the stamps of this final (0: not stamped), or nothing when off.
std::string line();

}  // namespace HopTrace

}  // namespace veska
