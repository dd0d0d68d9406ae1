// The font calls of the game library: Font handles (type 8) with their glyph caches, the
// default font (handle -2 in every call) and its settings, face-name checks, and drawing and
// measuring strings. Strings are in the font's char code unless a call says "wide".
#pragma once

#include <cstdint>

namespace ZeRad {

struct DEFAULT_FONT_STATE;

// ---- handles ----
int CreateFontToHandle(const char* name, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                       int handle);
int IsFontHandleValid(int handle);
int SetFontHandleSpace(int space, int handle);
int SetFontHandleLineSpace(int lineSpace, int handle);
int SetFontHandleCharCode(int charCode, int handle);
int SetFontHandleLostFlag(int handle, int* flag);
int GetFontHandleSize(int handle);
int GetFontHandleSpace(int handle);
int GetFontUsesTextureCache(int handle);
int GetFontHandleState(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                       int* edgeSize, int* italic);
int AddFontImageGlyph(int handle, const char* character, int graph, int x, int y, int advance);
int AddFontImageGlyphWide(int handle, const char16_t* character, int graph, int x, int y, int advance);
int RemoveFontSubstitute(int handle, int substitute);
int RefreshFontHandles();
int Font_Handle_InitType();
int Font_Terminate();
// The graphics front end's name for the refresh after a device reset.
int Font_RebuildAll();
// The default font's face, size, thickness, type, char set, edge size, italic flag and spacing;
// -1 when there is no default font (nothing is made). A screen-mode change reads them before
// graphics ends and gives them back, as settings the next font start-up keeps, before it starts.
int Font_Default_GetState(DEFAULT_FONT_STATE* out);
int Font_Default_SetState(const DEFAULT_FONT_STATE* state);

// Draws the on-screen log's lines over the frame with its own edged font (made at the first
// draw, of the overlay's font size).
int ScreenLog_Draw();

// ---- default font and settings ----
int ResetFontHandles();
int SetDefaultFontName(const char* name, int charSet);
int SetDefaultFontNameWide(const char16_t* name, int charSet);
int SetDefaultFontType(int type);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontSpacing(int spacing);
int SetDefaultFontSettings(const char16_t* name, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic);
int SetFontCacheGlyphCount(int count);
int IsFontNameAvailable(const char* name, int charSet);
int EnumFontNames(char* names, int maximum, int japaneseOnly, int byCharSet, int charSet, const char* face,
                  int checkFlag);

// ---- drawing and measuring ----
int DrawStringWithFont(int x, int y, const char* text, unsigned colour, int font, unsigned edgeColour,
                       int vertical);
int DrawStringWithFontWide(int x, int y, const char16_t* text, int length, unsigned colour, int font,
                           unsigned edgeColour, int vertical);
int DrawStringDefaultFont(int x, int y, const char* text, unsigned colour, unsigned edgeColour);
int DrawFormattedText(int x, int y, unsigned colour, const char* format, ...);
int DrawScaledStringWithFont(float x, float y, double scaleX, double scaleY, const char* text, unsigned colour,
                             int font, unsigned edgeColour, int vertical);
int DrawScaledStringWithFontWideF(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                                  unsigned colour, int font, unsigned edgeColour, int vertical);
int DrawScaledStringWithFontWide(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                 unsigned colour, int font, unsigned edgeColour, int vertical);
int DrawRotatedStringWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                              double angle, unsigned colour, int font, unsigned edgeColour, int vertical,
                              const char* text);
int DrawRotatedStringWithFontWide(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, unsigned colour, int font, unsigned edgeColour, int vertical,
                                  const char16_t* text, int length);
int GetStringWidthWithFont(const char* text, int length, int font, int vertical);
int GetStringWidthWithFontWide(const char16_t* text, int length, int limit, int font, int vertical);
int GetStringWidthDefaultFont(const char* text, int length, int vertical);
int GetStringWidthWithFontWideScaled(double scaleX, const char16_t* text, int length, int limit, int font,
                                     int vertical);

}  // namespace ZeRad
