// The expander on a loaded test game: value codes against the variable store and the
// databases, format codes into blocks with their clamps and error boxes, the at-sign line, the
// affixes and the second pass that database strings bring.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/interpreter/interpreter_game.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/core/text_codes.h"
#include "engine/picture/game_picture_list.h"

namespace {

using interpreter_test::InterpreterGame;
using interpreter_test::MakeInterpreterGame;

class ExpanderTest : public InterpreterGame {
 protected:
  void SetUp() override {
    plavo::tools::TestGame game = MakeInterpreterGame();
    // User type 3: one string cell that holds a code.
    game.user.types.push_back(plavo::tools::TestDbType{"Texts", "", -2, 0, {{"Text", 2000, 0}}, {"first"}, {{}},
                                                       {{"\\v[5]"}}});
    InterfaceLanguage = 0;
    Start(game);
    g_VariableStore.SetIntByCallId(2000005, 42);
    g_VariableStore.SetIntByCallId(2000003, 5);
    g_VariableStore.SetIntByCallId(2100002, -7);
    g_VariableStore.SetStringByCallId(3000000, nullptr, "\\v[5]");
    TestPlayFlag = 0;
  }
  void TearDown() override {
    TestPlayFlag = 0;
    InterpreterGame::TearDown();
  }
  std::string Expand(const std::string& text, bool valueOnly = false) {
    return EscapeCodeExpander(-1, -1, 0, valueOnly, false, nullptr, nullptr, false, text);
  }
};

TEST_F(ExpanderTest, ValueCodes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"A\\v[5]B", "A42B"},
      {"\\v[\\v[3]]", "42"},
      {"\\v1[2]", "-7"},
      {"\\s[0]", "\\v[5]"},             // an inserted string is not expanded again
      {"\\udb[3:0:0]", "42"},           // a database string brings the second pass
      {"\\udb[0:0:1]", "120"},          // a number cell is read as a number
      {"\\udb[2]", "Shops"},
      {"\\udb[2]:5", "Shops:5"},
      {"\\udb[0:1]", GetDatabaseEntryName(g_UserDatabase, 0, 1, 0)},
      {"\\cdb[0:1:0]", "Bob"},
      {"\\sys[0]", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.want) << c.in;
}

// "\pic[" gives a string picture's text or an image picture's file name, and "<<NotFound>>"
// for a number no picture has, even with a higher number in the list.
TEST_F(ExpanderTest, PictureSourceText) {
  g_PictureList = Game_PictureList();
  g_PictureList.pictures.resize(2);
  g_PictureList.pictures[0].number = 3;
  g_PictureList.pictures[0].isString = 1;
  g_PictureList.pictures[0].textRenderer.sourceText = "Hello";
  g_PictureList.pictures[1].number = 5;
  g_PictureList.pictures[1].fileName = "Pictures/face.png";
  g_PictureList.RebuildPictureIndex();
  EXPECT_EQ(Expand("[\\pic[3]]"), "[Hello]");
  EXPECT_EQ(Expand("\\pic[5]"), "Pictures/face.png");
  EXPECT_EQ(Expand("\\pic[4]"), "<<NotFound>>");
  g_PictureList = Game_PictureList();
}

TEST_F(ExpanderTest, FormatCodesBecomeBlocks) {
  struct Case {
    std::string in, want;
  };
  const std::string bs = MakeCodeBlock(kCodeBackslash);
  const Case cases[] = {
      {"\\c[-5]", MakeDigits3Block(kCodeColor, 0, true)},
      {"\\sp[0]", MakeDigits3Block(kCodeSpeed, 65535, true)},
      {"\\sp[70000]", MakeDigits3Block(kCodeSpeed, 60000, true)},
      {"\\f[1]x", MakeDigits2Block(kCodeFontSize, 2, true) + "x"},
      {"\\mx[-10]", MakeDigits2Block(kCodeMoveX, 4990, true)},
      {"\\space[-3]", MakeDigits2Block(kCodeLineSpacing, 997, false)},
      {"\\cE[-1]\\cS[3]", MakeDigits3Block(kCodeEdgeColor, 0, false) + MakeDigits3Block(kCodeShadowColor, 4, false)},
      {"\\wE[20]\\isize[1500]", MakeDigits2Block(kCodeEdgeWidth, 5, true) + MakeDigits3Block(kCodeIconSize, 999, false)},
      {"\\i[12345]", MakeDigits3Block(kCodeIcon, 9999, false)},
      {"\\-[-200]", MakeByteBlock(kCodeLetterSpacing, 20, false)},
      {"\\E<C>\\A+\\sh-", MakeCodeBlock(kCodeEdgeOn) + MakeCodeBlock(kCodeAlignCentre) +
                              MakeCodeBlock(kCodeAntialiasOn) + MakeCodeBlock(kCodeShadowOff)},
      {"\\r[漢,かん]", MakeCodeBlock(kCodeRuby) + "漢,かん]"},
      {"\\imgS[a.png]", MakeCodeBlock(kCodeImageSharp) + "a.png]"},
      {"\\\\v[5]", bs + "v[5]"},
      {"\\q", bs + "q"},
      {"a\r\nb", "a\nb"},
      {"\\va", "\\va"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.want) << c.in;
  EXPECT_EQ(Expand("\\c[2]\\v[5]\r", true), "\\c[2]42\r");
}

TEST_F(ExpanderTest, ErrorBoxesAndClamps) {
  long boxes = g_ErrorBoxCount;
  EXPECT_EQ(Expand("\\c[12000]"), MakeDigits3Block(kCodeColor, 9999, true));
  EXPECT_EQ(g_ErrorBoxCount, ++boxes);
  // A slot outside 0..3 is reported and kept as read, but never stored as a byte that could
  // end the text or start a block.
  EXPECT_EQ(Expand("\\font[7]"), MakeByteBlock(kCodeFontSlot, 7 + 14, true));
  EXPECT_EQ(Expand("\\font[-14]"), MakeByteBlock(kCodeFontSlot, 2, true));
  boxes += 2;
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(Expand("\\-[150]"), MakeByteBlock(kCodeLetterSpacing, 220, false));
  EXPECT_EQ(g_ErrorBoxCount, boxes);  // outside test play: clamped silently
  TestPlayFlag = 1;
  Expand("\\-[150]");
  EXPECT_EQ(g_ErrorBoxCount, ++boxes);
  // A missing close: the box, then the code ends at its second character.
  EXPECT_EQ(Expand("\\v[5"), "42[5");
  EXPECT_EQ(g_ErrorBoxCount, ++boxes);
  EXPECT_NE(ErrorLog().find("エラー：\\v[の「]」が見つかりません"), std::string::npos);
  EXPECT_EQ(Expand("\\udb[2"), "\\udb[2");  // a database code stays as it was
  EXPECT_EQ(g_ErrorBoxCount, ++boxes);
}

TEST_F(ExpanderTest, AtSignLineAndAffixes) {
  auto atLine = [](const std::string& text) { return EscapeCodeExpander(-1, -1, 0, false, false, nullptr, nullptr, true, text); };
  EXPECT_EQ(atLine("@123"), "");
  EXPECT_EQ(atLine("@123\nHi"), "Hi");
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000000), 123);
  const long boxes = g_ErrorBoxCount;
  EXPECT_EQ(atLine("@12345678901\nHi"), "Hi");
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000000), 0);
  EXPECT_EQ(atLine("x@1\nHi"), "x@1\nHi");
  const std::string prefix = "[\\v[5]]", suffix = "\\\\";
  EXPECT_EQ(EscapeCodeExpander(-1, -1, 0, false, true, &prefix, &suffix, true, "@7\nmid"),
            "[42]mid" + MakeCodeBlock(kCodeBackslash));
  EXPECT_EQ(EscapeCodeExpander(-1, -1, 0, false, true, nullptr, &suffix, false, "a"), "a" + MakeCodeBlock(kCodeBackslash));
}

}  // namespace
