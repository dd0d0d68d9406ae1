// Stand-ins for what the text layer needs of subsystems that are not built yet (pictures).
// Each is replaced by the real service when its subsystem lands.
#pragma once

#include <cstdint>
#include <string>

// Stand-in until the picture list lands: the text of string picture n, the file name of any
// other picture, "<<NotFound>>" when there is no picture n (there never is yet).
std::string GetPictureSourceTextStandIn(int32_t pictureNumber);
