// The message lookups: the engine writes every user-visible message as its Japanese text and
// passes it here before showing, formatting or logging it. The answer is the message in the
// current `InterfaceLanguage`, or "<ERROR STRING>" when the text is no key of the catalog or
// the language is neither 0 (Japanese) nor 1 (English).
//
// Every answer points at constant text that lives for the whole run, so callers may keep it
// as long as they like, and a change of language never touches texts handed out before. Both
// lookups are safe to call from any thread.
//
// Format strings come back with the placeholders of their key; format them with the library's
// own formatter (the "%I64d" of some rows is its conversion, not the C library's).
#pragma once

#include <string_view>

// The message as UTF-8, NUL-terminated.
const char* LocalizeText(std::u16string_view source);

// The message as UTF-16, NUL-terminated, for message boxes and wide formatting.
const char16_t* LocalizeTextWide(std::u16string_view key);
