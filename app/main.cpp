// Plavo, the player: runs the game whose data sits beside the executable (or in the folder
// named after "-f"). The command line is handed to the program main as one text; every way out
// goes through ShutdownAndExit.
#include <string>

#include "engine/core/globals.h"
#include "engine/top/engine_hooks.h"
#include "engine/top/program_main.h"

int main(int argc, char** argv) {
  RegisterEngineHooks();
  ProgramArguments.assign(argv, argv + argc);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // A start-up that failed was reported in a message box; the process must not end as if all
  // went well.
  if (RunGameMain(commandLine) != 0) ProgramExitCode = 1;
  ShutdownAndExit();
}
