// The sound state as text, one line per field ("buffers[0].volume=[0,0,...]"): a Sound handle's
// whole record (its buffers, their sample blocks and 3D emitters, the stream state with its
// sources and converters), a SoftSound handle's record, and the sound system's global record
// with the 3D listener the output calculates with. Two dumps compared line by line show every
// value a path changed (a restart of the output, say, against a run without it).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZeRad {

// The lines of a Sound handle's record; empty for a handle that is no Sound handle.
std::vector<std::string> Sound_DumpHandleState(int handle);
// The lines of a SoftSound handle's record (a data handle or a player); empty for none.
std::vector<std::string> Sound_DumpSoftSoundState(int handle);
// The lines of the sound system's global record and of the output's 3D listener.
std::vector<std::string> Sound_DumpSystemState();

// For each record the dumps list field by field, its type's name and the names of the fields
// the dumps give it: what a check against the record's declared fields needs to see that none
// is left out.
std::vector<std::pair<std::string, std::vector<std::string>>> Sound_DumpedRecordFields();

}  // namespace ZeRad
