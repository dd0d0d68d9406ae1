// Loads a game folder through the engine's readers and describes what they read as JSON: the
// basis of `plavo-tool data dump`.
#pragma once

#include <string>

namespace plavo::tools {

// Loads GAMEFOLDER/Data/... into the engine's globals. False with a message in *error when a
// file cannot be read; files the engine treats as fatal end the process as the engine does.
bool LoadGameFolder(const std::string& gameFolder, std::string* error);

// The JSON description of the game loaded last by LoadGameFolder.
std::string DumpLoadedGameJson();

}  // namespace plavo::tools
