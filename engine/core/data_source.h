// The choice of the game's data source at start-up: plain files under the data folder, one
// archive named like the data folder, or one archive per subfolder inside it; the probe of an
// archive's header for its format kind, the key file a game may ship, and the key handed to
// the library for that kind.
#pragma once

#include <string>

// Format kinds of ProbeArchiveHeader.
inline constexpr int kArchiveMissing = -1;     // neither the file nor a folder of its name
inline constexpr int kArchiveFolder = 0;       // no archive file, but a folder of that name
inline constexpr int kArchiveNotArchive = -2;  // no archive magic
inline constexpr int kArchiveUnknownNewer = -3;
inline constexpr int kArchiveOldVersion = 9;
inline constexpr int kArchiveOwnKey = 1000;

int ProbeArchiveHeader(const std::string& path);

// Looks for the game's key file (mode -1 beside the executable, mode 0 inside the data folder)
// and returns its key text; empty when none is valid. A valid key file also sets `extension`.
std::string FindDataSource(int mode, std::string& extension);

// The key text of a built-in kind (10, 11 or 12); empty for any other kind.
std::string BuiltInArchiveKey(int kind);

// The start-up decision: probes the data, chooses the key and hands the library the archive
// extension, the key and archives-first mode. 0 when the game can be read; -1 after a message
// box that says why not.
int SelectDataSource();
