// The update order of one map frame for data versions above 230 and for 230 and lower, and
// the stop after the interpreter when a save was loaded during it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/map_frame_updates.h"

namespace {

// Stands in for the real frame steps: each callback appends its name to calls, so one list shows
// both which steps ran and in what order. The callbacks capture this, so the Recorder must stay
// alive and in place while they are used.
struct Recorder {
  std::vector<std::string> calls;
  bool stop = false;
  bool transfer = true;

  MapFrameUpdates Updates() {
    const auto step = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
    MapFrameUpdates u;
    u.updateMap = step("map");
    // The two arguments become digits in the entry: (0, 1) is logged as "input01".
    u.updatePlayerInput = [this](int a, int b) { calls.push_back("input" + std::to_string(a) + std::to_string(b)); };
    u.scrollLayers = step("scroll");
    u.pollDownload = step("download");
    u.runMainRunner = step("main");
    u.runCommonRunners = step("common");
    u.stopRequested = [this] {
      calls.emplace_back("stop?");
      return stop;
    };
    // Not logged, unlike stopRequested; its answer shows only in whether "transfer" appears.
    u.transferPending = [this] { return transfer; };
    u.stepMapChange = step("transfer");
    u.updateWindows = step("windows");
    u.updatePictures = step("pictures");
    u.updateSoundFades = step("fades");
    u.stepScreenTransition = step("transition");
    u.updateScreenTimers = step("timers");
    return u;
  }
};

using Calls = std::vector<std::string>;

// 231 is the lowest version with this order, in which player input is split into two calls around
// the runners.
TEST(MapFrameUpdates, OrderOfNewerDataVersions) {
  Recorder r;
  RunMapFrameUpdates(231, r.Updates());
  EXPECT_EQ(r.calls, (Calls{"map", "input01", "scroll", "download", "main", "common", "stop?", "input10", "transfer",
                            "windows", "pictures", "fades", "transition", "timers"}));
  Recorder stopped;
  stopped.stop = true;
  RunMapFrameUpdates(300, stopped.Updates());
  EXPECT_EQ(stopped.calls, (Calls{"map", "input01", "scroll", "download", "main", "common", "stop?"}));
}

TEST(MapFrameUpdates, OrderOfDataVersion230AndLower) {
  Recorder r;
  // With no transfer pending, "transfer" must be missing from the list.
  r.transfer = false;
  RunMapFrameUpdates(230, r.Updates());
  EXPECT_EQ(r.calls, (Calls{"map", "main", "common", "stop?", "input11", "windows", "pictures", "fades", "transition",
                            "timers", "scroll", "download"}));
  // Stopping here also drops scroll and download, which this order leaves until last.
  Recorder stopped;
  stopped.stop = true;
  RunMapFrameUpdates(0, stopped.Updates());
  EXPECT_EQ(stopped.calls, (Calls{"map", "main", "common", "stop?"}));
}

}  // namespace
