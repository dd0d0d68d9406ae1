// The input not read yet kept through the Direct3D 9 back end's device restore, which starts
// input again (this process's private Xvfb, Mesa's llvmpipe): the pad dead zone the program set,
// a click and a key pressed and let go before the restore.
#include <gtest/gtest.h>

#include "fixtures/hardware_library.h"
#include "fixtures/restore_input.h"
#include "library/graphics/graph_reload.h"

namespace {

class D3D9RestoreInputTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9RestoreInputTest() : HardwareLibraryTest("d3d9-restore-input", 64, 32) {}
  std::string Graphics() const override { return "d3d9"; }
};

// The restore registers the pads anew and clears the input record: the dead zone the program
// set for pad 1, the click and the key tap made before it are still there after it.
TEST_F(D3D9RestoreInputTest, DeviceRestoreKeepsThePadDeadZoneAndTheInputNotReadYet) {
  plavo_test::ExpectInputNotReadYetKeptThrough([] { ASSERT_EQ(ZeRad::Graphics_Screen_RestoreSystem(), 0); });
}

}  // namespace
