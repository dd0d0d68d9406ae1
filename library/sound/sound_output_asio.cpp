// The ASIO output back end, brought up only when the ASIO request is set: the drivers listed in
// the registry (each checked for its driver file) make a table, the chosen one is created by its
// class identifier, and its two output channels take the mixer's left and right samples, one
// block per buffer switch, in the driver's own sample type.
#include <cstring>

#include "library/core/log.h"
#include "library/core/window_state.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/asio.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/file_api.h"

namespace ZeRad {

namespace {

// Turns the registry's driver list into a running two-channel output. Bring-up lists and clamps
// the driver choice, then takes the driver through init, buffer size, sample type, rate, buffer
// creation and start; each step uses what the one before it settled. After that the driver sets
// the pace: its buffer-switch callback has the mixer fill one half of the double buffer. The
// callbacks carry no context pointer, so everything they need sits in g_asio and in the shared
// output description. Teardown runs in the reverse order: stop, buffers, driver.
constexpr int kAsioDriverMax = 32;
constexpr const char* kSoundOutputAsioSource = "SoundOutput";

struct ASIO_SAMPLE_TYPE {
  const char16_t* name;
  // The size a sample takes in the buffer, which gives the mixer's stride; validBits counts the
  // bits in it that carry signal.
  int bits;
  int validBits;
  int isFloat;
  int bigEndian;
};

// Indexed by the driver's sample-type code; the codes not listed are empty rows.
ASIO_SAMPLE_TYPE SampleType(std::int32_t code) {
  switch (code) {
    case 0: return {u"ASIOSTInt16MSB", 16, 16, 0, 1};
    case 1: return {u"ASIOSTInt24MSB", 24, 24, 0, 1};
    case 2: return {u"ASIOSTInt32MSB", 32, 32, 0, 1};
    case 3: return {u"ASIOSTFloat32MSB", 32, 32, 1, 1};
    case 4: return {u"ASIOSTFloat64MSB", 64, 64, 1, 1};
    case 8: return {u"ASIOSTInt32MSB16", 32, 16, 0, 1};
    case 9: return {u"ASIOSTInt32MSB18", 32, 18, 0, 1};
    case 10: return {u"ASIOSTInt32MSB20", 32, 20, 0, 1};
    // A container wider than its signal: each sample takes 4 bytes, of which 24 bits are valid.
    case 11: return {u"ASIOSTInt32MSB24", 32, 24, 0, 1};
    case 16: return {u"ASIOSTInt16LSB", 16, 16, 0, 0};
    case 17: return {u"ASIOSTInt24LSB", 24, 24, 0, 0};
    case 18: return {u"ASIOSTInt32LSB", 32, 32, 0, 0};
    case 19: return {u"ASIOSTFloat32LSB", 32, 32, 1, 0};
    case 20: return {u"ASIOSTFloat64LSB", 64, 64, 1, 0};
    case 24: return {u"ASIOSTInt32LSB16", 32, 16, 0, 0};
    case 25: return {u"ASIOSTInt32LSB18", 32, 18, 0, 0};
    case 26: return {u"ASIOSTInt32LSB20", 32, 20, 0, 0};
    case 27: return {u"ASIOSTInt32LSB24", 32, 24, 0, 0};
    case 32: return {u"ASIOSTDSDInt8LSB1", 8, 8, 0, 0};
    case 33: return {u"ASIOSTDSDInt8MSB1", 8, 8, 0, 1};
    // Zero bits marks a code with no known layout, and Sound_ASIO_Initialize refuses to run on it.
    default: return {u"", 0, 0, 0, 0};
  }
}

struct ASIO_DRIVER {
  GUID classId;
  // 257 units, the same size as the key name buffer in ListDrivers, which is copied over it whole
  // when there is no description.
  char16_t name[257];
  IASIO* driver;
};

struct ASIO_OUTPUT {
  ASIO_DRIVER drivers[kAsioDriverMax];
  int driverCount;
  // The loaded driver, holding the one reference that Fail or Sound_ASIO_Terminate releases. Null
  // means there is nothing to stop or to mix for.
  IASIO* driver;
  // Sizes in samples per channel, as the driver reports them; usedSize is the length of one buffer
  // half and so of one mixed block.
  std::int32_t minimumSize, maximumSize, preferredSize, usedSize, granularity;
  ASIOBufferInfo buffers[2];
  ASIO_SAMPLE_TYPE type;
  int inUse;
};
ASIO_OUTPUT g_asio;

// Answers 0 to every driver query, so no optional host feature is claimed, the time-info form of
// the buffer switch among them.
std::int32_t Sound_ASIO_Message(std::int32_t, std::int32_t, void*, double*) { return 0; }
// The driver calls through this table for as long as its buffers exist, so it must have static
// lifetime. The last entry may be null because Sound_ASIO_Message never announces support for it.
const ASIOCallbacks kCallbacks = {&Sound_ASIO_BufferSwitch, &Sound_ASIO_SampleRateChanged, &Sound_ASIO_Message, nullptr};

using CLSIDFromStringFn = HRESULT (*)(const char16_t* text, GUID* classId);

// One registry key that closes itself.
struct RegKey {
  HKEY key = nullptr;
  RegKey() = default;
  // A copy would close the same handle twice, so copying is ruled out.
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key != nullptr) RegCloseKey(key);
  }
};

// A string value of at most `bytes` bytes; false when it cannot be read.
bool ReadText(HKEY key, const char16_t* name, char16_t* out, DWORD bytes) {
  // Clearing first leaves a terminated string however short the stored value is, even if it was
  // stored without a terminator.
  std::memset(out, 0, bytes);
  DWORD type = 0;
  // The size counts bytes, not characters: for a 258-byte buffer 256 bytes may be read, which is
  // 128 characters. A longer value fails the query instead of being cut.
  DWORD size = bytes - sizeof(char16_t);  // the last unit stays the terminator
  return WinApi_RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(out), &size) == static_cast<LONG>(ERROR_SUCCESS);
}

void LowerCase(char16_t* text) {
  DWORD length = 0;
  while (text[length] != 0) ++length;
  WinAPI_CharLowerBuffW(text, length);
}

bool SameText(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // The loop stops at the first difference or at the end of a; comparing once more tells equal
  // texts (both at the terminator) from a mere prefix.
  return *a == *b;
}

// Walks the registry's ASIO drivers into the table. Every log line carries the sub-key index.
void ListDrivers() {
  g_asio.driverCount = 0;
  RegKey asioKey;
  if (WinApi_RegOpenKey(HKEY_LOCAL_MACHINE, u"software\\asio", &asioKey.key) != static_cast<LONG>(ERROR_SUCCESS)) return;
  auto fromString = reinterpret_cast<CLSIDFromStringFn>(WinApiTable.CLSIDFromString);
  // The sub-key index and the row count advance separately; a full table ends the walk as well.
  for (DWORD index = 0; g_asio.driverCount < kAsioDriverMax; ++index) {
    const int no = static_cast<int>(index);
    char16_t keyName[257] = {};
    // The length is given as 256 for a 257-unit buffer, which keeps a terminator in place. Running
    // out of sub-keys also ends the loop here.
    if (WinApi_RegEnumKey(asioKey.key, index, keyName, 256) != static_cast<LONG>(ERROR_SUCCESS)) break;
    if (index == 0) AppendLogUtf16(u"ASIOドライバのレジストリ階層を取得しました");
    AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバキー名は %s です", no, keyName);
    RegKey driverKey;
    if (WinApi_RegOpenKeyEx(asioKey.key, keyName, 0, KEY_READ, &driverKey.key) != static_cast<LONG>(ERROR_SUCCESS)) break;
    AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", no);
    char16_t classText[129];
    if (!ReadText(driverKey.key, u"clsid", classText, sizeof classText)) break;
    // Registry text may differ in letter case between the two places, so both sides are lowered
    // before they are compared. Hexadecimal digits parse the same in either case.
    LowerCase(classText);
    AppendLogFormatUtf16(u"ASIOドライバNo.%d のCLSIDは %s です", no, classText);
    RegKey classesKey;
    if (WinApi_RegOpenKey(HKEY_CLASSES_ROOT, u"clsid", &classesKey.key) != static_cast<LONG>(ERROR_SUCCESS)) break;
    char16_t path[257];
    bool found = false;
    for (DWORD c = 0;; ++c) {
      char16_t className[1025] = {};
      if (WinApi_RegEnumKey(classesKey.key, c, className, 1024) != static_cast<LONG>(ERROR_SUCCESS)) break;
      LowerCase(className);
      if (!SameText(className, classText)) continue;
      AppendLogFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", no);
      RegKey classKey;
      if (WinApi_RegOpenKeyEx(classesKey.key, className, 0, KEY_READ, &classKey.key) != static_cast<LONG>(ERROR_SUCCESS)) break;
      AppendLogFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", no);
      RegKey serverKey;
      if (WinApi_RegOpenKeyEx(classKey.key, u"InprocServer32", 0, KEY_READ, &serverKey.key) != static_cast<LONG>(ERROR_SUCCESS)) break;
      AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", no);
      if (!ReadText(serverKey.key, nullptr, path, sizeof path)) break;
      AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバのパスは %s です", no, path);
      found = true;
      break;
    }
    // A driver whose class cannot be followed to its file ends the listing.
    if (!found) break;
    WIN32_FIND_DATAW findData{};
    const HANDLE find = WinApiTable.FindFirstFileW(path, &findData);
    if (find == INVALID_HANDLE_VALUE) {
      AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", no);
      // Only a missing driver file, or a path that names a directory, skips to the next driver;
      // the other failures end the listing.
      continue;
    }
    WinApiTable.FindClose(find);
    if ((findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", no);
    ASIO_DRIVER& row = g_asio.drivers[g_asio.driverCount];
    if (fromString(classText, &row.classId) != S_OK) break;
    if (!ReadText(driverKey.key, u"description", row.name, 258)) {  // at most 256 bytes
      // Both arrays are 257 units, so the whole-array copy fits and brings the terminator along.
      std::memcpy(row.name, keyName, sizeof keyName);
    }
    row.driver = nullptr;
    ++g_asio.driverCount;
    AppendLogFormatUtf16(u"ASIOドライバNo.%d のドライバをリストに追加しました", no);
  }
}

// Common exit for a failed bring-up: logs, drops the driver and gives the -1 to return. Pass
// indented as true once IndentLog has run, or the log's nesting goes out of step. It does not
// dispose of buffers, so a caller that has created them must do that first.
int Fail(const char16_t* text, bool indented) {
  if (indented) UnindentLog();
  AppendLogUtf16(text);
  if (g_asio.driver != nullptr) g_asio.driver->Release();
  g_asio.driver = nullptr;
  return -1;
}

}  // namespace

int Sound_ASIO_Initialize() {
  SOUNDOUTPUT& o = g_soundOutput;
  AppendLogUtf16(u"ASIO の初期化を行います\n");
  g_sound.selfMixing = 1;
  g_asio.driver = nullptr;
  // Every function ListDrivers calls through the table is tested here, before the log is indented,
  // hence the false passed to Fail.
  if (WinApiTable.CharLowerBuffW == nullptr || WinApiTable.RegOpenKeyW == nullptr || WinApiTable.RegEnumKeyW == nullptr ||
      WinApiTable.RegOpenKeyExW == nullptr || WinApiTable.RegQueryValueExW == nullptr || WinApiTable.FindFirstFileW == nullptr ||
      WinApiTable.FindClose == nullptr || WinApiTable.CLSIDFromString == nullptr) {
    return Fail(u"ASIO の使用に必要な API が使用できませんでした\n", false);
  }
  IndentLog();
  AppendLogUtf16(u"ASIOドライバの列挙を開始します");
  ListDrivers();
  AppendLogUtf16(u"ASIOドライバの列挙が完了しました");
  if (g_asio.driverCount == 0) return Fail(u"ASIOドライバがみつかりませんでした\n", true);
  int index = o.asioDriver;
  // An out-of-range choice is moved to the nearest row: with three drivers, -1 becomes 0 and 7
  // becomes 2. The count is at least 1 here.
  if (index < 0) index = 0;
  if (index >= g_asio.driverCount) index = g_asio.driverCount - 1;
  AppendLogUtf16(u"ASIOドライバをロードします");
  const GUID classId = g_asio.drivers[index].classId;
  void* created = nullptr;
  // ASIO drivers have no interface identifier of their own; by convention the class identifier is
  // passed for both.
  if (Audio_CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &created) != S_OK || created == nullptr) {
    return Fail(u"ASIOドライバのロードに失敗しました\n", true);
  }
  g_asio.driver = static_cast<IASIO*>(created);
  g_asio.drivers[index].driver = g_asio.driver;
  IASIO* driver = g_asio.driver;
  AppendLogUtf16(u"ASIOドライバをロードに成功しました");
  AppendLogUtf16(u"ASIOを初期化します");
  // Unlike the calls after it, init returns a boolean, so 0 is the failure.
  if (driver->init(GetWindowHandle()) == 0) return Fail(u"ASIOの初期化に失敗しました\n", true);
  AppendLogUtf16(u"ASIOを初期化に成功しました");

  AppendLogUtf16(u"ASIOのバッファサイズを取得します");
  if (driver->getBufferSize(&g_asio.minimumSize, &g_asio.maximumSize, &g_asio.preferredSize, &g_asio.granularity) != ASE_OK) {
    return Fail(u"ASIOの作成可能なバッファサイズの取得に失敗しました\n", true);
  }
  // A user size is held to the driver's limits: with 64 to 1024 allowed, 2048 becomes 1024. A
  // negative size means the driver's preferred one.
  if (o.asioUserParam && o.asioBufferSize >= 0) {
    std::int32_t size = o.asioBufferSize;
    if (size < g_asio.minimumSize) size = g_asio.minimumSize;
    if (size > g_asio.maximumSize) size = g_asio.maximumSize;
    g_asio.usedSize = size;
  } else {
    g_asio.usedSize = g_asio.preferredSize;
  }
  AppendLogUtf16(u"ASIOのバッファサイズの取得に成功しました");
  AppendLogFormatUtf16(u"\t最小バッファサイズ   : %d", g_asio.minimumSize);
  AppendLogFormatUtf16(u"\t最大バッファサイズ   : %d", g_asio.maximumSize);
  AppendLogFormatUtf16(u"\t優先バッファサイズ   : %d", g_asio.preferredSize);
  AppendLogFormatUtf16(u"\tバッファサイズの粒度 : %d", g_asio.granularity);
  AppendLogFormatUtf16(u"\t使用するバッファサイズ : %d", g_asio.usedSize);

  std::memset(g_asio.buffers, 0, sizeof g_asio.buffers);
  // Output channels 0 and 1, left and right; createBuffers fills in the two half-buffer pointers
  // of each.
  g_asio.buffers[0] = {0, 0, {nullptr, nullptr}};
  g_asio.buffers[1] = {0, 1, {nullptr, nullptr}};
  AppendLogUtf16(u"ASIOのチャンネル情報を取得します");
  ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = 0;
  if (driver->getChannelInfo(&channel) != ASE_OK) return Fail(u"ASIOのチャンネル情報の取得に失敗しました\n", true);
  g_asio.type = SampleType(channel.type);
  AppendLogUtf16(u"ASIOのチャンネル情報の取得に成功しました");
  AppendLogFormatUtf16(u"\tフォーマットタイプ : %s", g_asio.type.name);
  // A sample type without a layout cannot be mixed into: the route cannot run on it.
  if (g_asio.type.bits == 0) return Fail(u"ASIOのチャンネル情報の取得に失敗しました\n", true);

  const double requested = o.asioUserParam ? static_cast<double>(o.asioRate) : 44100.0;
  AppendLogFormatUtf16(u"ASIOのサンプルレートを %dHz に設定します", static_cast<int>(requested));
  // A refused rate is not fatal. The driver stays at its own rate, and the value read back below
  // is the one everything after it uses.
  if (driver->setSampleRate(requested) == ASE_OK) AppendLogUtf16(u"ASIOのサンプルレートの設定に成功しました");
  else AppendLogUtf16(u"ASIOのサンプルレートの設定に失敗しました");
  AppendLogUtf16(u"ASIOのサンプルレートを取得します");
  double rate = 0.0;
  if (driver->getSampleRate(&rate) != ASE_OK) return Fail(u"ASIOのサンプルレートの取得に失敗しました\n", true);
  AppendLogUtf16(u"ASIOのサンプルレートの取得に成功しました");
  AppendLogFormatUtf16(u"\tサンプルレート : %.3f", rate);

  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.Format.wBitsPerSample = static_cast<WORD>(g_asio.type.bits);
  // Bytes for one left and right pair: 24 bits give 24 * 2 / 8 = 6, and at 44100 Hz that makes
  // 264600 bytes per second.
  format.Format.nBlockAlign = static_cast<WORD>(g_asio.type.bits * 2 / 8);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * format.Format.nSamplesPerSec;
  // The bytes that WAVEFORMATEXTENSIBLE adds after the basic format: 40 - 18 = 22.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = static_cast<WORD>(g_asio.type.validBits);
  // Front left and front right speakers.
  format.dwChannelMask = 3;
  format.SubFormat = g_asio.type.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  o.deviceFormat = format;
  // The first 16 bytes run from the format tag to the bits per sample; cbSize lies just past them
  // and is set on its own.
  std::memcpy(&g_sound.output.format, &format.Format, 16);
  g_sound.output.format.cbSize = 22;
  g_sound.output.validBits = g_asio.type.validBits;
  g_sound.output.isFloat = g_asio.type.isFloat;
  g_sound.output.bigEndian = g_asio.type.bigEndian;
  Sound_SelfMix_SetOutputRate(static_cast<int>(format.Format.nSamplesPerSec));

  AppendLogUtf16(u"ASIOのバッファを作成します");
  if (driver->createBuffers(g_asio.buffers, 2, g_asio.usedSize, &kCallbacks) != ASE_OK) {
    return Fail(u"ASIOのバッファー作成に失敗しました\n", true);
  }
  AppendLogUtf16(u"ASIOのバッファの作成に成功しました");
  if (Sound_SelfMix_AllocWorkBuffer(g_asio.type.isFloat, g_asio.usedSize) != 0) {
    // Fail only releases the driver, so the buffers have to go before it is called.
    driver->disposeBuffers();
    return Fail(u"自前ミキシング作業用バッファの確保に失敗しました\n", true);
  }
  AppendLogUtf16(u"ASIOのサウンドの再生を開始します");
  // There is no device interface to store on this route, so a marker fills the slot. It and inUse
  // are set before start because buffer switches can begin at once; a refused start takes both
  // back.
  o.deviceObject = kSelfMixMarker;
  g_asio.inUse = 1;
  if (driver->start() != ASE_OK) {
    g_asio.inUse = 0;
    o.deviceObject = nullptr;
    driver->disposeBuffers();
    return Fail(u"ASIOのサウンドの再生の開始に失敗しました\n", true);
  }
  UnindentLog();
  AppendLogUtf16(u"ASIO の初期化に成功しました\n");
  return 0;
}

int Sound_ASIO_InUse() { return g_asio.inUse; }

// The driver must be stopped before its buffers go, and the buffers must go before the last
// reference does. A second call finds a null driver and does nothing to it.
void Sound_ASIO_Terminate() {
  if (g_asio.driver != nullptr) {
    g_asio.driver->stop();
    g_asio.driver->disposeBuffers();
    g_asio.driver->Release();
  }
  g_asio.driver = nullptr;
  g_asio.inUse = 0;
}

void Sound_ASIO_BufferSwitch(std::int32_t index, std::int32_t) {
  if (g_asio.driver == nullptr || index < 0 || index > 1) return;
  // The index names the half the driver is not playing now, the one that may be written. Each
  // channel has its own block; samples are not interleaved.
  void* left = g_asio.buffers[0].buffers[index];
  void* right = g_asio.buffers[1].buffers[index];
  if (left == nullptr || right == nullptr) return;
  // The stride is the container size in bytes, so 24 valid bits in a 32-bit container still step
  // by 4.
  Sound_MixBuffers(left, right, g_asio.type.bits / 8, g_asio.usedSize);
  // Tells the driver the half is filled, which lets one that supports the call shorten its
  // latency; others may refuse it, and the result is not needed.
  g_asio.driver->outputReady();
}

// Called on the driver's own thread while the buffer switches mix on theirs: the mixer reads the
// output description through each block under the self-mix lock, so the new rate goes in under
// the same lock, between two blocks.
void Sound_ASIO_SampleRateChanged(double rate) {
  SOUNDOUTPUT& o = g_soundOutput;
  // The lock may be entered only once the sound locks have been made.
  const bool locked = g_sound.locksMade != 0;
  if (locked) Lock_Enter(&g_sound.lockSelfMix, kSoundOutputAsioSource, __LINE__);
  o.deviceFormat.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  // The byte rate depends on the sample rate and has to follow it: with 6-byte blocks, 48000 Hz
  // gives 288000.
  o.deviceFormat.Format.nAvgBytesPerSec = o.deviceFormat.Format.nBlockAlign * o.deviceFormat.Format.nSamplesPerSec;
  std::memcpy(&g_sound.output.format, &o.deviceFormat.Format, 16);
  g_sound.output.format.cbSize = 22;
  g_sound.outputRate = static_cast<int>(o.deviceFormat.Format.nSamplesPerSec);
  if (locked) Lock_Leave(&g_sound.lockSelfMix);
}

}  // namespace ZeRad
