// The command runner: a common event that adds 1 to a variable 1,000,000 times (a counted loop
// around one add command), against Lua 5.4 running `for i = 1, N do x = x + 1 end` in the same
// run. "ours_per_lua" is our time over Lua's.
//
// BM_CommonEventLoopAgainstLua runs the plain dispatch: the add is the variable operation
// command (code 121) adding the literal 1, read and written through the runner's accessors and
// the variable store. BM_CompiledLoopAgainstPlainAndLua runs the same loop after the common
// events were compiled into fast opcodes, against the plain run of the same list
// ("plain_per_compiled", the speed-up) and against Lua.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/variable_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPasses = 1000000;
constexpr int32_t kAddCode = 121;
// Add (assignment 1) operand 1 plus operand 2, both literal numbers.
constexpr int32_t kAddLiterals = 0x0100 | 0x4 | 0x8;
// The same add as the editor writes it for the compiled leg: numbers below 1,000,000 are
// literals anyway, and the compiler takes only commands without the literal flags.
constexpr int32_t kAdd = 0x0100;
constexpr int32_t kVariable = 2000000;

EventCommand Command(std::vector<int32_t> arguments, int indent) {
  EventCommand c;
  c.arguments = std::move(arguments);
  c.indent = static_cast<int8_t>(indent);
  return c;
}

void SetUpGame(int32_t addOption = kAddLiterals) {
  g_CommonEvents.assign(1, CommonEvent{});
  // Literal numbers stop below 1,000,000, so the pass count comes from variable 1.
  g_CommonEvents[0].commands = {Command({179, kVariable + 1}, 0), Command({kAddCode, kVariable, 1, 0, addOption}, 1),
                                Command({498}, 0), Command({kEndCommandCode}, 0)};
  g_VariableStore = Game_VariableStore();
  g_VariableStore.variableTables.assign(10, {});
  g_VariableStore.variableTables[0].assign(100, 0);
  g_VariableStore.variableTables[0][1] = kPasses;
  g_GameRuntime.sceneNumber = 1;
}

double RunOurs() {
  g_VariableStore.variableTables[0][0] = 0;
  Game_CommandRunner runner;
  runner.SetupCommandRunner(false);
  const auto start = Clock::now();
  runner.StartCommandRunner(CommandListSource::CommonEvent, -1, 0);
  g_GameRuntime.commandCounter = 0;
  runner.RunCommandRunner();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (g_VariableStore.variableTables[0][0] != kPasses || runner.IsCommandRunnerActive()) {
    std::fprintf(stderr, "ours: %d active %d\n", g_VariableStore.variableTables[0][0], runner.IsCommandRunnerActive());
    std::abort();
  }
  return seconds;
}

double RunLua(lua_State* lua) {
  const auto start = Clock::now();
  lua_getglobal(lua, "run");
  lua_pushinteger(lua, kPasses);
  if (lua_pcall(lua, 1, 1, 0) != LUA_OK || lua_tointeger(lua, -1) != kPasses) std::abort();
  lua_pop(lua, 1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CommonEventLoopAgainstLua(benchmark::State& state) {
  SetUpGame();
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, "function run(N) x = 0 for i = 1, N do x = x + 1 end return x end") != LUA_OK) std::abort();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += RunOurs();
    theirs += RunLua(lua);
  }
  lua_close(lua);
  state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
  state.counters["lua_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
  state.counters["ours_per_lua"] = ours / theirs;
}
BENCHMARK(BM_CommonEventLoopAgainstLua)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CompiledLoopAgainstPlainAndLua(benchmark::State& state) {
  SetUpGame(kAdd);
  const std::vector<EventCommand> plain = g_CommonEvents[0].commands;
  g_VariableStore.PrecompileCommonEvents();
  const std::vector<EventCommand> compiled = g_CommonEvents[0].commands;
  if (compiled[1].Code() == kAddCode || compiled[2].Code() == 498) std::abort();  // not compiled
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, "function run(N) x = 0 for i = 1, N do x = x + 1 end return x end") != LUA_OK) std::abort();
  double ours = 0, uncompiled = 0, theirs = 0;
  for (auto _ : state) {
    g_CommonEvents[0].commands = compiled;
    ours += RunOurs();
    g_CommonEvents[0].commands = plain;
    uncompiled += RunOurs();
    theirs += RunLua(lua);
  }
  lua_close(lua);
  const auto n = static_cast<double>(state.iterations());
  state.counters["compiled_ms"] = ours * 1000 / n;
  state.counters["plain_ms"] = uncompiled * 1000 / n;
  state.counters["lua_ms"] = theirs * 1000 / n;
  state.counters["plain_per_compiled"] = uncompiled / ours;
  state.counters["compiled_per_lua"] = ours / theirs;
}
BENCHMARK(BM_CompiledLoopAgainstPlainAndLua)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
