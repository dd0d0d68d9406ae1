// Reloading every engine graphic after the window mode or size changed (which loses the
// library's graphs), and the copy of the selected text to the clipboard (F2).
#pragma once

void ReloadAllGraphics();
// The text under the choice cursor, or of the string picture under the mouse, with its text
// codes removed, onto the clipboard; only while "SelectedText_to_ClipBoard_F2=" and
// "ClipBoard_Use=" allow it.
void CopySelectedTextToClipboard();
