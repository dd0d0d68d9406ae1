// Clipboard text through the engine's helpers (headless: the process's own clipboard).
#include <gtest/gtest.h>

#include "engine/core/clipboard_text.h"

TEST(ClipboardText, PutAndReadBack) {
  EXPECT_FALSE(PutTextOnClipboard(""));
  ASSERT_TRUE(PutTextOnClipboard("コピー ok"));
  EXPECT_EQ(ReadClipboardText(), u"コピー ok");
}
