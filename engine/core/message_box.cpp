// ShowMessageBox over the system message box, see message_box.h.
#include "engine/core/message_box.h"

#include <string>

#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "platform/win32/user32.h"

namespace {

// The log makes its own CR LF of each line feed: a box's CR LF goes in as a line feed, or the
// log would get CR CR LF.
std::string WithLineFeeds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

}  // namespace

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type) {
  // Every box is an error or a question of the run, and may go unseen (headless, or a box
  // closed without reading it): the log keeps it, before the box waits, so it is there even
  // when the run is ended from outside while the box waits.
  AppendErrorLog("[" + WithLineFeeds(caption) + "]");
  AppendErrorLog(WithLineFeeds(text));
  AppendErrorLog("--------------------");
  const std::u16string wideText = ConvertUtf8ToWide(text);
  const std::u16string wideCaption = ConvertUtf8ToWide(caption);
  return MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}
