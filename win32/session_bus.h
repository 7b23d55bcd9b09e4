// The desktop's media controls and the one-jukebox rule, on the session bus when there is
// one. The message pump serves the bus in its waits between messages, as a platform would,
// and what a call does goes through the transport's own operations.
#pragma once

namespace win32 {

// What the waits of the message pump watch beside the X connection. Unset, they watch X alone.
struct BusWait {
    int (*prepare)(short &events) = nullptr;  // the descriptor to watch (-1: none) and for what
    void (*serve)(bool ready) = nullptr;      // handles what came when ready; tells the changes
};
inline BusWait busWait;

// Takes the player's name on the session bus. False when another jukebox holds it: that one
// has been asked to raise its window. With no session bus: true, and nothing else happens.
bool JoinSessionBus();

}  // namespace win32
