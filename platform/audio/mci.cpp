// The MIDI sequencer of the multimedia control interface (see mci.h).
#include "platform/audio/mci.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/midi_synth.h"
#include "platform/win32/user32.h"

namespace ZeRad {

namespace {

// Dispatches MCI commands to MIDI sequencers kept in one mutex-guarded table, keyed by device id.
// An open reads and checks the file, gives the sequencer its own synthesizer and files it under a
// new id; later commands find it by that id. The end of a song arrives on the device's thread
// through SongEnded, which takes no table lock and shares just the atomic notice window with the
// command side.
constexpr MCIDEVICEID kAllDevices = 0xFFFF;

// Held by unique_ptr so that its address stays put: the synthesizer keeps a raw pointer to it for
// SongEnded. The synthesizer is the last member and so is destroyed first, while the notice window
// its callback reads still exists.
struct Sequencer {
  MCIDEVICEID id = 0;
  std::vector<std::uint8_t> image;
  // The window that takes the notice of the play now running; 0 when none is wanted.
  std::atomic<HWND> notifyWindow{nullptr};
  MidiSynth synth;
};

struct Devices {
  std::mutex mutex;
  std::map<MCIDEVICEID, std::unique_ptr<Sequencer>> open;
  MCIDEVICEID next = 1;
};
Devices& TheDevices() {
  static Devices devices;
  return devices;
}

// Runs on the device's thread when a song has played to its end.
void SongEnded(void* user) {
  auto* sequencer = static_cast<Sequencer*>(user);
  // Taking and clearing the window in one step lets a play post its notice at most once.
  HWND window = sequencer->notifyWindow.exchange(nullptr);
  if (window != nullptr) PostMessageW(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(sequencer->id));
}

bool SameTextIgnoringCase(const char16_t* a, const char16_t* b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  // Equal only if both texts ended together, so "seq" does not match "sequencer".
  return *a == *b;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW* params) {
  if (params == nullptr || (flags & MCI_OPEN_ELEMENT) == 0 || params->lpstrElementName == nullptr) return MCIERR_MISSING_PARAMETER;
  if ((flags & MCI_OPEN_TYPE) != 0 && (params->lpstrDeviceType == nullptr || !SameTextIgnoringCase(params->lpstrDeviceType, u"sequencer"))) {
    return MCIERR_INVALID_DEVICE_NAME;
  }
  auto sequencer = std::make_unique<Sequencer>();
  if (!MidiSynth_ReadFile(params->lpstrElementName, &sequencer->image)) return MCIERR_FILE_NOT_FOUND;
  if (!MidiSynth_IsMidiImage(sequencer->image)) return MCIERR_INVALID_FILE;
  Devices& devices = TheDevices();
  std::lock_guard hold(devices.mutex);
  // The id is set before the synthesizer opens because SongEnded reads it; an open that then fails
  // still uses up its number.
  sequencer->id = devices.next++;
  // 0xFFFF is never given out, since a close reads it as every device.
  if (devices.next == kAllDevices) devices.next = 1;
  if (!sequencer->synth.Open(true, &SongEnded, sequencer.get())) return MCIERR_HARDWARE;
  params->wDeviceID = sequencer->id;
  devices.open.emplace(sequencer->id, std::move(sequencer));
  return 0;
}

}  // namespace

}  // namespace ZeRad

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR params) {
  using namespace ZeRad;
  if ((flags & MCI_WAIT) != 0) return MCIERR_UNRECOGNIZED_COMMAND;  // nothing may block the caller here
  if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(params));
  Devices& devices = TheDevices();
  std::unique_lock hold(devices.mutex);
  if (message == MCI_CLOSE) {
    // Closed sequencers are moved out of the table and destroyed after the unlock, so other
    // commands need not wait for their teardown.
    std::vector<std::unique_ptr<Sequencer>> closing;
    for (auto it = devices.open.begin(); it != devices.open.end();) {
      if (device == kAllDevices || it->first == device) {
        it->second->notifyWindow.store(nullptr);
        closing.push_back(std::move(it->second));
        it = devices.open.erase(it);
      } else {
        ++it;
      }
    }
    hold.unlock();
    if (closing.empty()) return MCIERR_INVALID_DEVICE_ID;
    closing.clear();  // each synthesizer leaves the device before it is freed
    return 0;
  }
  const auto found = devices.open.find(device);
  // Only a close understands 0xFFFF; a play or stop sent to it ends here.
  if (found == devices.open.end()) return MCIERR_INVALID_DEVICE_ID;
  Sequencer& sequencer = *found->second;
  switch (message) {
    case MCI_PLAY: {
      const auto* play = reinterpret_cast<const MCI_PLAY_PARMS*>(params);
      if ((flags & (MCI_NOTIFY | MCI_FROM | MCI_TO)) != 0 && play == nullptr) return MCIERR_MISSING_PARAMETER;
      // Songs play from their start: a later start or an end point is not offered.
      if ((flags & MCI_TO) != 0 || ((flags & MCI_FROM) != 0 && play->dwFrom != 0)) return MCIERR_OUTOFRANGE;
      // Cleared before the old song is replaced, and set again only once the new one has started,
      // so a failed play leaves no notice behind.
      sequencer.notifyWindow.store(nullptr);
      if (!sequencer.synth.Play(sequencer.image, 0)) return MCIERR_INVALID_FILE;
      if ((flags & MCI_NOTIFY) != 0) sequencer.notifyWindow.store(reinterpret_cast<HWND>(play->dwCallback));
      return 0;
    }
    case MCI_STOP:
      sequencer.notifyWindow.store(nullptr);
      sequencer.synth.Stop();
      return 0;
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
}
