// The choice of the game's data source at start-up: plain files under the data folder, one
// archive named like the data folder, or one archive per subfolder inside it; the probe of an
// archive's header for its format kind, the key file a game may ship, and the key handed to
// the library for that kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Format kinds of ProbeArchiveHeader.
inline constexpr int kArchiveMissing = -1;     // neither the file nor a folder of its name
inline constexpr int kArchiveFolder = 0;       // no archive file, but a folder of that name
inline constexpr int kArchiveNotArchive = -2;  // no archive magic
inline constexpr int kArchiveUnknownNewer = -3;
inline constexpr int kArchiveOldVersion = 9;
inline constexpr int kArchiveOwnKey = 1000;

// The header's kind word (the high half of the flags) of an archive keyed by the key file.
inline constexpr int kArchiveOwnKeyWord = 1000;

int ProbeArchiveHeader(const std::string& path);

// The archive extensions a key file can choose, by the index it stores, and the key file's base
// names in the order the player looks for them (each with every extension in turn).
inline constexpr const char* kArchiveExtensions[8] = {".zelk", ".data", ".pak", ".bin",
                                                      ".assets", ".content", ".res", ".resource"};
inline constexpr const char* kKeyFileBaseNames[5] = {"Game", "List", "Data2", "GameFile", "BasicData2"};

// The key file: read whole; it holds the key's bytes (at most this many) spread through a
// scrambled body, the index of the archive extension and a check byte.
inline constexpr size_t kKeyFileBytes = 23736;
inline constexpr size_t kKeyFileMaxKey = 63;

// The bytes of a key file for `key` (1 to kKeyFileMaxKey bytes) choosing the extension at
// `extensionIndex`; `noise` seeds the filler and the scramble. Empty for a key that does not fit.
// What it writes is what FindDataSource reads back.
std::vector<uint8_t> MakeKeyFile(const std::string& key, int extensionIndex, uint32_t noise);

// Reads a key file's bytes: true with the key and the extension index for a valid one.
bool ReadKeyFile(const std::vector<uint8_t>& bytes, std::string* key, int* extensionIndex);

// Looks for the game's key file (mode -1 beside the executable, mode 0 inside the data folder)
// and returns its key text; empty when none is valid. A valid key file also sets `extension`.
// `keyFile`, when given, receives the path of the key file found, valid or not; empty when none
// is there.
std::string FindDataSource(int mode, std::string& extension, std::string* keyFile = nullptr);

// The key text of a built-in kind (10, 11 or 12); empty for any other kind.
std::string BuiltInArchiveKey(int kind);

// The start-up decision: probes the data, chooses the key and hands the library the archive
// extension, the key and archives-first mode. 0 when the game can be read; -1 after a message
// box that says why not.
int SelectDataSource();
