// Game_VariableStore: every variable of the event language (map-event self variables, the
// normal variables and nine spare sets, string variables, common-event self numbers and
// strings), addressed by call IDs, with its block of a save file.
//
// Call IDs, by range (bounds inclusive):
//   below 1,000,000               a literal number
//   1,000,000 .. 1,499,999        self variable of a map event (event = ID mod 100,000 div 10)
//   1,500,000 .. 1,599,999        the old common-self form, refused
//   1,600,000 .. 1,999,999        forms relative to the running event, rewritten by the runner
//   2,000,000 .. 2,999,999        normal (table 0) and spare (1..9) variables
//   3,000,000 .. 3,999,999        string variables
//   8,000,000 .. 8,999,999        a random number 0..ID - 8,000,000
//   9,000,000 .. 9,099,999        system values
//   9,100,000 .. 9,179,999        properties of map events
//   9,180,000 .. 9,189,999        properties of the player (0) and the followers (1..5)
//   9,900,000 .. 9,999,999        system strings
//   15,000,000 .. 15,999,999      common-event self variables (slots 5..9 strings)
//   1,000,000,000 ..              user (1.0e9), changeable (1.1e9), system (1.3e9) database cells
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;
class SaveDataStream;
struct Game_ScreenState;
class Game_MapState;
class Game_Player;

// Whether the call ID names a number rather than a string.
bool IsIntCallId(int32_t callId);

class Game_VariableStore {
 public:
  // Empty lists, addressed at the live screen state, then reset.
  Game_VariableStore();
  // The live store is built before the game's data is loaded: addressed at the live screen
  // state but left empty until the title start resets it.
  struct Unfilled {};
  explicit Game_VariableStore(Unfilled);

  // Sizes every list from the loaded common events and the system database (types 14..23 give
  // the sizes of the ten variable tables).
  void ResetVariableStore();
  // Releases the five lists.
  void DestroyVariableStore();

  // `database` stands in for the live changeable database (a save snapshot's); null means the
  // live one. The second argument of the getters is not used.
  int32_t GetIntByCallId(int32_t callId, int unused = 0, Database* database = nullptr);
  void SetIntByCallId(int32_t callId, int32_t value, Database* database = nullptr);
  std::string GetStringByCallId(int32_t callId, int unused = 0, Database* database = nullptr);
  void SetStringByCallId(int32_t callId, Database* database, std::string text);
  // The cell the pre-compiled commands bind a number operand to, or null when it cannot be bound.
  int32_t* GetIntVariablePtr(int32_t callId, int commonEventId, int unused = 0);
  // Compiles every common event into fast opcodes, binding their cells in this store
  // (fast_opcode_compile.cpp).
  void PrecompileCommonEvents();

  // System values and strings of the addressed screen state.
  int32_t GetSystemValue(int index);
  void SetSystemValue(int index, int32_t value);
  std::string GetSystemString(int index);
  void SetSystemString(int index, const std::string& text);

  // The screen state whose fields the system values read and write.
  Game_ScreenState* screenState = nullptr;
  // The map state and the party whose events, player and followers the character call IDs,
  // the party's graphic strings and "the map's" self variables address; null the live game's
  // (a save's store addresses the save's own).
  Game_MapState* mapState = nullptr;
  Game_Player* player = nullptr;
  // The random state a save keeps beside its store (system value 110 of a save's store); null
  // for the running game's store, whose value is the random source's.
  uint32_t* savedRandomState = nullptr;
  // True for the running game's store: the one that addresses the running game's screen state,
  // map and party. Only it acts on the running game; a save's store changes its own records.
  bool IsLiveStore() const;
  Game_MapState& AddressedMap() const;
  Game_Player& AddressedPlayer() const;
  // The map whose event self variables the next integer access means; -1 the loaded map. Put
  // back to -1 by every integer access and every string write.
  int32_t currentMapNumber = -1;
  // [map][event][slot]
  std::vector<std::vector<std::vector<int32_t>>> eventSelfVariables;
  // Table 0 the normal variables, 1..9 the spare sets.
  std::vector<std::vector<int32_t>> variableTables;
  std::vector<std::string> stringVariables;
  // [common event][slot]: 100 numbers and 5 strings per common event.
  std::vector<std::vector<int32_t>> commonSelfNumbers;
  std::vector<std::vector<std::string>> commonSelfStrings;

 private:
  // A system value's Set into the store's own records only (interpreter/system_values.cpp).
  void StoreSystemValue(int index, int32_t value);
  int32_t TakeCurrentMap();
  int32_t GetCharacterInt(int32_t callId);
  void SetCharacterInt(int32_t callId, int32_t value);
  std::string GetCharacterString(int32_t callId);
  void SetCharacterString(int32_t callId, const std::string& text);
};

// The live store.
extern Game_VariableStore g_VariableStore;

// The store's block of a save file: the random state, then every list. The first form writes
// the random source's state now; a save's rewrite gives the state the save holds.
bool WriteVariableStoreSaveBlock(const Game_VariableStore& store, SaveDataStream& save);
bool WriteVariableStoreSaveBlock(const Game_VariableStore& store, SaveDataStream& save, uint32_t randomState);
// Reads the block into a freshly reset store. `restoreRandom` gives the random source the saved
// state (the live store only); `savedRandom`, when given, receives it. False on a short block
// (the stream's overflow flag set) or a count outside its limits (flag left alone).
bool ReadVariableStoreSaveBlock(Game_VariableStore& store, SaveDataStream& save, bool restoreRandom,
                                uint32_t* savedRandom = nullptr);

// The player's answer to a game that reads the clipboard (system string 57): asked once a run,
// and a refusal holds for the rest of it.
struct ClipboardPermission {
  bool asked = false;
  bool refused = false;
};
const ClipboardPermission& GameClipboardPermission();

// Number of common-event self slots of each kind.
constexpr int kCommonSelfNumberSlots = 100;
constexpr int kCommonSelfStringSlots = 5;
