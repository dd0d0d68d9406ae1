// The whole state of the running engine as text, one line per field ("screen.frameSkipMode=0"):
// the screen state, the runtime record, the map and its layers, the variables, the input, the
// player and the characters, the pictures, the common events and their indexes, the runners
// and their string input boxes, the windows, the sound, the download, the databases, the loaded
// data and images, the debug window, the frame pacing, what files of the engine keep to
// themselves (the debug keys' counters, title memory and kept keys, the overlays' places, the
// save files' retry waits, the clipboard's permission) and what the engine has set in the
// library (the cursor, the mouse, the window, the sounds playing, the string input boxes, the
// pad's dead zone, mask use, the default font). Two dumps compared line by line show every value
// a path changed.
#pragma once

#include <string>
#include <utility>
#include <vector>

class MapScene;

// The lines of the whole state, in a fixed order. `scene` adds the map scene's own state (the
// frame pacing, the panorama and fog layers, the draw set); null leaves it out.
std::vector<std::string> DumpEngineState(const MapScene* scene);

// The lines of `after` that differ from `before`, each as "-line" (before) and "+line" (after),
// lines whose field name starts with one of `ignoredPrefixes` left out.
std::vector<std::string> DiffEngineStates(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after,
                                          const std::vector<std::string>& ignoredPrefixes = {});

// For each record the dump lists field by field, its type's name and the names of the fields
// the dump gives it (a derived record's own fields only): what a check against the record's
// declared fields needs to see that none is left out.
std::vector<std::pair<std::string, std::vector<std::string>>> DumpedRecordFields();
