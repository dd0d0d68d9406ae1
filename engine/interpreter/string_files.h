// The string operation's operators that reach outside the variables: the engine's query
// keywords and text-file reads, text-file writes, folder lists and Base64 file reads. Every
// path a game names is taken relative to the game folder and must stay inside it.
#pragma once

#include <string>

class Game_CommandRunner;

// Each takes the source text s (and the runner whose command's argument 4 chooses the file
// encoding: 0 automatic, 1 UTF-8, 2 the game's code page). The readers return false when the
// command ends without storing (after their error box); otherwise s holds the result.
bool RunStringQueryOrRead(Game_CommandRunner& runner, std::string& s);
bool ListStringFolder(std::string& s);
bool ReadStringFileBase64(std::string& s);
// Writes the text to the file named by name; the target is never changed.
void WriteStringFile(Game_CommandRunner& runner, const std::string& name, const std::string& text);
