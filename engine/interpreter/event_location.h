// The text that names where a running event is: one line per runner of a chain of command
// runners ("Ev12 Common3 line4"), from the given runner up to its root or from the root down
// to the innermost child.
#pragma once

#include <string>

class Game_CommandRunner;

// Upward: the runner first, then each caller, joined by " <- \r\n". Downward: the root first,
// then each first child, joined by " -> \r\n". No runner gives the empty text.
std::string FormatEventCallChain(const Game_CommandRunner* runner, bool upward);
