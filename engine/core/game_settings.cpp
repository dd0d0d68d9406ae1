// The Game.dat reader, see game_settings.h.
#include "engine/core/game_settings.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/data_container.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/error_box.h"

// Holds the game's basic settings and fills them from the bytes of Game.dat. LoadGameSettings
// reads the file and hands its bytes to ParseGameSettings, which reads them strictly in file
// order, then corrects values that are out of range. The parser also sets the global code page and
// interface language halfway through, because the strings that follow are converted with them.
// SetDefaultGameSettings supplies the vector sizes and values that a shorter file leaves in place.
GameSettings g_GameSettings;

int IsGameDataUtf8() { return g_GameSettings.utf8Flag; }

// The vectors only grow here, and entries without an assignment below (strings 3 to 7, for
// example) keep their content.
void GameSettings::SetDefaultGameSettings() {
  settingBytes.resize(std::max<size_t>(settingBytes.size(), 35));
  values.resize(std::max<size_t>(values.size(), 22));
  strings.resize(std::max<size_t>(strings.size(), 13));
  static constexpr int8_t kByteDefaults[35] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                               0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  std::copy(std::begin(kByteDefaults), std::end(kByteDefaults), settingBytes.begin());
  values[0] = 0;
  // Fills values 1 to 14 in pairs of powers of two: 1 and 2 get 1, 3 and 4 get 2, up to 64 in 13
  // and 14.
  for (int i = 0; i <= 6; ++i) {
    values[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(1 << i);
    values[static_cast<size_t>(2 * i + 2)] = static_cast<int16_t>(1 << i);
  }
  values[15] = 10000;
  values[16] = 640;
  values[17] = 480;
  values[kValueEditorVersion] = kPlayerDataVersion;
  values[19] = 0;
  values[20] = 0;
  strings[0] = LocalizeUtf8("新規ゲーム名");
  strings[1].clear();
  strings[2].clear();
  strings[8].clear();
  strings[11].clear();
  strings[12].clear();
  // Neither 0 nor 1, the two values the parser stores, so it marks that no header has been read.
  utf8Flag = -1;
}

// Writes straight into `settings`: a Corrupt result can leave it partly filled, with the code page
// and language globals already changed. The fixed indexes used below need vectors of at least the
// default sizes, since a file with fewer entries does not shrink or extend them.
DataParseResult ParseGameSettings(GameSettings& settings, std::vector<uint8_t> bytes) {
  DataFileBuffer data(std::move(bytes));
  data.localeName = CurrentDataLocaleName();
  DataFileHeader header;
  if (!OpenDataFileBody(data, DataFileKind::GameSettings, header)) return DataParseResult::Corrupt;
  settings.utf8Flag = header.utf8 ? 1 : 0;

  const int32_t byteCount = data.ReadDataInt();
  // Each count is checked against the data before it sizes a vector, so a damaged count cannot ask
  // for a huge allocation.
  if (!data.CountFits(byteCount, 1)) return DataParseResult::Corrupt;
  if (settings.settingBytes.size() < static_cast<size_t>(byteCount)) {
    settings.settingBytes.resize(static_cast<size_t>(byteCount));
  }
  for (int32_t i = 0; i < byteCount; ++i) {
    settings.settingBytes[static_cast<size_t>(i)] = static_cast<int8_t>(data.ReadDataByte());
  }

  // The code page is decided before the strings so that they convert correctly.
  const int codePage = settings.Byte(kSettingCodePage);
  // An index below 2 is stored as 1. The locale name is then fetched again, because the one set
  // before the header was chosen under the previous index.
  DataCodePageIndex = codePage >= 2 ? codePage : 1;
  InterfaceLanguage = GameStartLanguage(settings);
  data.localeName = CurrentDataLocaleName();

  const int32_t stringCount = data.ReadDataInt();
  if (!data.CountFits(stringCount, 4)) return DataParseResult::Corrupt;
  if (settings.strings.size() < static_cast<size_t>(stringCount)) {
    settings.strings.resize(static_cast<size_t>(stringCount));
  }
  for (int32_t i = 0; i < stringCount; ++i) {
    settings.strings[static_cast<size_t>(i)] = data.ReadDataString();
  }

  const int32_t endOffset = data.ReadDataInt();
  const int32_t gatheredLength = data.ReadDataInt();
  // Each gathered byte needs two 16-bit values in the file.
  if (data.overrun || gatheredLength < 0 ||
      static_cast<uint64_t>(gatheredLength) * 4 > data.buffer.size()) {
    return DataParseResult::Corrupt;
  }
  // Sized now, filled only after the values and both position tables' offsets have been read.
  settings.strings[kStringGathered].assign(static_cast<size_t>(gatheredLength), '\0');

  const int32_t valueCount = data.ReadDataInt();
  if (!data.CountFits(valueCount, 2)) return DataParseResult::Corrupt;
  if (settings.values.size() < static_cast<size_t>(valueCount)) {
    settings.values.resize(static_cast<size_t>(valueCount));
  }
  for (int32_t i = 0; i < valueCount; ++i) {
    settings.values[static_cast<size_t>(i)] = data.ReadDataShort();
  }

  const int32_t positionA = data.ReadDataInt();
  const int32_t positionB = data.ReadDataInt();
  if (data.overrun) return DataParseResult::Corrupt;
  const size_t size = data.buffer.size();
  // Tests a whole table of 16-bit entries, not just its start: position 100 with length 10 needs a
  // file of at least 120 bytes. The 64-bit sum cannot wrap for a large position.
  auto inFile = [&](int32_t position) {
    return position >= 0 &&
           static_cast<uint64_t>(position) + static_cast<uint64_t>(gatheredLength) * 2 <= size;
  };
  // With a length of 0 the positions are never used, so they may hold anything.
  if (gatheredLength > 0 && (!inFile(positionA) || !inFile(positionB))) {
    return DataParseResult::Corrupt;
  }
  // Low byte first: 0x34 0x12 reads as 0x1234.
  auto u16At = [&](size_t at) {
    return static_cast<uint16_t>(data.buffer[at] | (data.buffer[at + 1] << 8));
  };
  for (int32_t j = 0; j < gatheredLength; ++j) {
    // The sum of the two table entries is cut to 16 bits: 0xFFF0 + 0x0020 gives offset 0x0010.
    // Gathered bytes therefore come from the first 65,536 bytes of the buffer.
    const size_t at = static_cast<uint16_t>(u16At(static_cast<size_t>(positionA) + 2 * j) +
                                            u16At(static_cast<size_t>(positionB) + 2 * j));
    // A position outside the file gives a zero byte.
    settings.strings[kStringGathered][static_cast<size_t>(j)] =
        at < size ? static_cast<char>(data.buffer[at]) : '\0';
  }

  // The range test must stand first, as the byte tests index the buffer with this offset.
  if (endOffset < 0 || static_cast<size_t>(endOffset) >= size ||
      (data.buffer[static_cast<size_t>(endOffset)] != 0xC2 &&
       data.buffer[static_cast<size_t>(endOffset)] != 0xC3)) {
    return DataParseResult::Corrupt;
  }

  // Zero and negative entries become 1; larger ones stay.
  for (int i = 1; i <= 14; ++i) {
    auto& v = settings.values[static_cast<size_t>(i)];
    v = std::max<int16_t>(v, 1);
  }
  auto& width = settings.values[kValueScreenWidth];
  auto& height = settings.values[kValueScreenHeight];
  width = std::clamp<int16_t>(width, 100, 1920);
  height = std::clamp<int16_t>(height, 100, 1440);
  // Without the free size the clamped pair is replaced by 20 x 15 tiles: tile size 32 gives 640 x
  // 480.
  if (settings.Byte(kSettingFreeScreenSize) == 0) {
    width = static_cast<int16_t>(settings.Byte(kSettingTileSize) * 20);
    height = static_cast<int16_t>(settings.Byte(kSettingTileSize) * 15);
  }
  // 229 stays just under the 230 from which InitScreenState sets choice offsets.
  if (!header.utf8 && settings.values[kValueDataVersion] >= 10000) {
    settings.values[kValueDataVersion] = 229;
  }
  return DataParseResult::Ok;
}

void ReportUnusableGameSettings(const std::string& path) {
  const std::string message =
      LocalizeUtf8("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません") + "\r\n\r\n" + path;
  ShowMessageBox(message, LocalizeUtf8("読み込みエラー"), kMessageBoxOk);
}

// False when the file cannot be read, which leaves `settings` untouched, or when parsing fails.
// `showMessages` governs the missing-file and version notices, while the error box for a corrupt
// file appears either way.
bool LoadGameSettings(GameSettings& settings, const std::string& path, bool showMessages) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    if (showMessages) {
      LogDamagedArchiveEntry(path);
      char message[2048];
      std::snprintf(message, sizeof message,
                    LocalizeUtf8(
                        "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                        "\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとPlavo.exeのバージョンが異なる。")
                        .c_str(),
                    path.c_str());
      // The button pressed makes no difference; loading fails in both cases.
      ShowMessageBox(message, LocalizeUtf8("読み込みエラー"), kMessageBoxOkCancel);
    }
    return false;
  }
  const DataParseResult result = ParseGameSettings(settings, std::move(bytes));
  // Looked at before the parse result, so a file too new to parse can still show the version
  // notice ahead of the error box. If parsing stopped before the values, this is the number
  // `settings` held already.
  const int editorVersion = settings.values.size() > kValueEditorVersion
                                ? settings.values[kValueEditorVersion] : 0;
  if (showMessages && editorVersion > kPlayerDataVersion) {
    // Both versions are written as "3.17" before they fill the message's two texts.
    char dataVersion[32], playerVersion[32];
    // The two-digit remainder keeps its zero: 305 becomes "3.05", not "3.5".
    std::snprintf(dataVersion, sizeof dataVersion, "%d.%02d", editorVersion / 100, editorVersion % 100);
    std::snprintf(playerVersion, sizeof playerVersion, "%d.%02d", kPlayerDataVersion / 100, kPlayerDataVersion % 100);
    char message[2048];
    std::snprintf(message, sizeof message,
                  LocalizeUtf8(
                      "編集されたゲームデータのバージョンよりPlavo.exeのバージョンの方が\r\n古いため、"
                      "クラッシュする可能性があります。\r\nその場合は新しいPlavo.exeを使用してください。"
                      "\r\n\r\nゲームデータのバージョン:%s\r\nPlavo.exeのバージョン:%s")
                      .c_str(),
                  dataVersion, playerVersion);
    ShowMessageBox(message, LocalizeUtf8("エラー"), kMessageBoxOk);
  }
  if (result != DataParseResult::Ok) {
    ErrorBox(true, LocalizeUtf8(
                        "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
                    "", "");
    return false;
  }
  return true;
}

// The parser calls this once the setting bytes are in. A code page of 2 or more overrides the
// language byte and gives 1, as does a settings block too short to hold that byte.
int GameStartLanguage(const GameSettings& settings) {
  if (settings.settingBytes.size() <= kSettingLanguage) return 1;
  return settings.Byte(kSettingCodePage) >= 2 ? 1 : settings.Byte(kSettingLanguage);
}
