// `plavo-tool data dump GAMEFOLDER`: loads a game through the engine's readers and prints
// what they read as JSON (settings, databases, common events, tilesets, maps).
#include "tools/data_dump.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/catalog/interface_language.h"
#include "engine/core/common_event.h"
#include "engine/core/data_source.h"
#include "engine/core/database_access.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/tileset.h"
#include "library/core/log.h"
#include "library/files/archive_filesystem.h"
#include "tools/archive_read.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

// A small JSON writer: values are appended in order, commas placed automatically.
class Json {
 public:
  // Holds the text built so far; DumpLoadedGameJson takes it from here once the outermost bracket
  // is closed.
  std::string out;

  // Separate runs before first_ is set, so a nested container gets the comma its parent needs
  // while its own first element gets none. Begin('[').Int(1).Int(2).End(']') gives [1,2]. Nothing
  // checks that the brackets match; the caller must pair them.
  Json& Begin(char bracket) { Separate(); out += bracket; first_ = true; return *this; }
  // The closed container is itself an element of its parent, so whatever follows needs a comma.
  // That is why one flag is enough and no stack of nesting levels is kept.
  Json& End(char bracket) { out += bracket; first_ = false; return *this; }
  // Setting first_ after the colon keeps a comma from landing between key and value. The value's
  // own Separate clears it again, so the next key is preceded by a comma.
  Json& Key(std::string_view key) { Separate(); Quote(key); out += ':'; first_ = true; return *this; }
  Json& Int(int64_t v) { Separate(); out += std::to_string(v); return *this; }
  Json& Str(std::string_view s) { Separate(); Quote(s); return *this; }
  // Elements are widened to int64_t, so lists of bytes print as numbers and not as characters. An
  // empty list gives [].
  template <typename T>
  Json& Ints(const std::vector<T>& list) {
    Begin('[');
    for (const T v : list) Int(static_cast<int64_t>(v));
    return End(']');
  }
  Json& Strs(const std::vector<std::string>& list) {
    Begin('[');
    for (const std::string& s : list) Str(s);
    return End(']');
  }

 private:
  void Separate() {
    if (!first_) out += ',';
    first_ = false;
  }
  // Escapes only what JSON requires: quote, backslash and control characters. Other bytes are
  // copied as they are, so the output keeps the encoding of the string passed in.
  void Quote(std::string_view s) {
    out += '"';
    for (const char c : s) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the b <
      // 0x20 test and break multi-byte UTF-8 characters.
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (b < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
        out += escaped;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  // True while the next key or value must not be preceded by a comma: at the very start, after an
  // opening bracket and after a key.
  bool first_ = true;
};

// Writes exactly one object, so the caller must have just written a key or be inside an array.
void DumpRoute(Json& j, const MoveRoute& route) {
  j.Begin('{');
  j.Key("move_type").Int(route.moveType).Key("animation_speed").Int(route.animationSpeed);
  j.Key("move_speed").Int(route.moveSpeed).Key("move_frequency").Int(route.moveFrequency);
  j.Key("options").Int(route.options).Key("route_flags").Int(route.routeFlags);
  j.Key("commands").Begin('[');
  for (const MoveCommand& c : route.commands) {
    j.Begin('{').Key("code").Int(c.code).Key("ints").Ints(c.arguments).Key("text").Str(c.text).End('}');
  }
  j.End(']').End('}');
}

void DumpCommands(Json& j, const std::vector<EventCommand>& commands) {
  j.Begin('[');
  for (const EventCommand& c : commands) {
    j.Begin('{').Key("code").Int(c.Code()).Key("indent").Int(c.indent);
    // The first argument is left out of "ints": arguments {a, b, c} give [b,c]. The empty test
    // keeps begin() + 1 from stepping past the end of an empty list.
    j.Key("ints").Ints(std::vector<int32_t>(c.arguments.begin() + (c.arguments.empty() ? 0 : 1), c.arguments.end()));
    j.Key("strings").Strs(c.strings);
    // The container serves as an optional value: only its first route is written, and a command
    // without one has no "route" key at all.
    if (!c.moveRoute.empty()) {
      j.Key("route");
      DumpRoute(j, c.moveRoute[0]);
    }
    j.End('}');
  }
  j.End(']');
}

void DumpDatabase(Json& j, const Database& db) {
  j.Begin('{').Key("types").Begin('[');
  for (int t = 0; t < GetDatabaseTypeCount(db); ++t) {
    j.Begin('{').Key("name").Str(GetDatabaseTypeName(db, t));
    j.Key("name_mode").Int(db.typeValues[static_cast<size_t>(t)].nameMode);
    j.Key("items").Begin('[');
    for (int i = 0; i < GetDatabaseItemCount(db, t); ++i) {
      j.Begin('[').Str(GetDatabaseItemName(db, t, i)).Int(GetDatabaseItemKind(db, t, i)).End(']');
    }
    j.End(']');
    // There may be fewer definitions than types. A type without one lacks the keys from "note" to
    // "defaults", which differs from having them empty.
    if (static_cast<size_t>(t) < db.typeDefinitions.size()) {
      const DatabaseType& def = db.typeDefinitions[static_cast<size_t>(t)];
      j.Key("note").Str(def.note).Key("item_settings").Ints(def.itemSettingBytes);
      j.Key("item_texts").Strs(def.itemTexts).Key("item_text_lists").Begin('[');
      for (const std::vector<std::string>& list : def.itemTextLists) j.Strs(list);
      j.End(']').Key("item_number_lists").Begin('[');
      for (const std::vector<int32_t>& list : def.itemNumberLists) j.Ints(list);
      j.End(']').Key("defaults").Ints(def.defaults);
    }
    j.Key("entries").Begin('[');
    for (int e = 0; e < GetDatabaseEntryCount(db, t); ++e) {
      j.Begin('{').Key("name").Str(GetDatabaseEntryName(db, t, e)).Key("values").Begin('[');
      // Values follow the order of "items" above, so values[i] belongs to items[i]. Kind 1 is
      // written as a number and kind 2 as a string; any other kind puts an empty string in its
      // place, so later values keep their positions.
      for (int i = 0; i < GetDatabaseItemCount(db, t); ++i) {
        const int kind = GetDatabaseItemKind(db, t, i);
        if (kind == 1) j.Int(GetDatabaseInt(db, t, e, i));
        else if (kind == 2) j.Str(GetDatabaseString(db, t, e, i));
        else j.Str("");
      }
      j.End(']').End('}');
    }
    j.End(']').End('}');
  }
  j.End(']').End('}');
}

struct LoadedMap {
  std::string file;
  MapData data;
};
// Filled by LoadGameFolder and read by DumpLoadedGameJson. Unlike the other data dumped, the maps
// are kept here, each with the file name it was read from.
std::vector<LoadedMap> g_LoadedMaps;

// The map files the system database's type 0 names (item 0 of each entry), in entry order.
std::vector<std::string> MapFileNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  const Database& db = g_SystemDatabase;
  // Without a type 0 whose item 0 is a string, no map can be named; the dump then succeeds with an
  // empty "maps" array.
  if (GetDatabaseTypeCount(db) < 1 || GetDatabaseItemKind(db, 0, 0) != 2) return names;
  for (int e = 0; e < GetDatabaseEntryCount(db, 0); ++e) {
    const std::string name = GetDatabaseString(db, 0, e, 0);
    // The set only filters repeats while the vector keeps the order: entries "a", "b", "", "a"
    // give "a", "b".
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// Returns 2 for wrong usage, 1 when loading fails and 0 on success. The JSON is written only after
// the whole game has loaded, so a failed load leaves no partial document on stdout.
int RunDump(const std::vector<std::string_view>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: plavo-tool data dump GAMEFOLDER\n");
    return 2;
  }
  std::string error;
  if (!LoadGameFolder(std::string(args[0]), &error)) {
    std::fprintf(stderr, "data dump: %s\n", error.c_str());
    return 1;
  }
  const std::string json = DumpLoadedGameJson();
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

// The order of steps matters: paths and archive key come before the first read, and the databases
// before the maps, whose names they hold. The first failure ends the load and leaves in the
// globals what was read until then. error must not be null, since it is written without a test.
bool LoadGameFolder(const std::string& gameFolder, std::string* error) {
  // A developer tool writes no library log into the folder it runs in.
  ZeRad::Log_SetOutputEnabled(0);
  // The data folder may also come as an archive beside it ("Data" + the archive extension).
  ZeRad::SetArchiveExtension(ArchiveExtension.c_str() + (ArchiveExtension.starts_with(".") ? 1 : 0));
  GameFolder = gameFolder;
  // "game" becomes "game/" and then "game/Data/". An empty folder stays empty, so the paths remain
  // relative to the working directory and do not start at the root.
  if (!GameFolder.empty() && GameFolder.back() != '/') GameFolder += '/';
  DataFolderPrefix = GameFolder + "Data/";
  DataFolderPath = DataFolderPrefix;
  // An archive of a built-in kind is read with that kind's key, as the player reads it, or with
  // the default key string when it was packed with no key set.
  std::optional<std::string> key;
  ZeRad::ARCHIVE_STATE archive;
  // The archive is opened only to learn its key and is closed at once. Failing to open it is no
  // error here; loading goes on with key unset.
  if (OpenArchiveToRead(&archive, GameFolder + "Data" + ArchiveExtension, std::nullopt, &key))
    ZeRad::Archive_Close(&archive);
  ZeRad::SetArchiveKeyString(key ? key->c_str() : nullptr);
  g_GameSettings = GameSettings{};
  if (!LoadGameSettings(g_GameSettings, DataFolderPrefix + "BasicData/Game.dat", false)) {
    *error = "cannot read " + DataFolderPrefix + "BasicData/Game.dat";
    return false;
  }
  // No result is checked here. MapFileNames below reads g_SystemDatabase, so this must stay ahead
  // of the map loop.
  LoadDatabases(false);
  BuildDatabaseNameIndexes();
  if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) {
    *error = "cannot read the common events";
    return false;
  }
  if (!LoadTilesetFile(g_Tilesets)) {
    *error = "cannot read the tilesets";
    return false;
  }
  // Clearing first keeps a second load from adding its maps to those of the game before.
  g_LoadedMaps.clear();
  for (const std::string& name : MapFileNames()) {
    LoadedMap map{name, MapData{}};
    if (!LoadMapFile(map.data, name)) {
      *error = "cannot read the map " + name;
      return false;
    }
    g_LoadedMaps.push_back(std::move(map));
  }
  return true;
}

// Works only from globals, so LoadGameFolder must have succeeded first. Each Key call must be
// followed by exactly one value, often written by DumpDatabase, DumpRoute or DumpCommands; a new
// field that breaks this pairing makes the JSON invalid.
std::string DumpLoadedGameJson() {
  Json j;
  j.Begin('{');
  const GameSettings& s = g_GameSettings;
  j.Key("game").Begin('{');
  j.Key("settings_bytes").Ints(s.settingBytes).Key("strings").Strs(s.strings).Key("ints").Ints(s.values);
  j.Key("version").Int(s.DataVersion()).Key("code_page").Int(DataCodePageIndex);
  j.Key("interface_language").Int(InterfaceLanguage.load());
  j.Key("utf8").Int(s.utf8Flag).End('}');

  j.Key("databases").Begin('{');
  j.Key("user");
  DumpDatabase(j, g_UserDatabase);
  j.Key("changeable");
  DumpDatabase(j, g_ChangeableDatabase);
  j.Key("system");
  DumpDatabase(j, g_SystemDatabase);
  j.End('}');

  j.Key("common_events").Begin('[');
  for (const CommonEvent& e : g_CommonEvents) {
    j.Begin('{').Key("id").Int(e.id).Key("name").Str(e.name);
    j.Key("start_condition").Begin('{').Key("condition").Int(e.condition);
    j.Key("variable").Int(e.conditionVariable).Key("value").Int(e.conditionValue).End('}');
    // Ints accepts only a std::vector, so the bytes are copied into one; the page conditions below
    // are handled the same way.
    j.Key("options").Ints(std::vector<int>(e.optionBytes.begin(), e.optionBytes.end()));
    j.Key("bytes").Ints(e.byteList).Key("memo").Str(e.memo).Key("name_list").Strs(e.nameList);
    j.Key("kinds").Ints(e.kindBytes).Key("text_lists").Begin('[');
    for (const std::vector<std::string>& list : e.textLists) j.Strs(list);
    j.End(']').Key("value_lists").Begin('[');
    for (const std::vector<int32_t>& list : e.valueLists) j.Ints(list);
    j.End(']').Key("values").Ints(e.values).Key("texts").Strs(e.texts);
    j.Key("section3_value").Int(e.section3Value).Key("section4_text").Str(e.section4Text);
    j.Key("return_slot").Int(e.returnSlot).Key("section5_text").Str(e.section5Text).Key("commands");
    DumpCommands(j, e.commands);
    j.End('}');
  }
  j.End(']');

  j.Key("tile_format").Int(g_TileFormat).Key("tilesets").Begin('[');
  for (const Tileset& t : g_Tilesets) {
    j.Begin('{').Key("name").Str(t.name).Key("images").Strs(t.imageFiles);
    j.Key("tags").Ints(t.tileTags).Key("flags").Ints(t.tileFlags).End('}');
  }
  j.End(']');

  j.Key("maps").Begin('[');
  for (const LoadedMap& m : g_LoadedMaps) {
    const MapData& d = m.data;
    j.Begin('{').Key("file").Str(m.file).Key("header_text").Str(d.headerText).Key("tileset").Int(d.tilesetNumber);
    j.Key("width").Int(d.width).Key("height").Int(d.height).Key("event_count").Int(d.eventCount);
    j.Key("layers").Begin('[');
    for (const auto& layer : d.layers) {
      // A layer is summed up instead of listed. With E as the empty value, cells 5, 5, E give
      // cells 3, used 2 and sum 10 + E, as empty cells count in the sum too. The same cells in
      // another order give the same numbers. 64 bits keep the sum of 32-bit cells from
      // overflowing.
      int64_t used = 0, sum = 0;
      for (const int32_t cell : layer) {
        if (cell != kEmptyTileValue) ++used;
        sum += cell;
      }
      j.Begin('{').Key("cells").Int(static_cast<int64_t>(layer.size())).Key("used").Int(used);
      j.Key("sum").Int(sum).End('}');
    }
    j.End(']').Key("events").Begin('[');
    for (const MapEvent& e : d.events) {
      j.Begin('{').Key("id").Int(e.id).Key("name").Str(e.name).Key("x").Int(e.x).Key("y").Int(e.y);
      j.Key("page_count").Int(e.pageCount).Key("options").Ints(e.options).Key("pages").Begin('[');
      for (const EventPage& p : e.pages) {
        j.Begin('{').Key("graphic").Str(p.graphic).Key("tile").Int(p.tile);
        j.Key("direction").Int(p.direction).Key("pattern").Int(p.pattern).Key("opacity").Int(p.opacity);
        j.Key("blend_mode").Int(p.blendMode);
        j.Key("conditions").Begin('{').Key("trigger").Int(p.conditions.trigger);
        j.Key("flags").Ints(std::vector<int>(p.conditions.flags.begin(), p.conditions.flags.end()));
        j.Key("left").Ints(std::vector<int32_t>(p.conditions.left.begin(), p.conditions.left.end()));
        j.Key("right").Ints(std::vector<int32_t>(p.conditions.right.begin(), p.conditions.right.end()));
        j.End('}').Key("route");
        DumpRoute(j, p.route);
        // This is the stored count, not the length of the array after it, so a difference between
        // the two shows in the output; "event_count" and "page_count" work alike.
        j.Key("command_count").Int(p.commandCount).Key("commands");
        DumpCommands(j, p.commands);
        j.Key("options").Ints(p.options).End('}');
      }
      j.End(']').End('}');
    }
    j.End(']').End('}');
  }
  j.End(']');
  j.End('}');
  return j.out;
}

// RunDump receives only what follows the two command words, which is why it expects a single
// argument.
PLAVO_TOOL_COMMAND("data", "dump", "GAMEFOLDER  (prints the game's data as JSON)", RunDump);

}  // namespace plavo::tools
