// Path and file utilities shared by the engine: the path safety test for paths that game data
// asks the engine to write, folder creation along a relative path, moving a folder tree,
// writing text files, the error log, the executable's folder and the chip-number conversion
// of the tile commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// False for paths game data must not write to: "//" or "\\" at the start, ".." after the first
// character, ":", "%", ".\" or "./", and absolute paths ("/" or "\" at the start; a leading "~"
// is an ordinary name, as nothing expands it). A path
// that passes must also resolve (symbolic links followed) to a place inside the game folder
// (GameFolder, or the current folder while that is empty). strict >= 1 also refuses "../"
// and "..\" anywhere.
bool IsSafeGamePath(std::string_view path, int strict);

// True when `path` (relative to `folder` unless absolute) resolves, names matched in any
// letter case and links followed as far as they exist, to `folder` itself or a place below it.
bool IsPathInsideFolder(const std::string& folder, const std::string& path);

// Creates every folder along a relative file path below the base folder ("\" is read as "/",
// ".." is removed, a folder that is there in another letter case is used) and returns the
// file name after the last "/". The current folder is left as it was.
std::string CreateFoldersForPath(std::string_view relativePath, std::string_view baseFolder);

// Moves a folder tree into the target, replacing files that exist there. Entries whose name
// begins with "." and links are left, and so are files `leave` (when given) picks. False on
// the first failure (also a link in the target where a folder is to be merged); what was moved
// before stays moved.
using FileFilter = bool (*)(const std::string& path);
bool CopyFolderTree(std::string_view source, std::string_view target, FileFilter leave = nullptr);
// Moves what the game downloaded into "_NetDownloadData" of GameFolder into GameFolder and
// removes that folder when it is empty. Programs are left there. Nothing is reported.
void MergeNetDownloadData();

// Writes text to a file, line feeds as CR LF. False (after a message) when it cannot be
// created.
bool WriteTextFile(std::string_view text, std::string_view path);

// "Game_ErrorLog.txt" in the current folder, one CR LF line per entry. A log that cannot be
// written is said so once (standard error and the debug log), with the reason, and
// ErrorLogFailure gives that notice until a line is written again (else it is empty).
void ClearErrorLog();
void AppendErrorLog(std::string_view text);
const std::string& ErrorLogFailure();
// A start notes the log it finds, and appends its own lines after it; once the start is sure
// to go on (no other game runs in the folder), what it found is dropped and its own lines
// stay. A start that is refused leaves the log it found whole, its own lines after it.
void NoteEarlierErrorLog();
void DropEarlierErrorLog();

// The executable's folder, ending in "/".
std::string GetExeFolderUtf8();
std::u16string GetExeFolderWide();

// Converts a chip number of the tile commands: 0..7 stay, 8 and above become n + 24, -34..-11
// become -3 - n; other values are reported and give 0.
int ConvertChipNumber(int n);

// The names of the files (not folders) in a folder whose names match `pattern` ("*" and "?",
// letters of any case, as the platform's folder listing matches them), in the order that
// listing gives them.
std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& pattern);
