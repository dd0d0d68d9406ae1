// ShowMessageBox over the system message box, see message_box.h.
#include "engine/core/message_box.h"

#include <string>

#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "platform/win32/user32.h"

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type) {
  const std::u16string wideText = ConvertUtf8ToWide(text);
  const std::u16string wideCaption = ConvertUtf8ToWide(caption);
  const int answer = MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), type);
  if (Win32_MessageBoxFellBack()) {
    // Nobody may have seen the box: its text is kept in the error log as well.
    AppendErrorLog("[" + std::string(caption) + "]");
    AppendErrorLog(text);
    AppendErrorLog("--------------------");
  }
  return answer;
}
