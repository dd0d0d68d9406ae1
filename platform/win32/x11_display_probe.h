// The X display the environment names, asked for its first answer before SDL connects to it.
// SDL's connection waits for the server's first answer without an end: a server that froze, or
// anything else that accepts connections at the display's place (for ":N" the X library falls
// back to TCP port 6000 + N), held the start for good without a word. Kept apart from the other
// stand-in files: the socket headers' names clash with theirs.
#pragma once

#include <string>

namespace user32_detail {

struct X11DisplayAnswer {
  enum class Kind {
    kAnswered,  // the server took the connection
    kRefused,   // no connection came about, or the server refused it (no server, no right to it)
    kSilent,    // the connection was accepted and no answer came in time
    kUnconnected,  // no connection came about in time: the server's queue of connections is
                   // full, or nothing reaches its host (packets dropped on the way)
  };
  Kind kind = Kind::kRefused;
  // The server the connection reached, the same however the display is named: ":59", ":59.0",
  // "unix:59" and "localhost:59" all reach "local:59". Empty unless answered.
  std::string reached;
};

// Connects to `display` and waits at most `timeoutMs` for the server's answer; `stop`, asked every
// few milliseconds, ends the wait early (a termination signal), as if no answer came. A
// connection that never gets its answer is left to its thread, which holds nothing else. Without
// an answer, the connection the X library was making tells the two kinds apart: made (a stream
// socket of this process, opened meanwhile, connected to the display's server), or not.
X11DisplayAnswer AskX11Display(const std::string& display, int timeoutMs, bool (*stop)());

// The server at the other end of a connected socket, as above; empty when it cannot be told.
std::string X11ServerReachedBy(int socket);

}  // namespace user32_detail
