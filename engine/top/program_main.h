// The program's spine: the program main with its fixed start-up sequence, the loading screen,
// the start-up window title, the command line and the single exit path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/user32.h"

// Splits the command line at white space into at most 50 words; longer words are kept whole.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Reads the first 40 words (up to an empty one): "Test_Of_Main" sets TestPlayFlag, "-f WORD"
// sets DataFolderPrefix to WORD + "/" ("-f" as the last word gives "/").
void ApplyCommandLine(const std::vector<std::string>& words);

// Bits per pixel of the desktop: planes times bits per pixel of the screen device context.
int ReadDesktopColourDepth();
// A 24-bit desktop cannot host the game in a window: switches WindowModeFlag to full screen and
// says so in a message box. Returns 1 when it did.
int FitWindowModeToColourDepth(int colourDepth);
// Aims the library at the chosen display: Display_Number n >= 1 is the n-th one; 0 is the one
// under the mouse cursor, whose rectangle StartupMonitorRect then keeps.
void ChooseStartupMonitor();

// The library settings that follow the game data read from "Game.dat": no "_a" alpha files for
// graphs, the old volume curve for data version 210 or older, running while inactive, MIDI
// assumed available.
void ApplyGameDataLibrarySettings();
// The screen mode of the game data: tile size, window scale, screen size and colour bits, the
// screen's scaling filter, the frame step; then the screen state's start values.
void ApplyGameScreenMode(int colourDepth);
// The MIDI player of a game that uses MIDI: loaded and its device opened; when it cannot be
// loaded, a message box says what is missing and the game goes on without MIDI.
void StartMidiPlayer();

// The window-message hook: keeps WindowMaximized in step with the window's maximise and restore
// commands, whoever gave them (the window's frame, a title-bar double-click, F4, system value
// 138). Always 0 and never marks the message handled: the library goes on with its own handling.
LRESULT HandleWindowSystemCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Hands HandleWindowSystemCommand to the library as its window-message hook.
void InstallWindowMessageHook();
// The renderer: in the software mode hardware rendering and Direct3D 11 are switched off and
// palette images become full-colour graphs. (Otherwise the start arms the crash guard in
// "Game.ini" just before the library starts, unless it is a second start that will be refused.)
void ApplyRendererChoice();
// Where SIGINT or SIGTERM came (the user or the system asked the program to end), the start, or a
// title start during play, goes no further: dirty saves are written and the program ends through
// its exit, which writes "Game.ini" (Start=0), as a close of the game does. Called between the
// steps of the start once the library has started.
void EndStartOnSignal();
// After the loading screen's first steps: the window-message hook, no colour key for graphs made
// from then on, the start-up title's next step.
void FinishStartupWindow();

// The memory the start-up may fill with preloaded archives: 60 % of the available memory, at
// most 3000 MiB.
constexpr int64_t kPreloadBudgetCap = 3145728000LL;
// Archives of this size or more are never preloaded.
constexpr int64_t kPreloadSizeLimit = 134217728;
int64_t ArchivePreloadBudget();
// Preloads the game's archives into PreloadedArchiveList within the budget: the single archive
// beside the program, or else every archive inside the data folder.
void PreloadArchives(int64_t budget);

// -1 after a start-up failure reported in a message box, 0 after the main loop ended.
int RunGameMain(const std::string& commandLine);
// The only exit of the program: frees everything, writes "Game.ini", ends the library and the
// process with ProgramExitCode (0 unless an error stopped the game).
[[noreturn]] void ShutdownAndExit();

// The loading screen: -1000 load its images, -999 free them, -100..-1 fade in, 0..100 gauge,
// 101..199 fade out. Returns the flip result, or step + 100 when nothing was drawn.
int DrawBootScreen(int step);
// The window title during start-up (-1 before the library starts, 0..4 after).
void UpdateWindowTitle(int step);
// The title text UpdateWindowTitle sets for a step (no pumping, no library calls).
std::string ComposeWindowTitle(int step);
