// Unpacking of downloaded zip archives into a folder of the game, and the test that keeps
// programs out of what the game downloads.
//
// Each entry is refused on its own (the others are still written) when its name is absolute,
// holds "..", "." or ':' as a part, is too long, is a link or a program, or would land outside
// the destination (through a link already there, too). An entry is written beside its place
// and moved there only after its whole length and its CRC checked out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// False when the archive cannot be opened; true otherwise (refused or broken entries are
// skipped). `destination` is a folder (its trailing separator optional). `stopped`, when given,
// is asked between entries and between the blocks of an entry: once it answers true the walk
// ends, and the entry under way is not placed (the entries placed before stay whole).
bool ExtractZipArchive(const std::string& zipPath, const std::string& destination,
                       const std::function<bool()>& stopped = {});

// Creates every folder along `path` up to its last separator ('/' or '\'); the part after it is
// never created. False when a folder cannot be created.
bool CreateZipEntryFolders(const std::string& path);

// True when the system reports the path (links not followed).
bool PathExists(const std::string& path);

// Names and contents the game must never receive from the network: programs and shared
// libraries of this or another system, and scripts.
bool IsProgramFileName(std::string_view name);
bool LooksLikeProgram(std::string_view firstBytes);
