// ShowMessageBox over the system message box, see message_box.h.
#include "engine/core/message_box.h"

#include "engine/core/text_encoding.h"
#include "platform/win32/user32.h"

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type) {
  const std::u16string wideText = ConvertUtf8ToWide(text);
  const std::u16string wideCaption = ConvertUtf8ToWide(caption);
  return MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}
