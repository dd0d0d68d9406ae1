// Plavo, the player: runs the game whose data sits beside it (or in the folder named by "-f").
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::filesystem::path folder = std::filesystem::current_path();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0) {
      folder /= argv[i + 1];
    }
  }
  const std::filesystem::path gameDat = folder / "Data" / "BasicData" / "Game.dat";
  std::error_code error;
  if (!std::filesystem::exists(gameDat, error)) {
    std::fprintf(stderr, "Plavo: no game data in %s (Data/BasicData/Game.dat is missing)\n",
                 folder.string().c_str());
    return 1;
  }
  std::fprintf(stderr, "Plavo: game data found in %s; the engine is not built yet\n",
               folder.string().c_str());
  return 0;
}
