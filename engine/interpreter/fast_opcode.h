// Fast opcodes: the pre-compilation of common events (jump targets worked out once, number
// cells bound once, command codes replaced by internal opcodes) and the run-time forms that
// the dispatcher runs inline for them.
//
// Opcodes and what they stand for (P the command's precompiledInts, Q its precompiledCells):
//   103000           a run of two or more comments; P = [last of the run, its own plain code]
//   111000 + op      a number branch on one condition, op 0..6; P and Q as for 111 below
//   111 with P       a number branch of up to four conditions: P[1] count, P[2+i] operator i,
//                    P[6+i] the case of condition i, P[10] the else or the branch end;
//                    Q[2i], Q[2i+1] the cells of condition i
//   171000, 176000   break and continue of a loop: P = [loop end] / [loop header, loop end]
//   179000           a counted loop of the literal count 0: P = [its loop end]
//   498000, 498001   the loop end of a plain / counted loop: P = [loop header]
//   401/420 P=[2,e]  a case of a compiled number branch: on to the branch end e
//   401 P=[1,n], 420000 P=[1,n]   another case: n is the next command at its indent
//   213 with P       a jump: P = [1, label, count, then (indent, passes) per loop entered or
//                    (-1, -1) per loop left]
//   210000 + 10a + c a variable operation, assignment a 0..4, calculation c 0..2; P[0] form,
//                    P[1] a, P[2] c; Q = [target, operand 1, operand 2]
//   121 with P       the other simple variable operations in the same form
//   250100 + d       a database write (d 0) or read (d 1) of an integer item: P[1] int slot,
//                    P[2] operator, P[3] d; Q = [database, data number, variable, default]
//
// Where the compiled form departs from the plain commands (all kept on purpose, as stored
// games expect them): the arithmetic wraps in 32 bits without the plain clamps; the angle of
// the variable operation rounds negative angles down; a plain loop's end never counts its
// passes down; a database remainder by 0 stores 1; a database write may address the system
// or the user database; a database read past the entry count gives the item's default
// without growing the type.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/event_command.h"

class Game_CommandRunner;
class Game_VariableStore;

// Codes from here up are fast opcodes (or have no effect).
constexpr int32_t kFirstFastOpcode = 103000;

// Turns every compiled command of the list back into its plain command: plain code, P and Q
// emptied. Commands a list carries from its data file keep what they have, except codes in
// the fast ranges, which go back to their plain codes as well.
void StripCompiledCommands(std::vector<EventCommand>& list);

// Compiles one list (already stripped) of common event `commonEventId`, binding its cells in
// `store`.
void CompileCommandList(std::vector<EventCommand>& list, int commonEventId, const Game_VariableStore& store);

// The dispatcher's handler of every code from kFirstFastOpcode up; codes without a handler
// do nothing.
void RunFastOpcode(Game_CommandRunner& runner, const EventCommand& command);
// The dispatcher's entry: runs the fast opcode at the runner's line (the current command),
// then goes on through the simple fast opcodes that follow it as long as the dispatcher
// itself would, leaving the line at the last command run and that command uncounted.
void RunFastOpcodes(Game_CommandRunner& runner, const std::vector<EventCommand>& list);

// The compiled forms of commands that keep their plain code; false when the command carries
// no compiled form (or one whose cells are gone), so that the plain handler runs.
bool RunCompiledNumberBranch(Game_CommandRunner& runner, const EventCommand& command);
bool RunCompiledVariableOperation(const EventCommand& command);
