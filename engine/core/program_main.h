// The program's spine: the program main with its fixed start-up sequence, the loading screen,
// the start-up window title, the command line and the single exit path.
#pragma once

#include <string>
#include <vector>

// Splits the command line at white space into at most 50 words; longer words are kept whole.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Reads the first 40 words (up to an empty one): "Test_Of_Main" sets TestPlayFlag, "-f WORD"
// sets DataFolderPrefix to WORD + "/" ("-f" as the last word gives "/").
void ApplyCommandLine(const std::vector<std::string>& words);

// -1 after a start-up failure reported in a message box, 0 after the main loop ended.
int RunGameMain(const std::string& commandLine);
// The only exit of the program: frees everything, writes "Game.ini", ends the library and the
// process with code 0.
[[noreturn]] void ShutdownAndExit();

// The loading screen: -1000 load its images, -999 free them, -100..-1 fade in, 0..100 gauge,
// 101..199 fade out. Returns the flip result, or step + 100 when nothing was drawn.
int DrawBootScreen(int step);
// The window title during start-up (-1 before the library starts, 0..4 after).
void UpdateWindowTitle(int step);
// The title text UpdateWindowTitle sets for a step (no pumping, no library calls).
std::string ComposeWindowTitle(int step);
