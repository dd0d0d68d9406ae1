// Playing, switching and stopping music and background sound with their cross-fades, MIDI
// music through the MIDI player, the sound-effect queue, and sounds given by file name through
// the spare database entries (see sound_control.h).
#include <algorithm>
#include <cstdlib>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/message_format.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"

namespace {

// Starts, switches and stops sounds, with the gradual part left to UpdateSoundFades, which has to
// run regularly. PlayDatabaseSound makes the old track the previous one, starts the new one silent
// and sets a countdown; each update then moves both volumes and releases the old track when the
// count reaches 0. Sound effects are only queued by a play, and the update starts them when their
// delay is over. PlaySoundByFileName writes a file into a spare database entry and returns its
// number, which PlayDatabaseSound can then play like any other entry.
int Item(int kind, int index, int item) { return GetDatabaseInt(g_SystemDatabase, kind + 1, index, item); }
std::string FileName(int kind, int index) { return GetDatabaseString(g_SystemDatabase, kind + 1, index, 0); }
// An item left at 0 counts as not set and means 100 percent.
int OrHundred(int value) { return value == 0 ? 100 : value; }

// The fraction is cut towards zero, for negative MIDI levels too: -12.7 becomes -12.
int Trunc(double value) { return static_cast<int>(value); }

// Drops every file name that maps to `handle`.
void ForgetFileNamesOf(std::map<std::string, int>& names, int handle) {
  std::erase_if(names, [handle](const auto& entry) { return entry.second == handle; });
}

}  // namespace

// Bends the low end of the MIDI level. Above data version 210 the part below -110 is halved: -120
// gives -115. In older data every negative level is halved: -50 gives -25.
int MidiVolumeCurve(int x) {
  if (CurrentDataVersion() > 210) return x >= -110 ? x : x - (x + 110) / 2;
  return x > 0 ? x : x / 2;
}

// The three vectors are parallel: position i in each describes the same effect, so they must grow
// and shrink together.
void SoundControl::EnqueueSe(int handle, int delay, int id) {
  seQueueHandles.push_back(handle);
  seQueueDelays.push_back(delay);
  seQueueIds.push_back(id);
}

// A sound-effect handle that no database entry holds (a duplicate, or a spare entry's old
// sound) is deleted when it is done with, and forgotten by the SE file-name map.
void SoundControl::ForgetSeHandle(int handle) {
  for (const auto& [index, held] : indexMaps[kSoundSe]) {
    if (held == handle) {
      // This also zeroes the index entry, so the next play of that effect loads it again.
      ReleaseSoundHandle(kSoundSe, handle);
      return;
    }
  }
  // 0 is no sound and -1 is a stop request, so neither has a handle to free.
  if (handle <= 0) return;
  g_SoundLibrary.StopSoundHandle(handle, 0);
  g_SoundLibrary.ReleaseHandle(handle);
  ForgetFileNamesOf(g_SeFileNames, handle);
}

void SoundControl::SetLoopStart(int handle, int loopTime) {
  if (loopTime != 0) {
    g_SoundLibrary.SetSoundLoopPointTime(loopTime, handle);
    return;
  }
  const auto s = loopStart.find(handle);
  if (s != loopStart.end()) {
    g_SoundLibrary.SetSoundLoopPointSample(s->second, handle);
  } else {
    // The loop point is set even for the beginning, because a handle still loaded may carry one
    // from an earlier play.
    g_SoundLibrary.SetSoundLoopPointTime(0, handle);
  }
}

// start is a position in the track; other than 0 it also makes music that is already playing jump
// there. For a sound effect, fade is the delay before it starts, and seId other than 0 gives it a
// handle of its own that StopSeById can find.
void SoundControl::PlayDatabaseSound(int kind, int index, int fade, int start, int seId) {
  Game_ScreenState& screen = g_ScreenState;
  Game_Runtime& runtime = g_GameRuntime;
  // 65535 is the stop of a 16-bit field; read it before the index is remembered anywhere.
  if (index == 65535) index = -1;
  if (kind == kSoundBgm || kind == kSoundBgs) {
    if (SEandBGM != 2 && SEandBGM != 3) {
      // The index is remembered although nothing sounds, so the screen state still tells which
      // track is chosen.
      if (index >= -1) (kind == kSoundBgm ? screen.currentBgm : screen.currentBgs) = index;
      return;
    }
  } else if (kind == kSoundSe && SEandBGM != 1 && SEandBGM != 3) {
    return;
  }
  // The MIDI states must be filled before MidiState is asked below; otherwise a MIDI entry would
  // count as an ordinary sound.
  if (!midiPreloaded) PreloadMidiFiles();
  // A negative fade counts as none: its count would start below 0, and the fade would end
  // without ever stopping or releasing the old track.
  const int span = std::max(fade, 0) + 1;
  MidiPlayer& midi = GetMidiPlayer();

  if (kind == kSoundBgm) {
    // The same music plays on untouched unless a start position is given.
    if (index == screen.currentBgm) {
      if (index < 0) return;
      if (start != 0) {
        if (currentBgmIsMidi) {
          midi.MidiStop();
          midi.MidiPlay(currentMidiList, start, 0);
        } else {
          g_SoundLibrary.StopSoundHandle(currentBgm, 0);
          g_SoundLibrary.SetSoundPlayPositionTime(start, currentBgm);
          g_SoundLibrary.PlaySoundHandle(currentBgm, 3, 0);
        }
      }
      runtime.rawBgmVolume = OrHundred(Item(kind, index, 1));
      return;
    }
    // find is used so that asking for an entry that was never loaded does not add one.
    const auto mapped = indexMaps[0].find(index);
    const int indexHandle = mapped != indexMaps[0].end() ? mapped->second : 0;
    // Only one old track can fade out at a time, so one still fading from an earlier switch is cut
    // off here. If it is the very track now wanted, it is kept and need not be loaded again.
    if (previousBgm != 0 && previousBgm != indexHandle) {
      g_SoundLibrary.SetSoundHandleVolume(0, previousBgm);
      ReleaseSoundHandle(kSoundBgm, previousBgm);
    }
    if (previousBgmWasMidi && !currentBgmIsMidi) {
      midi.MidiStop();
      g_SoundLibrary.WaitMilliseconds(1);
    }
    // The old track is recorded before the current fields are overwritten, since UpdateSoundFades
    // needs its handle, kind and volume to fade it out.
    previousBgmWasMidi = currentBgmIsMidi;
    previousBgm = currentBgm;
    if (index == -1) {
      previousBgmVolume = currentBgmVolume;
      currentBgmIsMidi = false;
      currentBgmVolume = 0;
      if (fade <= 0) {
        // A music given by file name is released too: its index entry is cleared here, so the
        // fade's end would find no entry to release it by and only drop its name, leaving the
        // handle behind.
        if (screen.currentBgm >= FirstSpare(kSoundBgm) && currentBgm != 0) {
          ForgetFileNamesOf(g_BgmBgsFileNames, currentBgm);
        }
        g_SoundLibrary.ReleaseHandle(currentBgm);
        // entry is a reference: its handle is needed as the key for baseFrequency before the entry
        // is set to 0.
        auto& entry = indexMaps[0][screen.currentBgm];
        baseFrequency[entry] = 0;
        entry = 0;
      }
      screen.currentBgm = -1;
      currentBgm = 0;
      // The count starts one above the fade: a fade of 30 gives 31, so the first update still has
      // the old volume in full. A fade of 0 gives 1, then 0, then idle.
      bgmFadeLeft = bgmFadeLength = span;
      bgmFadeFrom = 0;
      screen.bgmFileName.clear();
      return;
    }
    screen.currentBgm = index;
    if (index < -1) return;
    if (MidiState(index) == 1) {
      if (!MidiAvailable) return;
      currentBgmIsMidi = true;
      currentBgm = 0;
      previousBgmVolume = currentBgmVolume;
      // The level goes down before the tune starts, so it is not heard at the last tune's level
      // before UpdateSoundFades raises it.
      midi.MidiSetMasterVolume(-127);
      const int tempo = OrHundred(Item(kind, index, 2));
      midi.MidiSetMasterTempo(static_cast<float>(tempo * 0.01));
      const int v = OrHundred(Item(kind, index, 1));
      // The entry's percentage is scaled by the master percentage: 80 with a master of 50 gives
      // 40. rawBgmVolume keeps the unscaled 80.
      currentBgmVolume = v * screen.bgmVolume / 100;
      runtime.rawBgmVolume = v;
      bgmFadeFrom = 0;
      bgmFadeLeft = bgmFadeLength = span;
      // For MIDI music item 3 is a key shift, limited to 24 either way; for other music the same
      // item is the loop time.
      const int key = std::clamp(Item(kind, index, 3), -24, 24);
      currentMidiList = index + 1;
      midi.MidiPlay(index + 1, start, key);
      // A silent tune is paused, and the flag lets UpdateSoundFades resume it once its volume is
      // above 0.
      if (currentBgmVolume == 0) {
        midi.MidiPause();
        runtime.midiPausedForVolume = 1;
      } else {
        runtime.midiPausedForVolume = 0;
      }
      screen.bgmFileName = FileName(kind, index);
      screen.bgmFileVolume = OrHundred(Item(kind, index, 1));
      screen.bgmFileTempo = tempo;
      screen.bgmFileLoop = 0;
      return;
    }
    // The missing file was already reported by PreloadMidiFiles.
    if (MidiState(index) == -1) return;
    currentBgmIsMidi = false;
    // The old track is released when its fade ends, so its name goes now. A later load by name
    // would otherwise take the handle that is about to be freed.
    if (previousBgm != 0) {
      for (auto it = g_BgmBgsFileNames.begin(); it != g_BgmBgsFileNames.end();) {
        if (it->second == previousBgm) {
          g_BgmBgsFileNames.erase(it);
          break;
        }
        ++it;
      }
    }
    if (!LoadDatabaseSound(kSoundBgm, index)) {
      bgmFadeLeft = bgmFadeLength = span;
      currentBgmVolume = Item(kind, index, 1);
      screen.bgmFileVolume = currentBgmVolume;
      screen.bgmFileTempo = bgmTempo;
      screen.bgmFileLoop = Item(kind, index, 3);
      return;
    }
    // LoadDatabaseSound can answer true without a sound, for example for a spare entry whose file
    // did not load, so the handle itself is tested.
    const int h = indexMaps[0][index];
    if (h == 0) {
      ErrorBox(true, LocalizeUtf8("サウンドデータを正常に読み込めませんでした"), FileName(kind, index), "");
      screen.currentBgm = -1;
      previousBgmVolume = currentBgmVolume;
      currentBgmVolume = 0;
      currentBgm = 0;
      bgmFadeFrom = 0;
      runtime.rawBgmVolume = 0;
      screen.bgmFileName.clear();
      return;
    }
    currentBgm = h;
    previousBgmVolume = currentBgmVolume;
    const int v = OrHundred(Item(kind, index, 1));
    currentBgmVolume = v * screen.bgmVolume / 100;
    runtime.rawBgmVolume = v;
    bgmFadeFrom = 0;
    bgmFadeLeft = bgmFadeLength = span;
    const int loop = Item(kind, index, 3);
    SetLoopStart(h, loop);
    // The file's loop end belongs with the file's loop start, so it is used only when the database
    // gives no loop time.
    if (loop == 0) {
      const auto e = loopEnd.find(h);
      if (e != loopEnd.end()) g_SoundLibrary.SetSoundLoopEndSample(e->second, h);
    }
    const int tempoItem = Item(kind, index, 2);
    int frequency = -1;
    if (tempoItem > 0) {
      // A base of 44100 Hz with tempo 120 gives 52920. The product is made in 64 bits so that it
      // cannot overflow. Without a tempo the -1 is passed on, standing for the sound's own rate.
      frequency = static_cast<int>(static_cast<int64_t>(baseFrequency[h]) * tempoItem / 100);
      bgmTempo = tempoItem;
    } else {
      bgmTempo = 100;
    }
    g_SoundLibrary.SetSoundHandleFrequency(frequency, h);
    // Two entries can hold the same handle when a file is given by name again. The track then
    // plays on, neither silenced nor restarted.
    if (previousBgm != h) g_SoundLibrary.SetSoundHandleVolume(0, h);
    if (start >= 1) {
      g_SoundLibrary.SetSoundPlayPositionTime(start, h);
      // The last argument is 0 so that playing begins at the position just set; 1 starts from the
      // beginning.
      g_SoundLibrary.PlaySoundHandle(h, 3, 0);
    } else if (previousBgm != h) {
      g_SoundLibrary.PlaySoundHandle(h, 3, 1);
    }
    screen.bgmFileName = FileName(kind, index);
    screen.bgmFileVolume = OrHundred(Item(kind, index, 1));
    screen.bgmFileTempo = bgmTempo;
    screen.bgmFileLoop = loop;
    return;
  }

  if (kind == kSoundBgs) {
    // The same background sound is left alone completely, even when a start position is given.
    if (index == screen.currentBgs) return;
    if (previousBgs != 0) {
      const auto mapped = indexMaps[1].find(index);
      const int indexHandle = mapped != indexMaps[1].end() ? mapped->second : 0;
      if (index == -1 || (indexHandle != 0 && indexHandle != previousBgs)) {
        g_SoundLibrary.SetSoundHandleVolume(0, previousBgs);
        ReleaseSoundHandle(kSoundBgs, previousBgs);
      }
    }
    previousBgs = currentBgs;
    // Ends like a stop: no background sound is current, and the one that played becomes the
    // previous one and fades out.
    auto fail = [&] {
      screen.currentBgs = -1;
      previousBgsVolume = currentBgsVolume;
      currentBgsVolume = 0;
      currentBgs = 0;
      bgsFadeLeft = bgsFadeLength = span;
      bgsFadeFrom = 0;
      runtime.rawBgsVolume = screen.bgsVolume;
      screen.bgsFileName.clear();
    };
    if (index == -1) {
      previousBgsVolume = currentBgsVolume;
      currentBgsVolume = 0;
      if (fade <= 0) {
        // A background sound given by file name is released too, for the same reason as the
        // music's: nothing would release it at the fade's end.
        if (screen.currentBgs >= FirstSpare(kSoundBgs) && currentBgs != 0) {
          ForgetFileNamesOf(g_BgmBgsFileNames, currentBgs);
        }
        g_SoundLibrary.ReleaseHandle(currentBgs);
        indexMaps[1][screen.currentBgs] = 0;
      }
      screen.currentBgs = -1;
      currentBgs = 0;
      bgsFadeLeft = bgsFadeLength = span;
      bgsFadeFrom = 0;
      screen.bgsFileName.clear();
      return;
    }
    if (index < -1) {
      fail();
      return;
    }
    if (!LoadDatabaseSound(kSoundBgs, index)) {
      bgsFadeLeft = bgsFadeLength = span;
      currentBgsVolume = Item(kind, index, 1);
      screen.bgsFileVolume = currentBgsVolume;
      screen.bgsFileTempo = bgsTempo;
      screen.bgsFileLoop = Item(kind, index, 3);
      return;
    }
    const int h = indexMaps[1][index];
    if (h == 0) {
      fail();
      return;
    }
    screen.currentBgs = index;
    currentBgs = h;
    previousBgsVolume = currentBgsVolume;
    const int v = OrHundred(Item(kind, index, 1));
    bgsFadeFrom = 0;
    // A background sound keeps at least volume 1: an entry at 100 with a master of 0 gives 1.
    // Music has no such floor.
    currentBgsVolume = std::max(1, v * screen.bgsVolume / 100);
    bgsFadeLeft = bgsFadeLength = span;
    runtime.rawBgsVolume = v;
    const int loop = Item(kind, index, 3);
    SetLoopStart(h, loop);
    const int tempoItem = Item(kind, index, 2);
    int frequency = -1;
    if (tempoItem != 0) {
      bgsTempo = tempoItem;
      frequency = static_cast<int>(static_cast<int64_t>(baseFrequency[h]) * tempoItem / 100);
    } else {
      bgsTempo = 100;
    }
    g_SoundLibrary.SetSoundHandleFrequency(frequency, h);
    if (start >= 1) {
      g_SoundLibrary.SetSoundPlayPositionTime(start, h);
      g_SoundLibrary.PlaySoundHandle(h, 3, 0);
    } else {
      g_SoundLibrary.PlaySoundHandle(h, 3, 1);
    }
    // The sound starts silent, and UpdateSoundFades brings it up from 0.
    g_SoundLibrary.SetSoundHandleVolume(0, h);
    screen.bgsFileName = FileName(kind, index);
    screen.bgsFileVolume = Item(kind, index, 1);
    screen.bgsFileTempo = bgsTempo;
    screen.bgsFileLoop = loop;
    return;
  }

  if (kind != kSoundSe || screen.seVolume <= 0) return;
  if (index >= 0) LoadDatabaseSound(kSoundSe, index);
  if (index == -1) {
    // Without a delay the stop happens at once. With one it waits in the queue as handle -1 until
    // UpdateSoundFades reaches it.
    if (fade == 0) {
      StopSeById(seId);
    } else {
      EnqueueSe(-1, fade, seId);
    }
    return;
  }
  if (index < 0) return;
  const auto mapped = indexMaps[2].find(index);
  const int entryHandle = mapped != indexMaps[2].end() ? mapped->second : 0;
  // With an id the effect plays on a duplicate, so several copies can overlap and be stopped by
  // id. Id 0 plays the entry's own handle.
  const int h = seId != 0 ? g_SoundLibrary.DuplicateSoundHandle(entryHandle, 1) : entryHandle;
  // A sound that could not be had (a failed duplicate answers -1, the mark of a stop request)
  // queues nothing, so it cannot stop the other effects.
  if (h <= 0) return;
  // This only queues the effect. The sound starts in UpdateSoundFades, so the volume and rate set
  // below are in place by then.
  EnqueueSe(h, fade, seId);
  const int volumeItem = Item(kind, index, 1);
  // Item 0 means the master volume as it is. Otherwise 50 with a master of 80 gives 40, and a
  // volumeScale of 2.5 makes that 100 for the library. The floor of 1 keeps a low product from
  // becoming silent.
  const int v = volumeItem != 0 ? std::max(1, volumeItem * screen.seVolume / 100) : screen.seVolume;
  g_SoundLibrary.SetSoundHandleVolume(Trunc(v * volumeScale), h);
  const int tempoItem = Item(kind, index, 2);
  // The rate is looked up by the entry's handle, since none is recorded for a duplicate.
  const auto base = baseFrequency.find(entryHandle);
  const int frequency = tempoItem != 0 && base != baseFrequency.end()
                            ? static_cast<int>(static_cast<int64_t>(base->second) * tempoItem / 100) : -1;
  g_SoundLibrary.SetSoundHandleFrequency(frequency, h);
}

void PlaySeByIndex(int, int n, int, int) {
  // An entry without a file name is passed over, so it raises no load error. Id -1 makes the
  // effect play on a duplicate.
  if (n >= 0 && !GetDatabaseString(g_SystemDatabase, 3, n, 0).empty()) g_SoundControl.PlayDatabaseSound(kSoundSe, n, 0, 0, -1);
}

// An id of -1 matches every queued effect. After an erase the index stays where it is, because the
// next element has moved into its place.
void SoundControl::StopSeById(int seId) {
  for (size_t i = 0; i < seQueueHandles.size();) {
    if (seId != -1 && seQueueIds[i] != seId) {
      ++i;
      continue;
    }
    const int h = seQueueHandles[i];
    g_SoundLibrary.StopSoundHandle(h, 0);
    // Effects with id 0 use the handle that the index map still holds, so they are stopped but not
    // released.
    if (seQueueIds[i] != 0) g_SoundLibrary.ReleaseHandle(h);
    seQueueHandles.erase(seQueueHandles.begin() + static_cast<std::ptrdiff_t>(i));
    seQueueDelays.erase(seQueueDelays.begin() + static_cast<std::ptrdiff_t>(i));
    seQueueIds.erase(seQueueIds.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (seId == 0 || seId == -1) {
    for (const auto& [index, handle] : indexMaps[kSoundSe]) {
      if (handle != 0) g_SoundLibrary.StopSoundHandle(handle, 0);
    }
    // These handles were replaced in their spare entry while still playing, so the index map no
    // longer leads to them.
    for (int handle : reusedSeHandles) {
      if (g_SoundLibrary.IsSoundHandlePlaying(handle) == 1) g_SoundLibrary.StopSoundHandle(handle, 0);
    }
    reusedSeHandles.clear();
  }
}

// One step of everything that takes time, in a fixed order: music fade, background fade, volume
// changes, effects that start, effects that have ended. The counters move by FrameStep, so a
// larger step makes a fade take fewer calls.
void SoundControl::UpdateSoundFades() {
  const Game_ScreenState& screen = g_ScreenState;
  volumeScale = CurrentDataVersion() > 210 ? 2.5 : 1.0;
  const double scale = volumeScale;
  MidiPlayer& midi = GetMidiPlayer();
  // The count stops at 0 before it turns to -1, so the pass at 0, which stops and releases the old
  // track, is not jumped over. With a FrameStep of 2 it runs 5, 3, 1, 0, -1.
  auto countDown = [](int& n) { n = n <= 0 ? -1 : std::max(0, n - FrameStep); };

  if (bgmFadeLeft != -1) {
    const int n = bgmFadeLeft, N = std::max(1, bgmFadeLength);
    const int p = previousBgmVolume, v = currentBgmVolume, f = bgmFadeFrom;
    // With a length of 31 the first pass has n = 31, so out is 1 and in is 0; at n = 0 they have
    // changed places.
    const double out = static_cast<double>(n) / N;
    const double in = static_cast<double>(N - n) / N;
    auto fadeOutMidi = [&] {
      // From volume 100 the level falls from -12 to -139, and the curve for newer data turns the
      // latter into -125. The stop follows only at n = 0.
      midi.MidiSetMasterVolume(MidiVolumeCurve(Trunc((p - 110) * 1.27 - (N - n) * 127.0 / N)));
      if (n == 0) midi.MidiStop();
    };
    if (screen.currentBgm == -1) {
      if (previousBgmWasMidi) {
        fadeOutMidi();
      } else if (previousBgm != 0) {
        g_SoundLibrary.SetSoundHandleVolume(Trunc(Trunc(out * p) * scale), previousBgm);
        if (n == 0) g_SoundLibrary.StopSoundHandle(previousBgm, 0);
      }
    } else {
      // When both tracks are MIDI there is nothing to fade out, as the single MIDI player has
      // already gone over to the new tune.
      if (previousBgmWasMidi && !currentBgmIsMidi) {
        fadeOutMidi();
      } else if (!previousBgmWasMidi) {
        if (previousBgm == currentBgm) {
          // The same track plays on, so it is dropped as the previous one and not faded out
          // against itself.
          previousBgm = 0;
        } else if (previousBgm != 0) {
          g_SoundLibrary.SetSoundHandleVolume(Trunc(Trunc(out * p) * scale), previousBgm);
        }
      }
      if (currentBgmIsMidi) {
        // The pause waits for the end of the fade, so the old volume can still run down to silence
        // first.
        if ((v == 0 || screen.bgmVolume == 0) && n == 0) {
          midi.MidiPause();
          g_GameRuntime.midiPausedForVolume = 1;
        } else {
          if (g_GameRuntime.midiPausedForVolume != 0 && v != 0) {
            g_GameRuntime.midiPausedForVolume = 0;
            midi.MidiRestart();
          }
          // The sum runs from the starting volume f to the target v. When the same tune goes from
          // 100 to 50 it is 100 at n = N and 50 at n = 0. A new tune has f = 0.
          midi.MidiSetMasterVolume(MidiVolumeCurve(Trunc((in * v + Trunc(static_cast<double>(n) * f / N) - 110.0) * 1.27)));
        }
      } else if (currentBgm != 0) {
        g_SoundLibrary.SetSoundHandleVolume(Trunc((Trunc(in * v) + Trunc(static_cast<double>(n) * f / N)) * scale), currentBgm);
      }
    }
    // The old track is released only on the last pass. ReleaseSoundHandle also refuses it if it is
    // the current music.
    if (n == 0 && previousBgm != 0) {
      ReleaseSoundHandle(kSoundBgm, previousBgm);
      previousBgm = 0;
    }
    countDown(bgmFadeLeft);
  }

  if (bgsFadeLeft != -1) {
    const int n = bgsFadeLeft, N = std::max(1, bgsFadeLength);
    const int p = previousBgsVolume, v = currentBgsVolume, f = bgsFadeFrom;
    // As with music, a background sound that only changes its volume is not faded out or released.
    if (previousBgs == currentBgs) {
      previousBgs = 0;
    } else if (previousBgs != 0) {
      g_SoundLibrary.SetSoundHandleVolume(Trunc(Trunc(static_cast<double>(n) / N * p) * scale), previousBgs);
    }
    if (currentBgs != 0) {
      g_SoundLibrary.SetSoundHandleVolume(
          Trunc(Trunc(static_cast<double>(N - n) / N * v + Trunc(static_cast<double>(n) * f / N)) * scale), currentBgs);
    }
    if (n == 0) {
      ReleaseSoundHandle(kSoundBgs, previousBgs);
      previousBgs = 0;
    }
    countDown(bgsFadeLeft);
  }

  StepVolumeChange(kSoundBgm);
  StepVolumeChange(kSoundBgs);

  for (size_t i = 0; i < seQueueHandles.size(); ++i) {
    const int h = seQueueHandles[i];
    if (g_SoundLibrary.IsSoundHandlePlaying(h) <= 0) g_SoundLibrary.StopSoundHandle(h, 0);
    if (seQueueDelays[i] != 0) continue;
    if (h == -1) {
      // The stop erases the matching entries, this request among them, so the index is no longer
      // valid and the loop ends.
      StopSeById(seQueueIds[i]);
      break;
    }
    g_SoundLibrary.PlaySoundHandle(h, 1, 1);
  }
  for (size_t i = 0; i < seQueueHandles.size();) {
    int& delay = seQueueDelays[i];
    // Only effects already started (-1) are checked for their end. One started in this call still
    // has delay 0 here and becomes -1 below.
    if (delay < 0 && g_SoundLibrary.IsSoundHandlePlaying(seQueueHandles[i]) <= 0) {
      const int h = seQueueHandles[i];
      seQueueHandles.erase(seQueueHandles.begin() + static_cast<std::ptrdiff_t>(i));
      seQueueDelays.erase(seQueueDelays.begin() + static_cast<std::ptrdiff_t>(i));
      seQueueIds.erase(seQueueIds.begin() + static_cast<std::ptrdiff_t>(i));
      // Deletes a sound loaded by index; a duplicate no entry holds is deleted too.
      ForgetSeHandle(h);
      continue;
    }
    // A delay of 3 with a FrameStep of 1 counts 2, 1, 0, so the effect starts on the fourth call.
    delay = delay <= 0 ? -1 : std::max(0, delay - FrameStep);
    ++i;
  }
}

void SoundControl::StartVolumeChange(int kind, int target) {
  if (kind != kSoundBgm && kind != kSoundBgs) return;
  VolumeChange& change = volumeChanges[kind];
  change.from = kind == kSoundBgm ? currentBgmVolume : currentBgsVolume;
  change.target = target;
  change.counter = 0;
  // A change to the present volume does nothing, so it is not made active.
  change.active = change.from != target;
}

void SoundControl::StepVolumeChange(int kind) {
  VolumeChange& change = volumeChanges[kind];
  if (!change.active) return;
  int& volume = kind == kSoundBgm ? currentBgmVolume : currentBgsVolume;
  const int fadeLeft = kind == kSoundBgm ? bgmFadeLeft : bgsFadeLeft;
  if (fadeLeft != -1) {
    // A new sound fades in: it fades to the target instead.
    volume = change.target;
    change.active = false;
    return;
  }
  // The counter moves by at least 1, so the change ends even when FrameStep is 0.
  change.counter = std::min(kVolumeChangeFrames, change.counter + std::max(1, FrameStep));
  // Worked out from the starting value each time, so rounding does not build up: 100 to 50 goes
  // 90, 80, 70, 60, 50.
  volume = change.from + (change.target - change.from) * change.counter / kVolumeChangeFrames;
  if (change.counter >= kVolumeChangeFrames) change.active = false;
  if (kind == kSoundBgm && currentBgmIsMidi) {
    // The same mapping as in the fade, so the level does not jump when a change follows a fade.
    GetMidiPlayer().MidiSetMasterVolume(MidiVolumeCurve(Trunc((volume - 110.0) * 1.27)));
  } else {
    const int handle = kind == kSoundBgm ? currentBgm : currentBgs;
    if (handle != 0) g_SoundLibrary.SetSoundHandleVolume(Trunc(volume * volumeScale), handle);
  }
}

// Returns the spare entry to play, -10 when the request is already carried out, or -1 when the
// kind or name cannot be used. The name may carry volume, tempo and loop time or key on further
// lines.
int SoundControl::PlaySoundByFileName(int kind, int fade, int loopOrKey, int volume, int tempo, int start, std::string name) {
  Game_ScreenState& screen = g_ScreenState;
  Game_Runtime& runtime = g_GameRuntime;
  if (kind < 0 || kind > 2) return -1;
  if (name == "INITIALIZE") {
    PlayDatabaseSound(kSoundBgm, -1, 0, 0, -1);
    PlayDatabaseSound(kSoundBgs, -1, 0, 0, -1);
    ResetSoundControl();
    return -10;
  }
  const size_t k = static_cast<size_t>(kind);
  // The counter runs from 0 to 9 and picks one of the ten spare entries. The database type is
  // lengthened when it does not reach that far yet.
  const int spare = FirstSpare(kind) + runtime.spareSoundCounters[k];
  if (GetDatabaseEntryCount(g_SystemDatabase, kind + 1) <= spare) SetDatabaseEntryCount(g_SystemDatabase, kind + 1, spare + 1);
  // Carriage returns are removed first, so the line feed alone separates the lines.
  name.erase(std::remove(name.begin(), name.end(), '\r'), name.end());
  const size_t feed = name.find('\n');
  if (name.empty() || feed == 0 || feed == 1) return -1;
  if (feed != std::string::npos) {
    std::string rest = name.substr(feed + 1);
    name.resize(feed);
    // The lines after the name replace volume, tempo and loop or key in that order. "a.ogg", "80",
    // "120" on three lines sets volume 80 and tempo 120 and leaves the third value as passed. A
    // line without a number gives 0.
    int* values[3] = {&volume, &tempo, &loopOrKey};
    for (int i = 0; i < 3; ++i) {
      const size_t next = rest.find('\n');
      *values[i] = std::atoi(rest.substr(0, next).c_str());
      if (next == std::string::npos) break;
      rest.erase(0, next + 1);
    }
  }
  runtime.lastFileSoundVolume = volume;
  const std::string path = DataFolderPrefix + name;
  if (start != 0) ReleaseSoundByName(path);
  LoadSoundByFileName(kind, spare, name);
  const auto& names = kind == kSoundSe ? g_SeFileNames : g_BgmBgsFileNames;
  const auto found = names.find(path);
  const int h = found != names.end() ? found->second : 0;
  MidiPlayer& midi = GetMidiPlayer();
  if (kind == kSoundBgm) {
    // MIDI music has no handle to compare, so it is recognised by its file name.
    const bool same = currentBgmIsMidi ? name == screen.bgmFileName : h != 0 && h == currentBgm;
    if (same) {
      bgmFadeLength = std::max(1, fade + 1);
      // The fade starts from the volume in force now, so the track that plays on glides to its new
      // volume and does not begin again from 0.
      bgmFadeFrom = currentBgmVolume;
      previousBgmVolume = currentBgmVolume;
      bgmFadeLeft = bgmFadeLength;
      bgmTempo = tempo;
      currentBgmVolume = volume * screen.bgmVolume / 100;
      if (currentBgmIsMidi) {
        midi.MidiSetMasterTempo(static_cast<float>(tempo * 0.01));
        if (start != 0) {
          midi.MidiStop();
          midi.MidiPlay(currentMidiList, start, 0);
        }
      } else {
        g_SoundLibrary.SetSoundHandleFrequency(static_cast<int>(static_cast<int64_t>(baseFrequency[currentBgm]) * tempo / 100),
                                               currentBgm);
      }
      // The track's own volume, as a new play records it: the master percentage is applied
      // again when a load plays the track, and a scaled volume would be scaled twice.
      screen.bgmFileVolume = volume;
      screen.bgmFileTempo = tempo;
      return -10;
    }
    // PlayDatabaseSound finds the sound of a spare entry through this map. For a MIDI file the
    // handle is 0 and the entry's MIDI state decides instead.
    indexMaps[0][spare] = h;
  } else if (kind == kSoundBgs) {
    if (h == currentBgs) {
      bgsFadeLength = std::max(1, fade + 1);
      bgsFadeFrom = currentBgsVolume;
      previousBgsVolume = currentBgsVolume;
      bgsFadeLeft = bgsFadeLength;
      bgsTempo = tempo;
      currentBgsVolume = volume * screen.bgsVolume / 100;
      if (currentBgs != 0) {
        g_SoundLibrary.SetSoundHandleFrequency(static_cast<int>(static_cast<int64_t>(baseFrequency[currentBgs]) * tempo / 100),
                                               currentBgs);
      }
      screen.bgsFileVolume = volume;
      screen.bgsFileTempo = tempo;
      return -10;
    }
    indexMaps[1][spare] = h;
  } else {
    const int old = indexMaps[2][spare];
    // The entry is about to be given another sound. The old one is noted, once, so that StopSeById
    // can still stop it.
    if (old != 0 && g_SoundLibrary.IsSoundHandlePlaying(old) == 1 &&
        std::find(reusedSeHandles.begin(), reusedSeHandles.end(), old) == reusedSeHandles.end()) {
      reusedSeHandles.push_back(old);
    }
    indexMaps[2][spare] = h;
  }
  // The values go into items 0 to 3, where PlayDatabaseSound reads them as it does for any other
  // entry.
  SetDatabaseString(g_SystemDatabase, kind + 1, spare, 0, name);
  SetDatabaseInt(g_SystemDatabase, kind + 1, spare, 1, volume);
  SetDatabaseInt(g_SystemDatabase, kind + 1, spare, 2, tempo);
  SetDatabaseInt(g_SystemDatabase, kind + 1, spare, 3, loopOrKey);
  const int counter = runtime.spareSoundCounters[k];
  // (counter + 9) % 10 is the spare entry used before this one: 4 gives 3, and 0 gives 9.
  SetDatabaseString(g_SystemDatabase, kind + 1, FirstSpare(kind) + (counter + 9) % 10, 0, "");
  // After ten sounds the count returns to 0 and the oldest spare entry is used again.
  runtime.spareSoundCounters[k] = (counter + 1) % 10;
  return spare;
}

void ResetSoundForTitle() {
  for (int kind = 0; kind < 3; ++kind) g_SoundControl.PlayDatabaseSound(kind, -1, 0, 0, -1);
  // A stop without a fade still needs the pass at count 0, where MIDI music is stopped. With a
  // FrameStep of 1 the count goes from 1 to 0 in the first pass and to idle in the second.
  for (int i = 0; i < 3; ++i) g_SoundControl.UpdateSoundFades();
  g_SoundLibrary.DeleteAllSoundHandles();
  {
    // Making a fresh record also empties the shared file-name maps, which is why the handles are
    // deleted before this.
    SoundControl fresh;
    g_SoundControl.CopyAssignSoundControl(fresh);
    fresh.DestroySoundControl();
  }
  // The copied record has no MIDI states yet, so the table is sized here. Its midiPreloaded is
  // false, so the next play loads the MIDI files again.
  g_SoundControl.InitSoundControl();
  g_SoundControl.UpdateSoundFades();
}
