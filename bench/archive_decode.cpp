// Decoding a 20 MB archive of game-like data (bitmaps, already-compressed images, text, map
// and database binaries) through the library's archive layer, against inflating the same files
// with zlib in the same run. Reports MB/s of decoded bytes for both and their ratio
// (archive / zlib); the archive is expected to reach at least half of zlib's speed.
//
// Both sides do what a loader does with each file: take a buffer of the file's size from the
// library allocator and fill it, the archive through the file layer (the archive preloaded, as
// the engine does at start-up), zlib by inflating the file's deflate stream from memory.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/files/archive_filesystem.h"
#include "library/files/stream_funcs.h"
#include "tools/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Bitmap(std::mt19937& random, size_t size) {
  Bytes data(size);
  const size_t width = 640 * 4;
  for (size_t i = 0; i < size; ++i) {
    const size_t x = i % width, y = i / width;
    data[i] = static_cast<uint8_t>((x / 4 + y) / 3 + (x % 4) * 40 + random() % 6);
  }
  return data;
}

Bytes Compressed(std::mt19937& random, size_t size) {
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

Bytes Text(std::mt19937& random, size_t size) {
  static const char* const kWords[] = {"勇者", "は", "村", "へ", "向かった。", "\\C[2]", "HP", "+",
                                       "100", "アイテム", ",", "\r\n", "The hero ", "found ", "a sword. "};
  std::string text;
  while (text.size() < size) text += kWords[random() % (sizeof kWords / sizeof *kWords)];
  return Bytes(text.begin(), text.begin() + static_cast<long>(size));
}

Bytes Binary(std::mt19937& random, size_t size) {
  Bytes data(size);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t value = random() % 8 < 5 ? 0 : random() % 8 < 6 ? random() % 64 : random() % 5000;
    std::memcpy(data.data() + i, &value, 4);
  }
  return data;
}

struct Fixture {
  Fixture() {
    std::mt19937 random(20);
    plavo::tools::ArchiveSourceEntry root;
    root.directory = true;
    size_t total = 0;
    int number = 0;
    while (total < (20u << 20)) {
      const int kind = number % 4;
      const size_t size = 20000 + random() % 300000;
      Bytes data = kind == 0 ? Bitmap(random, size)
                   : kind == 1 ? Compressed(random, size / 3)
                   : kind == 2 ? Text(random, size)
                               : Binary(random, size);
      total += data.size();
      plavo::tools::ArchiveSourceEntry file;
      static const char* const kExtensions[] = {".bmp", ".png", ".txt", ".map"};
      file.name = "file" + std::to_string(number++) + kExtensions[kind];
      paths.push_back(file.name);
      files.push_back(data);
      file.data = std::move(data);
      root.children.push_back(std::move(file));
    }
    totalBytes = total;
    folder = fs::temp_directory_path() / ("plavo_bench_archive_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    plavo::tools::ArchivePackOptions options;  // auto packing, default key, as a game ships
    const Bytes archive = plavo::tools::BuildArchive(root, options);
    // The same archive twice: Data.zelk preloaded into memory, Disk.zelk read from the file.
    for (const char* name : {"Data.zelk", "Disk.zelk"}) {
      std::ofstream(folder / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    archiveBytes = archive.size();
    for (const auto& data : files) {
      uLongf length = compressBound(data.size());
      Bytes packed(length);
      compress2(packed.data(), &length, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
      packed.resize(length);
      zlibBytes += length;
      deflated.push_back(std::move(packed));
    }
    ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
    ZeRad::SetUseArchive(1);
    ZeRad::SetArchiveExtension("zelk");
    ZeRad::PreloadArchiveFile((folder / "Data.zelk").string().c_str(), 0);
  }
  ~Fixture() {
    ZeRad::ReleasePreloadedArchive((folder / "Data.zelk").string().c_str());
    fs::remove_all(folder);
  }

  fs::path folder;
  std::vector<std::string> paths;
  std::vector<Bytes> files;
  std::vector<Bytes> deflated;
  size_t totalBytes = 0, archiveBytes = 0, zlibBytes = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Every file read whole through the current file-system table into a buffer of its own;
// returns the bytes read.
size_t DecodeArchive(const Fixture& fixture, const char* archiveFolder) {
  size_t total = 0;
  for (const auto& name : fixture.paths) {
    const std::u16string path = (fixture.folder / archiveFolder / name).u16string();
    const ZeRad::STREAM_VALUE stream = ZeRad::File_Stream_Open(path.c_str(), 0, 1, 0);
    if (stream == 0) return 0;
    ZeRad::File_Stream_Seek(stream, 0, 2);
    const auto size = static_cast<size_t>(ZeRad::File_Stream_Tell(stream));
    ZeRad::File_Stream_Seek(stream, 0, 0);
    void* buffer = ZERAD_ALLOC(static_cast<uint32_t>(size));
    total += ZeRad::File_Stream_Read(buffer, 1, size, stream);
    benchmark::DoNotOptimize(buffer);
    ZeRad::MemFree(buffer);
    ZeRad::File_Stream_Close(stream);
  }
  return total;
}

size_t InflateAll(const Fixture& fixture) {
  size_t total = 0;
  for (size_t i = 0; i < fixture.deflated.size(); ++i) {
    uLongf length = fixture.files[i].size();
    void* buffer = ZERAD_ALLOC(static_cast<uint32_t>(length));
    const int result = uncompress(static_cast<Bytef*>(buffer), &length, fixture.deflated[i].data(),
                                  fixture.deflated[i].size());
    benchmark::DoNotOptimize(buffer);
    ZeRad::MemFree(buffer);
    if (result != Z_OK) return 0;
    total += length;
  }
  return total;
}

// state.range(0): 1 reads the preloaded archive, 0 the one read from its file.
void BM_ArchiveDecodeVsZlib(benchmark::State& state) {
  const char* archiveFolder = state.range(0) ? "Data" : "Disk";
  const Fixture& fixture = Shared();
  double archiveSeconds = 0, zlibSeconds = 0;
  size_t archiveTotal = 0, zlibTotal = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    archiveTotal += DecodeArchive(fixture, archiveFolder);
    auto middle = std::chrono::steady_clock::now();
    zlibTotal += InflateAll(fixture);
    auto end = std::chrono::steady_clock::now();
    archiveSeconds += std::chrono::duration<double>(middle - start).count();
    zlibSeconds += std::chrono::duration<double>(end - middle).count();
    benchmark::ClobberMemory();
  }
  if (archiveTotal != fixture.totalBytes * state.iterations() || zlibTotal != archiveTotal) {
    state.SkipWithError("a decode did not give back every byte");
    return;
  }
  const double archiveRate = archiveTotal / 1e6 / archiveSeconds;
  const double zlibRate = zlibTotal / 1e6 / zlibSeconds;
  state.counters["archive_MBps"] = archiveRate;
  state.counters["zlib_MBps"] = zlibRate;
  state.counters["ratio"] = archiveRate / zlibRate;
  state.counters["archive_size_MB"] = fixture.archiveBytes / 1e6;
  state.counters["zlib_size_MB"] = fixture.zlibBytes / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(archiveTotal + zlibTotal));
}
BENCHMARK(BM_ArchiveDecodeVsZlib)->ArgName("preloaded")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
