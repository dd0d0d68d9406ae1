// The message and choice windows of the main scene: built at the first title start (after the
// library started), updated and drawn once per map frame, their images reset after a graphics
// restore.
#pragma once

class MessageWindow;
class ChoiceWindow;

struct SceneWindows;
// Null until the first reset builds them.
SceneWindows* GetSceneWindows();
MessageWindow* GetMessageWindow();
ChoiceWindow* GetChoiceWindow();

// Builds the windows on the first call; afterwards reloads their images (the choice window's,
// then the message window's).
void ResetSceneWindows();
// The choice window, then the message window.
void UpdateSceneWindows();
// The message window, then the choice window.
void DrawSceneWindows();
// Close the window and let its runner go (an aborted runner); without built windows only the
// pending text and the link are dropped.
void CloseSceneMessageWindow();
void CloseSceneChoiceWindow();
// Releases both windows and their images.
void DestroySceneWindows();
// Releases the windows' images and leaves the windows without any until their next reset.
void ReleaseSceneWindowImages();
