// The dump of the engine's whole state: every field of every record it lists is there (a field
// added to a record and left out of the dump fails here), each line names one field once, and a
// changed value shows as that field's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The compiler's own listing of a record's fields (its built-in struct dump) calls a printf-like
// function with each piece. The record's own fields are the unindented "type name : " pieces
// (the members of a field's type come indented); compilers from version 15 pass the indent,
// type and name as arguments of "%s%s %s = " instead. A base class's fields are not the
// record's own: version 14 leaves them out.
std::vector<std::string>* g_names = nullptr;

int CollectFieldName(const char* format, ...) {
  const std::string_view piece(format);
  if (piece == "%s%s %s = ") {
    va_list args;
    va_start(args, format);
    const std::string_view indent = va_arg(args, const char*);
    va_arg(args, const char*);
    const char* name = va_arg(args, const char*);
    va_end(args);
    if (indent == "  ") g_names->emplace_back(name);
    return 0;
  }
  if (!piece.empty() && piece.front() != ' ' && piece.size() > 3 && piece.substr(piece.size() - 3) == " : ") {
    const std::string_view declaration = piece.substr(0, piece.size() - 3);
    g_names->emplace_back(declaration.substr(declaration.rfind(' ') + 1));
  }
  return 0;
}

template <class T>
std::vector<std::string> DeclaredFields(const T* record) {
  std::vector<std::string> names;
  g_names = &names;
  __builtin_dump_struct(record, &CollectFieldName);
  g_names = nullptr;
  return names;
}

template <class T, class... Args>
std::function<std::vector<std::string>()> FieldsOf(Args... args) {
  return [args...] {
    const auto record = std::make_unique<T>(args...);
    return DeclaredFields<T>(record.get());
  };
}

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
  auto declared = DeclaredRecords();
  std::set<std::string> dumped;
  for (const auto& [record, fields] : DumpedRecordFields()) {
    dumped.insert(record);
    const auto found = declared.find(record);
    ASSERT_NE(found, declared.end()) << record << " is dumped but not checked here";
    std::vector<std::string> want = found->second();
    ASSERT_FALSE(want.empty()) << "the compiler listed no field of " << record;
    std::vector<std::string> have = fields;
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    std::vector<std::string> missing, unknown;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(unknown));
    EXPECT_TRUE(missing.empty()) << record << ": fields left out of the dump: "
                                 << ::testing::PrintToString(missing);
    EXPECT_TRUE(unknown.empty()) << record << ": dumped names that are no field: "
                                 << ::testing::PrintToString(unknown);
  }
  for (const auto& [record, fields] : declared) EXPECT_EQ(dumped.count(record), 1u) << record;
}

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

}  // namespace engine_state_dump_test
