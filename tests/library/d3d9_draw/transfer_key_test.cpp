// An image transferred into graphs with the transparent colour on all three back ends (Direct3D 9
// and 11 through our stand-ins on this process's private Xvfb, and software): the key colour is
// transparent in a drawable graph as in a plain one while the transparent colour is in use, and
// opaque when it is not. The pictures stay in the test's folder after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/hardware_library.h"
#include "library/filter/filter_test_support.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/image_ops.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

namespace {

using namespace ZeRad;
using namespace ZeRad::filter_test;

class TransferKeyTest : public plavo_test::HardwareLibraryTest {
 protected:
  TransferKeyTest() : HardwareLibraryTest("transfer-key") {}

  // Starts the library on the back end as PLAVO_GRAPHICS names it ("software": software rendering).
  void Start(const std::string& backend) {
    if (backend != "software") setenv("PLAVO_GRAPHICS", backend.c_str(), 1);
    SetUseHardwareRendering(backend != "software" ? 1 : 0);
    SetWindowTitle("TransferKeyTest");
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(64, 32, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(Graphics_BackendSelector, backend == "d3d9"    ? kGraphicsBackendD3D9
                                        : backend == "d3d11" ? kGraphicsBackendD3D11
                                                             : kGraphicsBackendSoftware);
  }
  void Stop() {
    TerminateLibrary();
    ClearEndRequest();
    unsetenv("PLAVO_GRAPHICS");
  }
};

TEST_F(TransferKeyTest, TheTransparentColourIsTransparentInDrawableAndPlainGraphsAlike) {
  for (const std::string backend : {"software", "d3d9", "d3d11"}) {
    SCOPED_TRACE(backend);
    ASSERT_NO_FATAL_FAILURE(Start(backend));
    // 4 x 4 without alpha, one pixel of the transparent colour at (1, 1); made anew on each
    // library, whose memory goes when it ends.
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
    FillBaseImage(&image, 0x33, 0x66, 0x99, 255);
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + image.Pitch + 4) = 0x00FF00FFu;
    SetTransparentColor(255, 0, 255);
    // Software graphs are all drawable, and none takes an alpha channel as a draw target: the
    // graph of the software pixel format with alpha stands for both there.
    for (const bool drawable : {true, false})
      for (const int useKey : {1, 0}) {
        if (drawable && backend == "software") continue;
        const std::string name = backend + (drawable ? "_drawable" : "_plain") + (useKey ? "_keyed" : "_unkeyed");
        SCOPED_TRACE(name);
        SetUseTransColor(useKey);
        const int graph = drawable ? CreateDrawableGraph(4, 4, 1) : MakeGraph(kArgb, 4, 4);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph), 0);
        const Image got = Read(graph);
        KeepPicture(got.width, got.height, got.pixels.data(), name);
        EXPECT_EQ(got.at(1, 1) >> 24, useKey ? 0u : 0xFFu) << std::hex << got.at(1, 1);
        EXPECT_EQ(got.at(2, 1), 0xFF336699u);
        ReleaseHandle(graph);
      }
    SetUseTransColor(1);
    FreeBaseImage(&image);
    Stop();
  }
}

}  // namespace
