// The ASIO output route against a recording stand-in: registry functions over a small tree of
// drivers in the run-time table's slots, a file check that knows which driver files exist, and
// driver classes registered with the audio class factory. Covers the listing (missing files and
// folders skipped, the description or the key's name), the choice of driver and buffer size,
// the buffer switch writing the mixer's channels into the driver's buffers, the failures that
// hand over to the next route, and the shut-down.
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "library/core/winapi_table.h"
#include "platform/audio/asio.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/file_api.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

// A registry key. Children keep the order in which they were added, because enumeration goes by
// index. Each is held by its own pointer, so its address stays the same when the list grows; the
// key handles given out below are those addresses. Names are compared exactly, upper and lower
// case being different.
struct RegNode {
  std::vector<std::pair<std::u16string, std::unique_ptr<RegNode>>> children;
  std::map<std::u16string, std::u16string> values;  // "" is the default value
  RegNode* Child(const std::u16string& name) {
    for (auto& [key, node] : children) {
      if (key == name) return node.get();
    }
    return nullptr;
  }
  // A name that is already present is not looked for: a second child of the same name would be
  // listed by enumeration but never found by Child, which returns the first match.
  RegNode* Add(const std::u16string& name) {
    children.emplace_back(name, std::make_unique<RegNode>());
    return children.back().second.get();
  }
};

// Declaring the type is enough for the list of drivers in Machine, since a Machine is made and
// destroyed only after FakeDriver is complete.
struct FakeDriver;
struct Machine {
  RegNode localMachine;
  RegNode classesRoot;
  std::map<std::u16string, DWORD> files;  // path -> attributes
  std::map<std::u16string, GUID> classIds;
  // Drivers stay here after their last release, so a test can still read their counters once the
  // output has shut down.
  std::vector<std::unique_ptr<FakeDriver>> created;
  // What the next driver made does.
  bool initFails = false;
  bool createBuffersFails = false;
  bool startFails = false;
  std::int32_t sampleType = 19;  // 32-bit float, little-endian
};
Machine* g_machine = nullptr;

// A handle is either one of the two predefined roots or the address of a node that FakeRegOpenKey
// gave out.
RegNode* NodeOf(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return &g_machine->localMachine;
  if (key == HKEY_CLASSES_ROOT) return &g_machine->classesRoot;
  return reinterpret_cast<RegNode*>(key);
}

// Follows a path one part at a time: "software\asio" goes to the child "software", then to "asio".
// An empty path gives the starting node, and a missing part ends the walk with null.
RegNode* Walk(RegNode* node, const char16_t* path) {
  std::u16string rest = path;
  while (node != nullptr && !rest.empty()) {
    const size_t cut = rest.find(u'\\');
    node = node->Child(rest.substr(0, cut));
    rest = cut == std::u16string::npos ? u"" : rest.substr(cut + 1);
  }
  return node;
}

LONG FakeRegOpenKey(HKEY key, const WCHAR* path, PHKEY out) {
  RegNode* node = Walk(NodeOf(key), reinterpret_cast<const char16_t*>(path));
  if (node == nullptr) return 2;
  *out = reinterpret_cast<HKEY>(node);
  return 0;
}
LONG FakeRegOpenKeyEx(HKEY key, const WCHAR* path, DWORD, REGSAM, PHKEY out) { return FakeRegOpenKey(key, path, out); }
LONG FakeRegEnumKey(HKEY key, DWORD index, WCHAR* name, DWORD count) {
  RegNode* node = NodeOf(key);
  if (index >= node->children.size()) return 259;  // no more items
  const std::u16string& text = node->children[index].first;
  // The count is in characters and includes the terminator, so "Alpha" needs room for 6.
  // FakeRegQueryValueEx below measures its buffer in bytes instead.
  if (text.size() + 1 > count) return 234;
  std::memcpy(name, text.c_str(), (text.size() + 1) * 2);
  return 0;
}
LONG FakeRegQueryValueEx(HKEY key, const WCHAR* name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
  RegNode* node = NodeOf(key);
  // A null name asks for the default value, stored under the empty string. That is how the file
  // path below a class's InprocServer32 key is found.
  const auto it = node->values.find(name != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(name)) : u"");
  if (it == node->values.end()) return 2;
  const DWORD need = static_cast<DWORD>((it->second.size() + 1) * 2);
  // On input the size is the buffer's capacity in bytes, and on success it becomes the bytes
  // written, terminator included. A buffer that is too small leaves both the data and the size
  // untouched.
  if (need > *bytes) return 234;
  std::memcpy(data, it->second.c_str(), need);
  *bytes = need;
  if (type != nullptr) *type = REG_SZ;
  return 0;
}
DWORD FakeCharLower(WCHAR* text, DWORD length) {
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<WCHAR>(text[i] + 32);
  }
  return length;
}
// The path must match an entry exactly. All fields but the attributes are zero, and the returned
// handle is just a value other than INVALID_HANDLE_VALUE, which FakeFindClose accepts without
// looking.
HANDLE FakeFindFirst(LPCWSTR path, LPWIN32_FIND_DATAW data) {
  const auto it = g_machine->files.find(reinterpret_cast<const char16_t*>(path));
  if (it == g_machine->files.end()) return INVALID_HANDLE_VALUE;
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = it->second;
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x77));
}
BOOL FakeFindClose(HANDLE) { return 1; }
HRESULT FakeClsidFromString(const char16_t* text, GUID* out) {
  for (const auto& [name, id] : g_machine->classIds) {
    // Only the stored id is lowered, on a copy; the text passed in is compared as it comes. An id
    // in upper case therefore finds nothing, so the caller must have lowered it first.
    std::u16string lower = name;
    FakeCharLower(reinterpret_cast<WCHAR*>(lower.data()), static_cast<DWORD>(lower.size()));
    if (lower == text) {
      *out = id;
      return S_OK;
    }
  }
  return E_FAIL;
}

// A driver that records what the output route does with it. It starts with the one reference that
// its creator hands out, and Release only counts down without deleting, because Machine owns the
// object. A count of 0 after shut-down means that every reference was given back.
struct FakeDriver : IASIO {
  int id = 0;
  int refs = 1;
  int starts = 0, stops = 0, disposes = 0, readies = 0;
  double rate = 0.0;
  std::int32_t usedSize = 0;
  const ASIOCallbacks* callbacks = nullptr;
  std::vector<std::vector<std::uint8_t>> memory;
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  ASIOBool init(void*) override { return g_machine->initFails ? 0 : 1; }
  ASIOError start() override {
    // The call is counted before the failure is decided, so a start that fails is counted too.
    ++starts;
    return g_machine->startFails ? -1 : ASE_OK;
  }
  ASIOError stop() override {
    ++stops;
    return ASE_OK;
  }
  ASIOError getBufferSize(std::int32_t* mn, std::int32_t* mx, std::int32_t* pref, std::int32_t* gran) override {
    *mn = 64;
    *mx = 2048;
    *pref = 512;
    *gran = 32;
    return ASE_OK;
  }
  ASIOError getSampleRate(ASIOSampleRate* r) override {
    *r = rate;
    return ASE_OK;
  }
  ASIOError setSampleRate(ASIOSampleRate r) override {
    rate = r + 0.5;  // the device settles near what was asked
    return ASE_OK;
  }
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    // The route is expected to ask about output channel 0 only, and the sample type it gets there
    // is the one a test can change.
    EXPECT_EQ(info->channel, 0);
    EXPECT_EQ(info->isInput, 0);
    info->type = g_machine->sampleType;
    return ASE_OK;
  }
  ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t size, const ASIOCallbacks* cb) override {
    if (g_machine->createBuffersFails) return -1;
    EXPECT_EQ(channels, 2);
    usedSize = size;
    callbacks = cb;
    for (int c = 0; c < channels; ++c) {
      EXPECT_EQ(infos[c].channelNum, c);
      for (int half = 0; half < 2; ++half) {
        // The blocks are stored as channel 0 first half, channel 0 second half, then the same for
        // channel 1, so a block's index is channel * 2 + half. Growing the outer list moves the
        // inner vectors without moving their bytes, so the pointers handed out stay valid. The
        // fill value 0xEE marks bytes that nobody has written.
        memory.emplace_back(static_cast<size_t>(size) * 8, 0xEE);
        infos[c].buffers[half] = memory.back().data();
      }
    }
    return ASE_OK;
  }
  ASIOError disposeBuffers() override {
    ++disposes;
    return ASE_OK;
  }
  ASIOError outputReady() override {
    ++readies;
    return ASE_OK;
  }
};

// A class is registered as a bare function, which cannot carry data, so the driver's number is a
// template argument and each number gets its own function. The caller receives a raw pointer with
// one reference, while ownership goes to Machine.
template <int Id>
HRESULT MakeDriver(REFIID, void** out) {
  auto d = std::make_unique<FakeDriver>();
  d->id = Id;
  *out = static_cast<IASIO*>(d.get());
  g_machine->created.push_back(std::move(d));
  return S_OK;
}

GUID Guid(int n) { return {0x11110000u + static_cast<unsigned>(n), 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, static_cast<BYTE>(n)}}; }

class AsioTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    g_machine = &machine_;
    WinApi_EnsureLoaded();  // before the slots are replaced, so the load does not overwrite them
    // The six slots are restored by position in TearDown, so the order here and there must stay
    // the same.
    saved_ = {WinApiTable.CharLowerBuffW, WinApiTable.RegOpenKeyW, WinApiTable.RegEnumKeyW, WinApiTable.RegOpenKeyExW,
              WinApiTable.RegQueryValueExW, WinApiTable.CLSIDFromString};
    savedFind_ = WinApiTable.FindFirstFileW;
    savedClose_ = WinApiTable.FindClose;
    WinApiTable.CharLowerBuffW = reinterpret_cast<FARPROC>(&FakeCharLower);
    WinApiTable.RegOpenKeyW = reinterpret_cast<FARPROC>(&FakeRegOpenKey);
    WinApiTable.RegEnumKeyW = reinterpret_cast<FARPROC>(&FakeRegEnumKey);
    WinApiTable.RegOpenKeyExW = reinterpret_cast<FARPROC>(&FakeRegOpenKeyEx);
    WinApiTable.RegQueryValueExW = reinterpret_cast<FARPROC>(&FakeRegQueryValueEx);
    WinApiTable.CLSIDFromString = reinterpret_cast<FARPROC>(&FakeClsidFromString);
    WinApiTable.FindFirstFileW = &FakeFindFirst;
    WinApiTable.FindClose = &FakeFindClose;
    // Five drivers: one whose file is missing and one whose "file" is a folder are skipped.
    RegNode* asio = machine_.localMachine.Add(u"software")->Add(u"asio");
    RegNode* classes = machine_.classesRoot.Add(u"clsid");
    AddDriver(asio, classes, 1, u"Alpha", u"Alpha Driver", FILE_ATTRIBUTE_NORMAL_FOR_TEST);
    AddDriver(asio, classes, 2, u"Beta", u"", FILE_ATTRIBUTE_NORMAL_FOR_TEST);
    AddDriver(asio, classes, 3, u"Gamma", u"", kMissing);
    AddDriver(asio, classes, 4, u"Delta", u"", FILE_ATTRIBUTE_DIRECTORY);
    AddDriver(asio, classes, 5, u"Epsilon", u"", FILE_ATTRIBUTE_NORMAL_FOR_TEST);
    // Only the drivers that should be listed get a class. Numbers 3 and 4 have none, so choosing
    // one of them by mistake could not create a driver.
    AudioStandIn_RegisterClass(Guid(1), &MakeDriver<1>);
    AudioStandIn_RegisterClass(Guid(2), &MakeDriver<2>);
    AudioStandIn_RegisterClass(Guid(5), &MakeDriver<5>);
    g_soundOutput.asioRequest = 1;
  }
  void TearDown() override {
    Stop();
    WinApiTable.CharLowerBuffW = saved_[0];
    WinApiTable.RegOpenKeyW = saved_[1];
    WinApiTable.RegEnumKeyW = saved_[2];
    WinApiTable.RegOpenKeyExW = saved_[3];
    WinApiTable.RegQueryValueExW = saved_[4];
    WinApiTable.CLSIDFromString = saved_[5];
    WinApiTable.FindFirstFileW = savedFind_;
    WinApiTable.FindClose = savedClose_;
    // Class registrations and the output settings are global and would otherwise reach the next
    // test. Clearing a number that was never registered is done here as a matter of course.
    for (int i = 1; i <= 5; ++i) AudioStandIn_RegisterClass(Guid(i), nullptr);
    g_soundOutput.asioRequest = 0;
    g_soundOutput.asioUserParam = 0;
    g_soundOutput.asioDriver = 0;
    g_soundOutput.asioBufferSize = 0;
    g_machine = nullptr;
  }
  static constexpr DWORD FILE_ATTRIBUTE_NORMAL_FOR_TEST = 0x80;
  static constexpr DWORD kMissing = 0xFFFFFFFFu;
  // Sets up the whole chain for one driver: the key under asio names a class id, the class's
  // InprocServer32 key names a file, and the file has attributes. For the first driver that is
  // {11110001-2222-3333-4444-555555555501} and C:\drivers\Alpha.dll. With kMissing the chain is
  // complete except for the file.
  void AddDriver(RegNode* asio, RegNode* classes, int n, const std::u16string& name, const std::u16string& description,
                 DWORD attributes) {
    char text[64];
    const GUID g = Guid(n);
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
                  g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    const std::u16string id(text, text + std::strlen(text));
    const std::u16string path = u"C:\\drivers\\" + name + u".dll";
    RegNode* key = asio->Add(name);
    key->values[u"clsid"] = id;  // upper case here; the listing compares lower case
    if (!description.empty()) key->values[u"description"] = description;
    classes->Add(id)->Add(u"InprocServer32")->values[u""] = path;
    if (attributes != kMissing) machine_.files[path] = attributes;
    machine_.classIds[id] = g;
  }
  // The newest driver is returned, so in a test that starts the output several times this is the
  // one of the current pass.
  FakeDriver* Created() { return machine_.created.empty() ? nullptr : machine_.created.back().get(); }
  // A 2000-frame stereo ramp at 44100 Hz, loaded as a sound handle.
  static int LoadStereoRamp() {
    WaveLayout w;
    w.channels = 2;
    w.rate = 44100;
    w.data = Samples16(Ramp(2000, 2));
    const std::vector<std::uint8_t> image = BuildWave(w);
    return LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  }
  Machine machine_;
  std::array<FARPROC, 6> saved_{};
  decltype(WinApiTable.FindFirstFileW) savedFind_ = nullptr;
  decltype(WinApiTable.FindClose) savedClose_ = nullptr;
};

TEST_F(AsioTest, TheChosenDriverAndBufferSizeFollowTheRequest) {
  // The driver field holds the number the driver was made with, not its place in the list: Epsilon
  // is third in the list but number 5. Index -1 falls back to the first driver and 40 to the last.
  // Sizes 0 and -1 give the preferred 512, while 10 is raised to 64 and 5000 is cut to 2048.
  struct Case {
    int driverIndex;
    int userParam;
    int requestedSize;
    int driver;
    int size;
  };
  // Listed: Alpha, Beta, Epsilon. Sizes are limited to the driver's 64..2048.
  const Case cases[] = {
      {0, 0, 0, 1, 512}, {-1, 1, 10, 1, 64}, {1, 1, 5000, 2, 2048}, {40, 1, 256, 5, 256}, {2, 1, -1, 5, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driverIndex);
    g_soundOutput.asioRequest = 1;
    g_soundOutput.asioDriver = c.driverIndex;
    g_soundOutput.asioUserParam = c.userParam;
    g_soundOutput.asioBufferSize = c.requestedSize;
    // This rate counts only when the user parameter is set; the first case leaves it off and must
    // get 44100 although 48000 stands here.
    g_soundOutput.asioRate = 48000;
    Start(nullptr);
    FakeDriver* d = Created();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, c.driver);
    EXPECT_EQ(d->usedSize, c.size);
    EXPECT_EQ(d->starts, 1);
    EXPECT_EQ(g_sound.selfMixing, 1);
    EXPECT_EQ(g_soundOutput.audioClient, nullptr);
    // The driver adds 0.5 to the rate it is asked for, so the half shows that the request reached
    // it. The output description keeps the whole number.
    EXPECT_DOUBLE_EQ(d->rate, c.userParam ? 48000.5 : 44100.5);
    EXPECT_EQ(g_sound.outputRate, c.userParam ? 48000 : 44100);
    EXPECT_EQ(g_sound.output.isFloat, 1);
    Stop();
    EXPECT_EQ(d->stops, 1);
    EXPECT_EQ(d->disposes, 1);
    // The driver object is still alive here because Machine owns it, so its counters can be read
    // after the stop.
    EXPECT_EQ(d->refs, 0);
  }
}

TEST_F(AsioTest, EachBufferSwitchWritesTheMixerChannelsIntoTheDriverBuffers) {
  Start(nullptr);
  FakeDriver* d = Created();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(PlaySoundHandle(LoadStereoRamp(), DX_PLAYTYPE_BACK, 1), 0);
  // The first argument picks the half to fill, so only blocks 1 and 3 of the driver's memory may
  // change. No size was requested, so each half holds the preferred 512 frames.
  d->callbacks->bufferSwitch(1, 1);
  EXPECT_EQ(d->readies, 1);
  // Channel 0's second half holds the left samples, channel 1's the right, not interleaved.
  const std::vector<std::int16_t> ramp = Ramp(2000, 2);
  const float* left = reinterpret_cast<const float*>(d->memory[1].data());
  const float* right = reinterpret_cast<const float*>(d->memory[3].data());
  // The ramp is compared from the first left sample that is not silent, so the test does not fix
  // the frame on which the sound begins.
  int first = -1;
  for (int i = 0; i < 512 && first < 0; ++i) {
    if (left[i] != 0.0f) first = i;
  }
  // If the block is silent, the index is still -1 and the loop below would read in front of the
  // buffer, so the test has to end here.
  ASSERT_GE(first, 0);
  for (int i = first; i < 512; ++i) {
    ASSERT_NEAR(left[i], ramp[static_cast<size_t>(i - first) * 2] / 32768.0f, 1e-4f) << i;
    ASSERT_NEAR(right[i], ramp[static_cast<size_t>(i - first) * 2 + 1] / 32768.0f, 1e-4f) << i;
  }
  // The first half was not touched.
  EXPECT_EQ(d->memory[0][0], 0xEE);
  // A new device rate reaches the output description.
  d->callbacks->sampleRateDidChange(96000.0);
  EXPECT_EQ(g_sound.outputRate, 96000);
  // A frame is two channels of 4-byte floats, 8 bytes, so the byte rate must follow the new sample
  // rate to 768000.
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.nAvgBytesPerSec, 96000u * 8);
  EXPECT_EQ(d->callbacks->asioMessage(1, 0, nullptr, nullptr), 0);
}

// A driver reports a new rate from its own thread while its buffer switches mix on another: the
// rate goes into the output description the mixer reads through each block, so it changes only
// between blocks. A thread sanitizer saw the two threads meet there before.
TEST_F(AsioTest, ARateChangeFromTheDriverComesBetweenMixedBlocks) {
  Start(nullptr);
  FakeDriver* d = Created();
  ASSERT_NE(d, nullptr);
  // The sound must loop: 200 switches of 512 frames take 102400 frames, far more than the 2000 of
  // the ramp, and the mixer should have something to play throughout.
  ASSERT_EQ(PlaySoundHandle(LoadStereoRamp(), DX_PLAYTYPE_LOOP, 1), 0);
  std::atomic<int> ready{0};
  // Each thread counts itself in and then waits for the other, so that both loops start at about
  // the same time. Otherwise one could finish before the other had begun, and the two calls would
  // not meet.
  const auto together = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  std::thread switches([d, &together] {
    together();
    for (int i = 0; i < 200; ++i) d->callbacks->bufferSwitch(i & 1, 1);
  });
  together();
  // The last pass has i = 199, which is odd, so the final rate is 96000 however the two threads
  // interleave.
  for (int i = 0; i < 200; ++i) d->callbacks->sampleRateDidChange(i % 2 == 0 ? 48000.0 : 96000.0);
  // The join comes before the checks: the counter is a plain int written by the other thread, and
  // may be read only once that thread has ended.
  switches.join();
  EXPECT_EQ(d->readies, 200);
  EXPECT_EQ(g_sound.outputRate, 96000);
  EXPECT_EQ(g_sound.output.format.nSamplesPerSec, 96000u);
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.nAvgBytesPerSec, 96000u * 8);
}

TEST_F(AsioTest, EveryFailureHandsOverToWasapiAndReleasesTheDriver) {
  struct Case {
    const char* name;
    void (*arrange)(Machine&);
  };
  // Each entry breaks one step of the route, roughly in the order the steps are taken, from
  // listing the drivers to starting one. The entry that empties the list must stay last because
  // the clean-up after each pass does not put the drivers back.
  const Case cases[] = {
      {"no registry functions", [](Machine&) { WinApiTable.RegEnumKeyW = nullptr; }},
      {"the driver class is missing", [](Machine&) { AudioStandIn_RegisterClass(Guid(1), nullptr); }},
      {"init fails", [](Machine& m) { m.initFails = true; }},
      {"unknown sample type", [](Machine& m) { m.sampleType = 5; }},
      {"buffers cannot be made", [](Machine& m) { m.createBuffersFails = true; }},
      {"start fails", [](Machine& m) { m.startFails = true; }},
      {"no drivers listed", [](Machine& m) { m.localMachine.children.clear(); }},  // last: not restored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(machine_);
    // The request has to be made again on each pass, since a failed start clears it, as checked
    // below.
    g_soundOutput.asioRequest = 1;
    Start(nullptr);
    EXPECT_EQ(g_soundOutput.asioRequest, 0);
    EXPECT_NE(g_soundOutput.audioClient, nullptr);
    EXPECT_EQ(g_sound.selfMixing, 1);
    // This goes over the drivers of all passes so far. Cases that fail before a driver is made add
    // none, while the later ones must give back the reference they got.
    for (const auto& d : machine_.created) EXPECT_EQ(d->refs, 0);
    Stop();
    machine_.initFails = machine_.createBuffersFails = machine_.startFails = false;
    machine_.sampleType = 19;
    WinApiTable.RegEnumKeyW = reinterpret_cast<FARPROC>(&FakeRegEnumKey);
    AudioStandIn_RegisterClass(Guid(1), &MakeDriver<1>);
  }
}

// The route on this platform's own registry and driver: the driver listed there is created and
// plays the mix into the shared device at the device's rate.
class AsioStandInRouteTest : public SoundSystemTest {
 protected:
  // Only the function table is loaded here and no slot is replaced, so the route finds the
  // platform's own registry entries and driver.
  void SetUp() override { WinApi_EnsureLoaded(); }
  void TearDown() override {
    Stop();
    g_soundOutput.asioRequest = 0;
    // After the stop the shared device must be closed, so the driver may not keep it open behind
    // the route's back.
    EXPECT_EQ(AudioDevice_IsOpen(), 0);
  }
};

TEST_F(AsioStandInRouteTest, TheRegisteredDriverPlaysTheMixIntoTheDevice) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const AUDIO_DEVICE_FORMAT format = {rate, 2, 32, 32, 1};
    g_soundOutput.asioRequest = 1;
    Start(&format);
    ASSERT_EQ(Sound_ASIO_InUse(), 1);
    EXPECT_EQ(g_soundOutput.audioClient, nullptr);
    EXPECT_EQ(g_sound.outputRate, rate);
    WaveLayout w;
    w.channels = 2;
    // The sound is made at the device's rate, so output frame i can be compared directly with
    // input frame i, and with a much smaller tolerance than in the test of a single buffer switch.
    w.rate = rate;
    const std::vector<std::int16_t> ramp = Ramp(2000, 2);
    w.data = Samples16(ramp);
    const std::vector<std::uint8_t> image = BuildWave(w);
    const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
    ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
    // Across the driver's buffer halves the sound comes out whole and in order, then silence.
    const std::vector<float> out = Pull(2600);
    for (int i = 0; i < 2600; ++i) {
      const float left = i < 2000 ? ramp[static_cast<size_t>(i) * 2] / 32768.0f : 0.0f;
      const float right = i < 2000 ? ramp[static_cast<size_t>(i) * 2 + 1] / 32768.0f : 0.0f;
      ASSERT_NEAR(out[static_cast<size_t>(i) * 2], left, 1e-6f) << i;
      ASSERT_NEAR(out[static_cast<size_t>(i) * 2 + 1], right, 1e-6f) << i;
    }
    // The sound is deleted and the output stopped within the loop, so the second rate starts from
    // a closed route.
    DeleteSoundHandle(h);
    Stop();
  }
}

}  // namespace
}  // namespace ZeRad
