// The software renderer's DirectDraw record: vertical blanks come from a steady 60 Hz clock.
#include "platform/d3d/d3d_devices.h"

#include <chrono>
#include <memory>
#include <thread>

namespace ZeRad {

namespace {

// Keeps ticks on a steady clock: creating a record stores the current time as its origin, and each
// wait sleeps to the next multiple of kVerticalBlankPeriodUs counted from there. The caller owns
// the record until it is released.
uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int DirectDraw7_Create(DIRECTDRAW7** out) {
  if (out == nullptr) return -1;
  auto object = std::make_unique<DIRECTDRAW7>();
  object->origin = NowUs();
  *out = object.release();
  return 0;
}

int DirectDraw7_Release(DIRECTDRAW7* object) {
  std::unique_ptr<DIRECTDRAW7> owned(object);
  return 0;
}

int DirectDraw7_WaitForVerticalBlank(DIRECTDRAW7* object) {
  if (object == nullptr) return -1;
  const uint64_t now = NowUs();
  const uint64_t elapsed = now - object->origin;
  // The + 1 picks the tick strictly after now: elapsed 20000 gives (1 + 1) * 16667 = 33334, a
  // sleep of 13334.
  const uint64_t next = (elapsed / kVerticalBlankPeriodUs + 1) * kVerticalBlankPeriodUs;
  std::this_thread::sleep_for(std::chrono::microseconds(next - elapsed));
  return 0;
}

uint64_t DirectDraw7_MeasureVerticalBlankPeriod(DIRECTDRAW7* object) {
  return object != nullptr ? kVerticalBlankPeriodUs : 0;
}

}  // namespace ZeRad
