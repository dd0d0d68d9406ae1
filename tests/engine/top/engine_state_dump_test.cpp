// The dump of the engine's whole state: every field of every record it lists is there (a field
// added to a record and left out of the dump fails here), every record the engine defines is
// dumped or left out with its reason (a record added and not dumped fails here), each line names
// one field once, and a changed value shows as that field's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/declared_fields.h"
#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/debug_window.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_draw_list.h"
#include "engine/map/map_draw_set.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/screen_mask.h"
#include "engine/services/sound_control.h"
#include "engine/text/choice_window.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/message_window.h"
#include "engine/top/debug_keys.h"
#include "engine/top/engine_state_dump.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"

namespace engine_state_dump_test {

// The field check needs the compiler's own listing of a record's fields, clang's built-in struct
// dump (tests/fixtures/declared_fields.h); a compiler without it (gcc) builds the check as one
// that says so when run.
#ifdef PLAVO_HAS_DUMP_STRUCT

using plavo_test::DeclaredFields;
using plavo_test::FieldsOf;

// Every record the dump lists, by the name the dump gives it. A record the dump lists and this
// table does not name fails too, so a new record of the dump is checked as soon as it is added.
std::map<std::string, std::function<std::vector<std::string>()>> DeclaredRecords() {
  return {
      {"Game_ScreenState", FieldsOf<Game_ScreenState>()},
      {"Game_Runtime", FieldsOf<Game_Runtime>()},
      {"Game_MapState", FieldsOf<Game_MapState>()},
      {"Game_Character", FieldsOf<Game_Character>()},
      {"Game_Event", FieldsOf<Game_Event>()},
      {"Game_Player", FieldsOf<Game_Player>()},
      {"Game_CommandRunner", FieldsOf<Game_CommandRunner>()},
      {"CommonEventRunner", FieldsOf<CommonEventRunner>(0)},
      {"Game_VariableStore", FieldsOf<Game_VariableStore>()},
      {"InputState", FieldsOf<InputState>()},
      {"InputHistory", FieldsOf<InputHistory>()},
      {"Game_PictureList", FieldsOf<Game_PictureList>()},
      {"Game_PictureObject", FieldsOf<Game_PictureObject>()},
      {"PictureEffects", FieldsOf<PictureEffects>()},
      {"TextRenderer", FieldsOf<TextRenderer>()},
      {"MapFramePacer", FieldsOf<MapFramePacer>()},
      {"MapScene", FieldsOf<MapScene>()},
      {"MapScrollLayer",
       [] {
         const PanoramaLayer layer;
         return DeclaredFields<MapScrollLayer>(&layer);
       }},
      {"SoundControl", FieldsOf<SoundControl>()},
      {"SoundControl::VolumeChange", FieldsOf<SoundControl::VolumeChange>()},
      {"DownloadJob", FieldsOf<DownloadJob>()},
      {"DownloadProgress", FieldsOf<DownloadProgress>()},
      {"DownloadMessage", FieldsOf<DownloadMessage>()},
      {"GameIniSettings", FieldsOf<GameIniSettings>()},
      {"PlayTimeClock", FieldsOf<PlayTimeClock>()},
      {"CommonEvent", FieldsOf<CommonEvent>()},
      {"EventCommand", FieldsOf<EventCommand>()},
      {"BoundCell", FieldsOf<BoundCell>()},
      {"MoveRoute", FieldsOf<MoveRoute>()},
      {"MoveCommand", FieldsOf<MoveCommand>()},
      {"EventPage", FieldsOf<EventPage>()},
      {"PageConditions", FieldsOf<PageConditions>()},
      {"MapEvent", FieldsOf<MapEvent>()},
      {"MapData", FieldsOf<MapData>()},
      {"Tileset", FieldsOf<Tileset>()},
      {"FontTable", FieldsOf<FontTable>()},
      {"ScreenMask", FieldsOf<ScreenMask>()},
      {"MapDrawSet", FieldsOf<MapDrawSet>()},
      {"MessageWindow", FieldsOf<MessageWindow>()},
      {"ChoiceWindow", FieldsOf<ChoiceWindow>()},
      {"MapDrawList", FieldsOf<MapDrawList>()},
      {"ZeRad::PAD_DINPUT_STATE", FieldsOf<ZeRad::PAD_DINPUT_STATE>()},
      {"ZeRad::PAD_XINPUT_STATE", FieldsOf<ZeRad::PAD_XINPUT_STATE>()},
      {"Database", FieldsOf<Database>()},
      {"DatabaseTypeValues", FieldsOf<DatabaseTypeValues>()},
      {"DatabaseType", FieldsOf<DatabaseType>()},
      {"DatabaseEntry", FieldsOf<DatabaseEntry>()},
      {"ReplayRecorder", FieldsOf<ReplayRecorder>()},
      {"DatabaseNameIndex", FieldsOf<DatabaseNameIndex>()},
      {"ChangeableDatabaseShape", FieldsOf<ChangeableDatabaseShape>()},
      {"GraphListState", FieldsOf<GraphListState>()},
      {"GameSettings", FieldsOf<GameSettings>()},
      {"MapTileRange", FieldsOf<MapTileRange>()},
      {"PictureGraphicCache", FieldsOf<PictureGraphicCache>()},
      {"PictureGraphicCacheEntry", FieldsOf<PictureGraphicCacheEntry>()},
      {"DebugWindow", FieldsOf<DebugWindow>()},
      {"FrameCounters", FieldsOf<FrameCounters>()},
      {"TitleMemory", FieldsOf<TitleMemory>()},
      {"DebugKeyPresses", FieldsOf<DebugKeyPresses>()},
      {"SaveRetryWait", FieldsOf<SaveRetryWait>()},
      {"ClipboardPermission", FieldsOf<ClipboardPermission>()},
  };
}

TEST(EngineStateDump, ListsEveryFieldOfEveryRecord) {
  plavo_test::ExpectEveryFieldDumped(DumpedRecordFields(), DeclaredRecords());
}

#else

TEST(EngineStateDump, ListsEveryFieldOfEveryRecord) { GTEST_SKIP() << plavo_test::kFieldsNotChecked; }

#endif  // PLAVO_HAS_DUMP_STRUCT

TEST(EngineStateDump, EachLineNamesOneFieldOnceAndShowsItsChange) {
  const Game_ScreenState savedScreen = g_ScreenState;
  const std::vector<std::string> before = DumpEngineState(nullptr);
  std::set<std::string> keys;
  for (const std::string& line : before) {
    const size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    EXPECT_TRUE(keys.insert(line.substr(0, equals)).second) << "twice: " << line;
  }
  EXPECT_EQ(keys.count("screen.frameSkipMode"), 1u);
  EXPECT_EQ(keys.count("library.cursorFlag"), 1u);

  g_ScreenState.frameSkipMode = 2;
  g_ScreenState.windowTitle = "a\"b\n";
  const std::vector<std::string> after = DumpEngineState(nullptr);
  g_ScreenState = savedScreen;
  const std::vector<std::string> diff = DiffEngineStates(before, after);
  EXPECT_EQ(diff, (std::vector<std::string>{"-screen.frameSkipMode=" + std::to_string(savedScreen.frameSkipMode),
                                            "+screen.frameSkipMode=2", "-screen.windowTitle=\"\"",
                                            "+screen.windowTitle=\"a\\\"b\\x0A\""}));
  EXPECT_TRUE(DiffEngineStates(before, after, {"screen."}).empty());
}

// ---- every record of the engine: dumped, or left out with its reason ----

// The text of a source file with its comments, strings and character literals blanked.
std::string CodeOnly(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
      out += ' ';
    } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
      const char quote = text[i++];
      while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
      ++i;
      out += ' ';
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> Tokens(const std::string& code) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < code.size();) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      size_t end = i;
      while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_')) ++end;
      tokens.push_back(code.substr(i, end - i));
      i = end;
    } else if (code.compare(i, 2, "::") == 0) {
      tokens.emplace_back("::");
      i += 2;
    } else {
      tokens.emplace_back(1, code[i++]);
    }
  }
  return tokens;
}

bool IsName(const std::string& token) {
  return !token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
}

// The records a source file defines ("struct Name {" or "class Name : Base {"), a nested one as
// "Outer::Inner"; a specialization ("struct IsMap<...> {") is its template's.
std::vector<std::string> RecordsDefinedIn(const std::string& text) {
  const std::vector<std::string> t = Tokens(CodeOnly(text));
  std::vector<std::string> records;
  std::vector<std::string> scopes;  // per open brace: the record it opens, or ""
  std::string opening;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "{") {
      scopes.push_back(opening);
      opening.clear();
    } else if (t[i] == "}") {
      if (!scopes.empty()) scopes.pop_back();
    } else if ((t[i] == "struct" || t[i] == "class") && (i == 0 || (t[i - 1] != "enum" && t[i - 1] != "friend"))) {
      size_t j = i + 1;
      if (j >= t.size() || !IsName(t[j])) continue;
      std::string name = t[j++];
      while (j + 1 < t.size() && t[j] == "::" && IsName(t[j + 1])) {
        name += "::" + t[j + 1];
        j += 2;
      }
      if (j < t.size() && t[j] == "final") ++j;
      if (j < t.size() && t[j] == ":") {
        while (j < t.size() && t[j] != "{" && t[j] != ";") ++j;
      }
      if (j >= t.size() || t[j] != "{") continue;
      std::string qualified;
      for (const std::string& scope : scopes) {
        if (!scope.empty()) qualified += scope.substr(scope.rfind(':') == std::string::npos ? 0 : scope.rfind(':') + 1) + "::";
      }
      records.push_back(qualified + name);
      opening = records.back();
      i = j - 1;
    }
  }
  return records;
}

// The records of the engine the dump leaves out, each with its reason.
const std::map<std::string, std::string>& RecordsLeftOut() {
  // A call's own working record, a table entry or a value handed from one function to another:
  // nothing of it lives on between the engine's frames.
  const std::string working = "a call's or a table's own record";
  // Set once at the start-up and the same for the whole run: tables, hooks, clocks.
  const std::string startUp = "set once at the start-up";
  // Holds something only while a call runs, and gives it back at the call's end.
  const std::string scope = "a scope that gives back what it changed";
  const std::string dump = "the dump's own";
  const std::string drawing = "the map scene's or the windows' drawing of dumped records, made again from them";
  const std::string files = "the save files' and data files' own, not the running game's (docs/GAME-VALUES.md)";
  const std::string midi = "the MIDI player's device and library, the sound as the library plays it";
  const std::string documented = "kept by design for the run, named in docs/GAME-VALUES.md";
  const std::string tag = "a tag type of a constructor";
  static const std::map<std::string, std::string> leftOut = {
      {"BasicKey", working}, {"BlockStack", working}, {"Box", working}, {"ChoiceWindow::Rect", working},
      {"CodeForm", working}, {"DataFileHeader", working}, {"DataFileLayout", working}, {"DataSource", working},
      {"DatabaseCell", working}, {"DatabaseDatInfo", working}, {"DatabaseOption", working},
      {"EffectSet", working}, {"EntryName", working}, {"Expansion", working}, {"GameIniValues", working},
      {"Keyword", working}, {"LabelJump", working}, {"LanguageFonts", working}, {"Layer", working},
      {"LiveInput", working}, {"MapScrollLayer::Settings", working}, {"MonitorList", working},
      {"Name", working}, {"OldCode", working}, {"PictureMapView", working}, {"PictureOverlayKeys", working},
      {"PictureOverlayMove", working}, {"RouteStep", working}, {"SaveSource", working},
      {"ScreenFilterStep", working}, {"SectionReader", working}, {"TextRenderer::Pass", working},
      {"TrackLevel", working}, {"MidiFileInfo", working}, {"MidiFileInformation", working},
      {"MidiPlayerStatus", working}, {"MidiTempoChange", working},
      {"CommandEntry", startUp}, {"CommandTable", startUp}, {"ErrorBoxHooks", startUp},
      {"FrameClock", startUp}, {"LibraryFrameClock", startUp}, {"MapFrameUpdates", startUp},
      {"MessageCatalogRow", startUp}, {"MidiEntryPoints", startUp}, {"SaveFileHooks", startUp},
      {"SoundLibraryCalls", startUp}, {"StartupMonitorRectangle", startUp}, {"WindowWaitHooks", startUp},
      {"MainScene", startUp},
      {"BackScreenDrawing", scope}, {"BoxInputScope", scope}, {"CommandsRunningIn", scope},
      {"GraphicsRestoreFrame", scope}, {"LoadOnlyDrawing", scope}, {"OwnStep", scope},
      {"EngineDumpStyle", dump}, {"EngineStateFields", dump}, {"IsFunction", dump},
      {"CharacterSprite", drawing}, {"MapTileRenderer", drawing}, {"SceneWindows", drawing},
      {"PanoramaLayer", drawing}, {"FogLayer", drawing},
      {"SaveCache", files}, {"SaveSnapshot", files}, {"SaveDataStream", files}, {"DataFileBuffer", files},
      {"PlatformRandom", files},
      {"Export", midi}, {"Library", midi}, {"ListEntry", midi}, {"MidiLibraryModule", midi},
      {"MidiPlayer", midi}, {"Synth", midi},
      {"EarlierErrorLog", documented}, {"HeldImageError", documented},
      {"EventCommand::Unread", tag}, {"Game_VariableStore::Unfilled", tag}, {"OwnedSoftImage", tag},
  };
  return leftOut;
}

// Every record defined under engine/ is dumped or left out above with its reason: a record added
// to the engine and not dumped fails here, as a field added to a dumped record fails above.
TEST(EngineStateDump, DumpsOrLeavesOutEveryRecordOfTheEngine) {
  const char* root = std::getenv("PLAVO_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "run through ctest (PLAVO_SOURCE_DIR)";
  std::set<std::string> dumped;
  for (const auto& [record, fields] : DumpedRecordFields()) dumped.insert(record);
  std::set<std::string> defined;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / "engine")) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    for (const std::string& record : RecordsDefinedIn(text.str())) {
      defined.insert(record);
      EXPECT_TRUE(dumped.count(record) != 0 || RecordsLeftOut().count(record) != 0)
          << record << " (" << std::filesystem::relative(path, root).string()
          << ") is neither dumped nor left out with its reason";
    }
  }
  EXPECT_GT(defined.size(), 100u) << "the scan found too few records";
  // Each record dumped or left out is one the engine still defines.
  for (const std::string& record : dumped) {
    if (record.starts_with("ZeRad::")) continue;  // the library's pad records
    EXPECT_EQ(defined.count(record), 1u) << record << " is dumped but defined nowhere in engine/";
  }
  for (const auto& [record, reason] : RecordsLeftOut()) {
    EXPECT_EQ(defined.count(record), 1u) << record << " is left out but defined nowhere in engine/";
    EXPECT_EQ(dumped.count(record), 0u) << record << " is dumped and left out";
  }
}

// The scan sees a record however it is written, and nothing that only looks like one.
TEST(EngineStateDump, RecordScanFindsDefinitionsOnly) {
  const std::string source = R"(
    struct Plain { int a = 0; };
    class Derived final : public Plain, private std::vector<int> { struct Inner { int b; }; };
    enum class Kind { kA };
    struct Declared;
    class Friendly { friend struct EngineStateFields; };
    template <class T> struct Trait : std::false_type {};
    template <class T> struct Trait<std::vector<T>> : std::true_type {};
    // struct InAComment {};
    const char* text = "struct InAString {}";
    struct Outer::Qualified { int c; };
    void f() { struct Local { int d; }; }
  )";
  EXPECT_EQ(RecordsDefinedIn(source), (std::vector<std::string>{"Plain", "Derived", "Derived::Inner", "Friendly",
                                                                "Trait", "Outer::Qualified", "Local"}));
}

}  // namespace engine_state_dump_test
