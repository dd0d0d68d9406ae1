// The dump of the engine's whole state. Each record's fields are listed once, in
// EngineStateFields; the dump writes a record with a line per field (a record inside it, or a
// list of records, with a line per field of each), and the small records of the game data (a
// command, a move route, a page) as one line. A long value is written as its count and a hash.
#include "engine/top/engine_state_dump.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/debug_window.h"
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_draw_list.h"
#include "engine/map/map_draw_set.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/map/panorama_fog.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/screen_mask.h"
#include "engine/services/sound_control.h"
#include "engine/text/choice_window.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/message_window.h"
#include "engine/text/scene_windows.h"
#include "engine/top/debug_keys.h"
#include "engine/top/debug_overlays.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"
#include "library/core/input.h"
#include "library/core/state_dump.h"
#include "library/core/state_lines.h"
#include "library/core/window_state.h"
#include "library/font/font.h"
#include "library/font/key_input.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/mask.h"
#include "library/graphics/window_output.h"
#include "library/sound/sound.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"

namespace state_dump {

// Where a store's pointer leads: the running game's record, none, or a record of its own.
template <class T>
std::string AddressedAs(const T* pointer, const T* live) {
  // A raw address differs from run to run and would show up as a difference between two otherwise
  // equal dumps, so only the relation to the live object is written. When live itself is null, a
  // pointer that is set gives "own".
  if (pointer == nullptr) return "null";
  return pointer == live ? "live" : "own";
}

// A callable can be neither compared nor printed, so the dump tells only whether one is there.
std::string HookState(const std::function<void()>& hook) { return hook ? "set" : "empty"; }

}  // namespace state_dump

// Every field of every record the dump lists, by name. A record's classes name this struct a
// friend, so that their private fields are listed too.
struct EngineStateFields {
// Hands the visitor the field's name as text together with its value, so a name in the dump cannot
// drift from the member. It relies on the parameters being called v and r in each Visit and brings
// its own semicolon, which is why the lists below have none. A member added to a record appears in
// the dump only once it is added here as well.
#define DUMP_FIELD(field) v(#field, r.field);
  // The overloads of Visit are chosen by the record's type, and the order inside each is the order
  // of the dumped lines. Members with neutral names, such as reservedByte1 or sysValue30, are
  // listed like the others, so that a change in them shows in a comparison too.
  template <class V>
  static void Visit(V& v, const Game_ScreenState& r) {
    DUMP_FIELD(drawFrameRatio) DUMP_FIELD(reservedByte1) DUMP_FIELD(reservedByte2) DUMP_FIELD(playSeconds)
    DUMP_FIELD(reservedInt1) DUMP_FIELD(sysValue30) DUMP_FIELD(currentBgm) DUMP_FIELD(currentBgs)
    DUMP_FIELD(measuredFps) DUMP_FIELD(titleBarValue32) DUMP_FIELD(sysValue0) DUMP_FIELD(messagePosX)
    DUMP_FIELD(messagePosY) DUMP_FIELD(choicePosX) DUMP_FIELD(choicePosY) DUMP_FIELD(choiceSetting17)
    DUMP_FIELD(choiceSetting18) DUMP_FIELD(choiceSetting19) DUMP_FIELD(choiceSetting7) DUMP_FIELD(tone)
    DUMP_FIELD(toneTarget) DUMP_FIELD(toneStart) DUMP_FIELD(toneFramesLeft) DUMP_FIELD(toneDuration)
    DUMP_FIELD(flashColor) DUMP_FIELD(flashFramesLeft) DUMP_FIELD(flashDuration) DUMP_FIELD(sysValue24)
    DUMP_FIELD(frameSkipMode) DUMP_FIELD(baseFontSize) DUMP_FIELD(panoramaSetting66)
    DUMP_FIELD(panoramaSetting67) DUMP_FIELD(panoramaSetting68) DUMP_FIELD(fogSetting61)
    DUMP_FIELD(fogSetting62) DUMP_FIELD(fogSetting63) DUMP_FIELD(fogSetting64) DUMP_FIELD(fogSetting65)
    DUMP_FIELD(playerSetting36) DUMP_FIELD(keyRepeatDelay) DUMP_FIELD(keyRepeatInterval)
    DUMP_FIELD(lastSaveSlot) DUMP_FIELD(playerFlag) DUMP_FIELD(messageWindowSetting5)
    DUMP_FIELD(messageWindowSetting6) DUMP_FIELD(mapVisible) DUMP_FIELD(followerSpacing)
    DUMP_FIELD(runnerSetting39) DUMP_FIELD(keyInputBoxSetting40) DUMP_FIELD(keyInputBoxSetting41)
    DUMP_FIELD(messageSetting9) DUMP_FIELD(stringPictureProgress) DUMP_FIELD(messageSetting10)
    DUMP_FIELD(choiceFade) DUMP_FIELD(pixelMoveFlag) DUMP_FIELD(rendererSetting21)
    DUMP_FIELD(windowsSetting73) DUMP_FIELD(transitionRule) DUMP_FIELD(transitionFrames)
    DUMP_FIELD(transitionFlag) DUMP_FIELD(eventStrings) DUMP_FIELD(extraValues) DUMP_FIELD(choiceSetting22)
    DUMP_FIELD(panoramaState) DUMP_FIELD(fogState) DUMP_FIELD(keyInputSetting59) DUMP_FIELD(keyInputSetting60)
    DUMP_FIELD(keyCode) DUMP_FIELD(padButtonMask) DUMP_FIELD(mapFrameCounter) DUMP_FIELD(systemString25)
    DUMP_FIELD(systemString26) DUMP_FIELD(bgmVolume) DUMP_FIELD(bgsVolume) DUMP_FIELD(seVolume)
    DUMP_FIELD(bgmFileName) DUMP_FIELD(bgsFileName) DUMP_FIELD(bgmFileVolume) DUMP_FIELD(bgmFileTempo)
    DUMP_FIELD(bgmFileLoop) DUMP_FIELD(bgsFileVolume) DUMP_FIELD(bgsFileTempo) DUMP_FIELD(bgsFileLoop)
    DUMP_FIELD(panoramaFileName) DUMP_FIELD(fogFileName) DUMP_FIELD(reservedString1)
    DUMP_FIELD(reservedString2) DUMP_FIELD(reservedString3) DUMP_FIELD(mouseCursorVisible)
    DUMP_FIELD(followersShown) DUMP_FIELD(spriteSetting49) DUMP_FIELD(keyInputBoxSetting42)
    DUMP_FIELD(moveRouteSetting50) DUMP_FIELD(rendererSetting23) DUMP_FIELD(mapDrawSetting121)
    DUMP_FIELD(mapWorkLists) DUMP_FIELD(pictureSampling) DUMP_FIELD(mapDrawSetting122)
    DUMP_FIELD(rendererSetting125) DUMP_FIELD(mapSaveSetting127) DUMP_FIELD(zoomSetting129)
    DUMP_FIELD(zoomSetting130) DUMP_FIELD(cameraSetting131) DUMP_FIELD(cameraSetting132)
    DUMP_FIELD(inputFlag134) DUMP_FIELD(inputFlag135) DUMP_FIELD(mapWorkLists2) DUMP_FIELD(mapDrawSetting139)
    DUMP_FIELD(effectScreen) DUMP_FIELD(effectsActive) DUMP_FIELD(hsbMode) DUMP_FIELD(hsbTarget1)
    DUMP_FIELD(hsbStart1) DUMP_FIELD(blurTarget1) DUMP_FIELD(blurStart1) DUMP_FIELD(hsbFramesLeft1)
    DUMP_FIELD(hsbDuration1) DUMP_FIELD(blurFramesLeft1) DUMP_FIELD(blurDuration1) DUMP_FIELD(hsbTarget2)
    DUMP_FIELD(hsbStart2) DUMP_FIELD(blurTarget2) DUMP_FIELD(blurStart2) DUMP_FIELD(hsbFramesLeft2)
    DUMP_FIELD(hsbDuration2) DUMP_FIELD(blurFramesLeft2) DUMP_FIELD(blurDuration2) DUMP_FIELD(mapShotImage)
    DUMP_FIELD(screenShotImage) DUMP_FIELD(mapShotGraph) DUMP_FIELD(screenShotGraph)
    DUMP_FIELD(mapShotRequested) DUMP_FIELD(screenShotRequested) DUMP_FIELD(screenShotTaken)
    DUMP_FIELD(mapShotTaken) DUMP_FIELD(tileMaskUse) DUMP_FIELD(choiceOffset26) DUMP_FIELD(choiceOffset27)
    DUMP_FIELD(windowTitle) DUMP_FIELD(userFontNames) DUMP_FIELD(defaultFontName) DUMP_FIELD(fontSlotStates)
    DUMP_FIELD(languageOverride) DUMP_FIELD(pictureTileNames) DUMP_FIELD(pictureTileOffsetsX)
    DUMP_FIELD(pictureTileOffsetsY) DUMP_FIELD(pictureTileSizes) DUMP_FIELD(pictureTileFrameCounts)
    DUMP_FIELD(pictureTileFrameSpeeds)
  }
  // Two members tie in with the debug keys and overlays: sceneNumber is what the overlays set to
  // -1 when the program must end, and titleRefresh carries the title mode with its one-shot
  // requests -10 and -11. A dump taken between a request and its handling shows the request
  // itself.
  template <class V>
  static void Visit(V& v, const Game_Runtime& r) {
    DUMP_FIELD(sceneNumber) DUMP_FIELD(text0) DUMP_FIELD(messageText) DUMP_FIELD(text1)
    DUMP_FIELD(transitionRulePath) DUMP_FIELD(choiceText) DUMP_FIELD(messageWindowState)
    DUMP_FIELD(messageInts) DUMP_FIELD(choiceLayout) DUMP_FIELD(choiceIndent) DUMP_FIELD(spare0)
    DUMP_FIELD(choiceInts) DUMP_FIELD(reservedCommonEvent) DUMP_FIELD(windowInputState) DUMP_FIELD(spareBytes)
    DUMP_FIELD(mapTransferPending) DUMP_FIELD(transitionActive) DUMP_FIELD(transitionHoldFlags)
    DUMP_FIELD(transferMap) DUMP_FIELD(transferX) DUMP_FIELD(transferY) DUMP_FIELD(transferExtra)
    DUMP_FIELD(spareInts) DUMP_FIELD(messageRunner) DUMP_FIELD(choiceRunner) DUMP_FIELD(screenCaptureRunner)
    DUMP_FIELD(spare1)
    DUMP_FIELD(windowFlags) DUMP_FIELD(transitionTimer) DUMP_FIELD(transitionFrames)
    DUMP_FIELD(loadedRuleGraph) DUMP_FIELD(captureGraph1) DUMP_FIELD(captureAtEnd) DUMP_FIELD(stateReplaced)
    DUMP_FIELD(captureGraph2) DUMP_FIELD(titleRefresh) DUMP_FIELD(spareSoundCounts)
    DUMP_FIELD(spareSoundCounters) DUMP_FIELD(rawBgmVolume) DUMP_FIELD(rawBgsVolume)
    DUMP_FIELD(lastFileSoundVolume) DUMP_FIELD(midiPausedForVolume) DUMP_FIELD(cursorLockMode)
    DUMP_FIELD(cursorClipEnable) DUMP_FIELD(tileDrawCache) DUMP_FIELD(textDrawInts) DUMP_FIELD(transitionMode)
    DUMP_FIELD(ruleGraphInUse) DUMP_FIELD(transitionCountdown) DUMP_FIELD(transitionLength)
    DUMP_FIELD(frameTiming) DUMP_FIELD(systemTexts) DUMP_FIELD(lastErrorText) DUMP_FIELD(graphicChanged)
    DUMP_FIELD(commandCounter) DUMP_FIELD(frameStartTime) DUMP_FIELD(runningRunner) DUMP_FIELD(textInputOpen)
    DUMP_FIELD(choiceTexts) DUMP_FIELD(lastMessageText) DUMP_FIELD(choiceCount) DUMP_FIELD(cancelChoice)
    DUMP_FIELD(choiceFlags) DUMP_FIELD(closeMessageFlag) DUMP_FIELD(closeChoiceFlag)
    DUMP_FIELD(messageWithChoices) DUMP_FIELD(choiceClosed) DUMP_FIELD(messageOpeningDelay)
    DUMP_FIELD(messageFinished) DUMP_FIELD(tilesetReload) DUMP_FIELD(messageShowing) DUMP_FIELD(choiceCursor)
    DUMP_FIELD(titleMode) DUMP_FIELD(clockUtc) DUMP_FIELD(clockOffset) DUMP_FIELD(downloadValues)
    DUMP_FIELD(downloadStatus) DUMP_FIELD(panoramaTextChanged) DUMP_FIELD(fogTextChanged)
    DUMP_FIELD(extraWait) DUMP_FIELD(updateDurations) DUMP_FIELD(drawDuration) DUMP_FIELD(autotileRebuild)
    DUMP_FIELD(clearScreenOnReset)
  }
  // commonRunners is the list that the debug-data overlay walks, and spareless members such as
  // events hold whole records with lines of their own. The members with a trailing underscore
  // describe the cell buckets; listing them beside the events shows a difference there even when
  // the events themselves agree.
  template <class V>
  static void Visit(V& v, const Game_MapState& r) {
    DUMP_FIELD(tileset) DUMP_FIELD(map) DUMP_FIELD(mapId) DUMP_FIELD(cameraX) DUMP_FIELD(cameraY)
    DUMP_FIELD(scrollDirectionX) DUMP_FIELD(scrollDirectionY) DUMP_FIELD(scrollDistanceX)
    DUMP_FIELD(scrollDistanceY) DUMP_FIELD(scrollStepX) DUMP_FIELD(scrollStepY) DUMP_FIELD(tilesetImageName)
    DUMP_FIELD(autotileImageNames) DUMP_FIELD(refreshRequest) DUMP_FIELD(tileTags) DUMP_FIELD(tileFlags)
    DUMP_FIELD(loadedTileFlags) DUMP_FIELD(events) DUMP_FIELD(commonRunners) DUMP_FIELD(frameCounter)
    DUMP_FIELD(loopX) DUMP_FIELD(loopY) DUMP_FIELD(shakePixelX) DUMP_FIELD(shakePixelY) DUMP_FIELD(shake)
    DUMP_FIELD(savedValues) DUMP_FIELD(zoom) DUMP_FIELD(zoomSpare) DUMP_FIELD(eventIndexByName)
    DUMP_FIELD(panoramaChange) DUMP_FIELD(panoramaIndex) DUMP_FIELD(panoramaFile) DUMP_FIELD(panoramaValues)
    DUMP_FIELD(reloadLayersAfterLoad) DUMP_FIELD(applyingLoadedSave) DUMP_FIELD(cellIndexValid_)
    DUMP_FIELD(bucketColumns_) DUMP_FIELD(bucketRows_) DUMP_FIELD(bucketHead_) DUMP_FIELD(bucketNext_)
    DUMP_FIELD(bucketOf_)
  }
  // Also serves the records derived from Game_Character: VisitSpread calls it for them before
  // their own overload. A field of the base therefore belongs here only, or a derived record would
  // write it twice.
  template <class V>
  static void Visit(V& v, const Game_Character& r) {
    DUMP_FIELD(graphicName) DUMP_FIELD(id) DUMP_FIELD(cellX) DUMP_FIELD(cellY) DUMP_FIELD(fineX)
    DUMP_FIELD(fineY) DUMP_FIELD(tileGraphic) DUMP_FIELD(opacity) DUMP_FIELD(blendMode) DUMP_FIELD(direction)
    DUMP_FIELD(pattern) DUMP_FIELD(standingPattern) DUMP_FIELD(initialDirection) DUMP_FIELD(graphicKind)
    DUMP_FIELD(routeRunning) DUMP_FIELD(through) DUMP_FIELD(leader) DUMP_FIELD(eightDirectionGraphic)
    DUMP_FIELD(spareBytes) DUMP_FIELD(moveType) DUMP_FIELD(moveSpeed) DUMP_FIELD(animationSpeed)
    DUMP_FIELD(moveFrequency) DUMP_FIELD(patternCounter) DUMP_FIELD(patternBase) DUMP_FIELD(stillCounter)
    DUMP_FIELD(jumpCounter) DUMP_FIELD(jumpHalfLength) DUMP_FIELD(waitCounter) DUMP_FIELD(rememberedDirection)
    DUMP_FIELD(route) DUMP_FIELD(savedRoute) DUMP_FIELD(routeIndex) DUMP_FIELD(savedRouteIndex)
    DUMP_FIELD(walkingAnimation) DUMP_FIELD(steppingAnimation) DUMP_FIELD(directionFix) DUMP_FIELD(onTop)
    DUMP_FIELD(turnedToPlayer) DUMP_FIELD(moveUnit) DUMP_FIELD(tallCollision) DUMP_FIELD(slideAlongWalls)
    DUMP_FIELD(slideThisMove) DUMP_FIELD(cachedShadowNumber) DUMP_FIELD(erased) DUMP_FIELD(partyStyle)
    DUMP_FIELD(stepped) DUMP_FIELD(moving) DUMP_FIELD(movingBefore) DUMP_FIELD(height) DUMP_FIELD(savedValues)
    DUMP_FIELD(spriteCellWidth) DUMP_FIELD(spriteCellHeight) DUMP_FIELD(fadeColour) DUMP_FIELD(fadeDuration)
    DUMP_FIELD(fadeFramesLeft) DUMP_FIELD(shakeAmplitudeX) DUMP_FIELD(shakeAmplitudeY)
    DUMP_FIELD(shakeHalfSwings) DUMP_FIELD(shakePeriod) DUMP_FIELD(shakeCounter) DUMP_FIELD(shakeOffsetX)
    DUMP_FIELD(shakeOffsetY) DUMP_FIELD(flashColour) DUMP_FIELD(flashPeriod) DUMP_FIELD(flashCounter)
    DUMP_FIELD(flashMode) DUMP_FIELD(lastStepDirection) DUMP_FIELD(optionBytes) DUMP_FIELD(stepTrail)
    DUMP_FIELD(opacityTarget) DUMP_FIELD(opacityStart) DUMP_FIELD(opacityFramesLeft)
    DUMP_FIELD(opacityDuration) DUMP_FIELD(overlayChips) DUMP_FIELD(fixedCell) DUMP_FIELD(alwaysAnimate)
    DUMP_FIELD(overlayChanged) DUMP_FIELD(screenMaskFlag) DUMP_FIELD(sprite) DUMP_FIELD(pixelOffsetX)
    DUMP_FIELD(pixelOffsetY) DUMP_FIELD(pixelMoveFlag) DUMP_FIELD(crossedCell) DUMP_FIELD(requestedPixelX)
    DUMP_FIELD(requestedPixelY) DUMP_FIELD(movedPixelX) DUMP_FIELD(movedPixelY)
    DUMP_FIELD(previousPixelTotals) DUMP_FIELD(pixelHistoryX) DUMP_FIELD(pixelHistoryY) DUMP_FIELD(pixelMoved)
    DUMP_FIELD(animationTimer) DUMP_FIELD(eventStepMode)
  }
  // Lists what an event adds to a character; the position, graphic and movement come from the
  // Game_Character overload. The two underscore members belong to the parallel run, so both the
  // runner and the flags around it are visible.
  template <class V>
  static void Visit(V& v, const Game_Event& r) {
    DUMP_FIELD(mapId) DUMP_FIELD(parallelRunner) DUMP_FIELD(activePage) DUMP_FIELD(pageCopy)
    DUMP_FIELD(trigger) DUMP_FIELD(started) DUMP_FIELD(mapEvent) DUMP_FIELD(commands)
    DUMP_FIELD(eraseFramesLeft) DUMP_FIELD(eraseLength) DUMP_FIELD(eraseStartOpacity)
    DUMP_FIELD(parallelRunning_) DUMP_FIELD(parallelResetPending_)
  }
  // Lists the player's own additions. The followers are records too, so their character fields
  // appear under this member and not beside it.
  template <class V>
  static void Visit(V& v, const Game_Player& r) {
    DUMP_FIELD(positionChanged) DUMP_FIELD(hold) DUMP_FIELD(heldStep) DUMP_FIELD(followers)
    DUMP_FIELD(lastCellX_) DUMP_FIELD(lastCellY_)
  }
  // children holds runners of this same type, so the dump goes down through the calls in progress,
  // one level of names for each. VisitSpread adds a line "box" after these fields for the string
  // input box, which the runner knows only by handle.
  template <class V>
  static void Visit(V& v, const Game_CommandRunner& r) {
    DUMP_FIELD(serial) DUMP_FIELD(parentSerial) DUMP_FIELD(mainFlag) DUMP_FIELD(depth) DUMP_FIELD(line)
    DUMP_FIELD(windowWait) DUMP_FIELD(routeWait) DUMP_FIELD(keyWait) DUMP_FIELD(mapId) DUMP_FIELD(eventId)
    DUMP_FIELD(commonEventId) DUMP_FIELD(waitFrames) DUMP_FIELD(children) DUMP_FIELD(branchStates)
    DUMP_FIELD(listSource) DUMP_FIELD(ownList) DUMP_FIELD(autoStartList) DUMP_FIELD(loopStack)
    DUMP_FIELD(loopCountStack) DUMP_FIELD(previousKeyCode) DUMP_FIELD(previousPadButtons)
    DUMP_FIELD(textInputHandle) DUMP_FIELD(textInputTarget) DUMP_FIELD(textInputPreviousText)
    DUMP_FIELD(textInputCancelRefused) DUMP_FIELD(codeToTest) DUMP_FIELD(downloadWait)
    DUMP_FIELD(routeWaitCharacter) DUMP_FIELD(stopRequest) DUMP_FIELD(parallelFlag) DUMP_FIELD(returnTarget)
    DUMP_FIELD(returnSource) DUMP_FIELD(scrollWait) DUMP_FIELD(currentCommand)
  }
  // runner is a list that is empty while the common event is not running, so an idle entry still
  // shows its index and an empty list.
  template <class V>
  static void Visit(V& v, const CommonEventRunner& r) {
    DUMP_FIELD(commonEventIndex) DUMP_FIELD(runner)
  }
  template <class V>
  static void Visit(V& v, const Game_VariableStore& r) {
    // The store points at records that are dumped elsewhere under their own names. Following the
    // pointers would write those records a second time, so only their state is given.
    v("screenState", state_dump::AddressedAs(r.screenState, &g_ScreenState));
    // Compared with null as the live object, so a set pointer reads "own" and an unset one "null";
    // "live" cannot come up for the map or the player.
    v("mapState", state_dump::AddressedAs<Game_MapState>(r.mapState, nullptr));
    v("player", state_dump::AddressedAs<Game_Player>(r.player, nullptr));
    // variableTables are the tables that the variable overlay lists, table t being reached there
    // by call number 2000000 + 100000 * t.
    DUMP_FIELD(savedRandomState)
    DUMP_FIELD(currentMapNumber) DUMP_FIELD(eventSelfVariables) DUMP_FIELD(variableTables)
    DUMP_FIELD(stringVariables) DUMP_FIELD(commonSelfNumbers) DUMP_FIELD(commonSelfStrings)
  }
  // Holds the result of input handling next to what it was made from, for example keys beside
  // rawKeys and prevKeys, so a comparison can show at which stage two runs part. padX and padX_
  // are two separate members; neither entry is a duplicate to be removed.
  template <class V>
  static void Visit(V& v, const InputState& r) {
    DUMP_FIELD(mousePrevLeft) DUMP_FIELD(mousePrevRight) DUMP_FIELD(mousePrevMiddle) DUMP_FIELD(up)
    DUMP_FIELD(down) DUMP_FIELD(left) DUMP_FIELD(right) DUMP_FIELD(ctrlHeld) DUMP_FIELD(shiftHeld)
    DUMP_FIELD(ctrlNew) DUMP_FIELD(shiftNew) DUMP_FIELD(altHeld) DUMP_FIELD(upNew) DUMP_FIELD(downNew)
    DUMP_FIELD(leftNew) DUMP_FIELD(rightNew) DUMP_FIELD(pairUp) DUMP_FIELD(pairDown) DUMP_FIELD(pairLeft)
    DUMP_FIELD(pairRight) DUMP_FIELD(fourUp) DUMP_FIELD(fourDown) DUMP_FIELD(fourLeft) DUMP_FIELD(fourRight)
    DUMP_FIELD(mouseLeft) DUMP_FIELD(mouseRight) DUMP_FIELD(mouseMiddle) DUMP_FIELD(mouseLeftNew)
    DUMP_FIELD(mouseRightNew) DUMP_FIELD(mouseMiddleNew) DUMP_FIELD(mouseX) DUMP_FIELD(mouseY)
    DUMP_FIELD(code8) DUMP_FIELD(code4) DUMP_FIELD(codeNew) DUMP_FIELD(code4Repeat) DUMP_FIELD(code8Changed)
    DUMP_FIELD(code8Repeat) DUMP_FIELD(wheel) DUMP_FIELD(mouseDX) DUMP_FIELD(mouseDY) DUMP_FIELD(vertical)
    DUMP_FIELD(verticalNew) DUMP_FIELD(verticalRepeat) DUMP_FIELD(horizontal) DUMP_FIELD(horizontalNew)
    DUMP_FIELD(horizontalRepeat) DUMP_FIELD(liveHeld) DUMP_FIELD(liveNew) DUMP_FIELD(buttonHeld)
    DUMP_FIELD(buttonNew) DUMP_FIELD(liveCode8) DUMP_FIELD(liveCodeNew) DUMP_FIELD(f2) DUMP_FIELD(f2New)
    DUMP_FIELD(f3) DUMP_FIELD(f3New) DUMP_FIELD(f4) DUMP_FIELD(f4New) DUMP_FIELD(f5) DUMP_FIELD(f5New)
    DUMP_FIELD(f6) DUMP_FIELD(f6New) DUMP_FIELD(f7) DUMP_FIELD(f7New) DUMP_FIELD(f9) DUMP_FIELD(f9New)
    DUMP_FIELD(f8) DUMP_FIELD(f8New) DUMP_FIELD(f10) DUMP_FIELD(f10New) DUMP_FIELD(f10Released)
    DUMP_FIELD(f11) DUMP_FIELD(f11New) DUMP_FIELD(f12) DUMP_FIELD(f12New) DUMP_FIELD(systemKey)
    DUMP_FIELD(systemKeyNew) DUMP_FIELD(mousePrevX) DUMP_FIELD(mousePrevY) DUMP_FIELD(mouseRawX)
    DUMP_FIELD(mouseRawY) DUMP_FIELD(keys) DUMP_FIELD(rawKeys) DUMP_FIELD(prevKeys) DUMP_FIELD(decisionRepeat)
    DUMP_FIELD(cancelRepeat) DUMP_FIELD(decisionHoldFrames) DUMP_FIELD(cancelHoldFrames) DUMP_FIELD(spareInt)
    DUMP_FIELD(enterHeld) DUMP_FIELD(enterNew) DUMP_FIELD(padBits) DUMP_FIELD(simDecision)
    DUMP_FIELD(simCancel) DUMP_FIELD(simSub) DUMP_FIELD(simUp) DUMP_FIELD(simDown) DUMP_FIELD(simLeft)
    DUMP_FIELD(simRight) DUMP_FIELD(simKeys) DUMP_FIELD(simMouseLeft) DUMP_FIELD(simMouseMiddle)
    DUMP_FIELD(simMouseRight) DUMP_FIELD(simWheelSet) DUMP_FIELD(simMouseX) DUMP_FIELD(simMouseY)
    DUMP_FIELD(simWheel) DUMP_FIELD(simSpare) DUMP_FIELD(keyEnable) DUMP_FIELD(enableDecision)
    DUMP_FIELD(enableCancel) DUMP_FIELD(enableSub) DUMP_FIELD(enableUp) DUMP_FIELD(enableDown)
    DUMP_FIELD(enableLeft) DUMP_FIELD(enableRight) DUMP_FIELD(enableMove) DUMP_FIELD(enableMouse)
    DUMP_FIELD(enablePad) DUMP_FIELD(escapeHeld) DUMP_FIELD(escapeNew) DUMP_FIELD(hatUsable)
    DUMP_FIELD(windowsKey) DUMP_FIELD(windowsKeyNew) DUMP_FIELD(pad) DUMP_FIELD(padX) DUMP_FIELD(simEnter)
    DUMP_FIELD(hatRaw) DUMP_FIELD(hatLastCardinal) DUMP_FIELD(hatResolved) DUMP_FIELD(padX_) DUMP_FIELD(padY)
    DUMP_FIELD(padSpare1) DUMP_FIELD(padSpare2) DUMP_FIELD(padRx) DUMP_FIELD(padRy) DUMP_FIELD(padSpare3)
    DUMP_FIELD(padSpare4) DUMP_FIELD(leftTrigger) DUMP_FIELD(rightTrigger) DUMP_FIELD(padZ)
  }
  // This record comes from CurrentInputHistory and is dumped as "inputHistory", apart from
  // g_InputState. Two runs may agree in the input state and still part one poll later if this
  // record differs.
  template <class V>
  static void Visit(V& v, const InputHistory& r) {
    DUMP_FIELD(deadZoneSet) DUMP_FIELD(ctrl) DUMP_FIELD(shift) DUMP_FIELD(systemKey) DUMP_FIELD(enter)
    DUMP_FIELD(escape) DUMP_FIELD(windowsKey) DUMP_FIELD(live) DUMP_FIELD(buttons) DUMP_FIELD(directions)
    DUMP_FIELD(liveDirections) DUMP_FIELD(livePairs) DUMP_FIELD(keptFromGame) DUMP_FIELD(liveKept)
    DUMP_FIELD(mouseKept) DUMP_FIELD(f) DUMP_FIELD(code8) DUMP_FIELD(repeatCounter) DUMP_FIELD(wasActive)
  }
  // The pictures are written in list order, the order whose positions the picture overlay keeps in
  // its own list. The other three members are listed beside them, so stale lookup values can be
  // told from changed pictures.
  template <class V>
  static void Visit(V& v, const Game_PictureList& r) {
    DUMP_FIELD(pictures) DUMP_FIELD(indexedCount) DUMP_FIELD(bucketBounds) DUMP_FIELD(lastFoundPosition)
  }
  // Many values come in pairs, such as x with xStart and opacity with opacityStart, and are read
  // together with framesLeft and duration to see how far a move has got. The drawn members are the
  // place of the last drawing, from which the picture overlay makes its small map. textRenderer
  // and effects are records with their own overloads.
  template <class V>
  static void Visit(V& v, const Game_PictureObject& r) {
    DUMP_FIELD(graph) DUMP_FIELD(previousGraph) DUMP_FIELD(textRenderer) DUMP_FIELD(divisionGraphs)
    DUMP_FIELD(previousDivisionGraphs) DUMP_FIELD(markedFileName) DUMP_FIELD(fileName) DUMP_FIELD(x)
    DUMP_FIELD(xStart) DUMP_FIELD(y) DUMP_FIELD(yStart) DUMP_FIELD(pattern) DUMP_FIELD(opacity)
    DUMP_FIELD(opacityStart) DUMP_FIELD(blendMode) DUMP_FIELD(framesLeft) DUMP_FIELD(duration)
    DUMP_FIELD(angle) DUMP_FIELD(angleStart) DUMP_FIELD(partWidth) DUMP_FIELD(partWidthStart)
    DUMP_FIELD(partHeight) DUMP_FIELD(partHeightStart) DUMP_FIELD(zoomX) DUMP_FIELD(zoomXStart)
    DUMP_FIELD(zoomY) DUMP_FIELD(zoomYStart) DUMP_FIELD(color) DUMP_FIELD(colorStart) DUMP_FIELD(drawShiftX)
    DUMP_FIELD(drawShiftY) DUMP_FIELD(cornerX) DUMP_FIELD(cornerXStart) DUMP_FIELD(cornerY)
    DUMP_FIELD(cornerYStart) DUMP_FIELD(fourPoint) DUMP_FIELD(pendingTexts) DUMP_FIELD(pendingCommands)
    DUMP_FIELD(isString) DUMP_FIELD(isSized) DUMP_FIELD(followsMap) DUMP_FIELD(frameMode) DUMP_FIELD(anchor)
    DUMP_FIELD(anchorStart) DUMP_FIELD(number) DUMP_FIELD(divisionsX) DUMP_FIELD(divisionsY)
    DUMP_FIELD(erasing) DUMP_FIELD(erased) DUMP_FIELD(notLoaded) DUMP_FIELD(drawnLeft) DUMP_FIELD(drawnRight)
    DUMP_FIELD(drawnTop) DUMP_FIELD(drawnBottom) DUMP_FIELD(drawnCornerX) DUMP_FIELD(drawnCornerY)
    DUMP_FIELD(drawnOpacity) DUMP_FIELD(effects) DUMP_FIELD(shownFrom) DUMP_FIELD(movedFrom)
    DUMP_FIELD(shapeKind) DUMP_FIELD(shapeParam) DUMP_FIELD(shapeFilled) DUMP_FIELD(samplingMode)
    DUMP_FIELD(movieTime) DUMP_FIELD(moviePlayState) DUMP_FIELD(movieLoop) DUMP_FIELD(movieVolume)
    DUMP_FIELD(movieSpeed) DUMP_FIELD(movieReapply) DUMP_FIELD(effectActive) DUMP_FIELD(filterList)
    DUMP_FIELD(filterCopyGraph) DUMP_FIELD(unfilteredGraph) DUMP_FIELD(unfilteredDivisionGraphs)
    DUMP_FIELD(maskUse) DUMP_FIELD(captureSource) DUMP_FIELD(cutEnabled) DUMP_FIELD(cutX) DUMP_FIELD(cutWidth)
    DUMP_FIELD(cutY) DUMP_FIELD(cutHeight) DUMP_FIELD(imageWidth) DUMP_FIELD(imageHeight) DUMP_FIELD(isMovie)
  }
  // Reached through the effects member of a picture. Both running effects and the offsets they
  // leave are listed, so a picture that looks shifted can be followed back to its cause.
  template <class V>
  static void Visit(V& v, const PictureEffects& r) {
    DUMP_FIELD(flash) DUMP_FIELD(pulse) DUMP_FIELD(tint) DUMP_FIELD(offset) DUMP_FIELD(shake)
    DUMP_FIELD(pointZoom) DUMP_FIELD(pulsing) DUMP_FIELD(breath) DUMP_FIELD(cellAnim) DUMP_FIELD(rotation)
    DUMP_FIELD(extraZoom) DUMP_FIELD(angleOffset) DUMP_FIELD(opacityOffset)
  }
  // One overload serves several owners: pictures, the message window and the choice window all
  // hold a renderer, and the name in front tells which one a line belongs to. text, sourceText and
  // laidOutText are three separate texts, so a difference can be placed before or after the
  // layout.
  template <class V>
  static void Visit(V& v, const TextRenderer& r) {
    DUMP_FIELD(text) DUMP_FIELD(sourceText) DUMP_FIELD(laidOutText) DUMP_FIELD(originX) DUMP_FIELD(originY)
    DUMP_FIELD(penX) DUMP_FIELD(penY) DUMP_FIELD(lineIndex) DUMP_FIELD(bytePos) DUMP_FIELD(colorIndex)
    DUMP_FIELD(fontSize) DUMP_FIELD(edgeWidth) DUMP_FIELD(speed) DUMP_FIELD(progress)
    DUMP_FIELD(previousProgress) DUMP_FIELD(instant) DUMP_FIELD(lineWidths) DUMP_FIELD(lineTops)
    DUMP_FIELD(lineHeights) DUMP_FIELD(lineRawWidths) DUMP_FIELD(fontSlot) DUMP_FIELD(choiceMode)
    DUMP_FIELD(paused) DUMP_FIELD(autoClose) DUMP_FIELD(delayPos) DUMP_FIELD(delayFrames) DUMP_FIELD(pausePos)
    DUMP_FIELD(maxLineWidth) DUMP_FIELD(maxRawLineWidth) DUMP_FIELD(skippedBytes) DUMP_FIELD(unit)
    DUMP_FIELD(colorsDirty) DUMP_FIELD(edgeColorIndex) DUMP_FIELD(shadowColorIndex) DUMP_FIELD(colors)
    DUMP_FIELD(nearestFilter)
  }
  // Reached through the scene's pacer member, so these lines are there only when a scene was
  // passed to DumpEngineState.
  template <class V>
  static void Visit(V& v, const MapFramePacer& r) {
    DUMP_FIELD(drawFlag) DUMP_FIELD(drawCredit) DUMP_FIELD(frameStartTime) DUMP_FIELD(frameTime)
    DUMP_FIELD(normalFrameTime) DUMP_FIELD(threeFrameBudget) DUMP_FIELD(frameDurations)
    DUMP_FIELD(frameStartFine) DUMP_FIELD(drewLastFrame) DUMP_FIELD(lateBalance) DUMP_FIELD(lateCount)
  }
  // Only written when the caller has a scene. The hooks it carries are reduced to set or empty.
  template <class V>
  static void Visit(V& v, const MapScene& r) {
    DUMP_FIELD(pacer) DUMP_FIELD(drawSet) DUMP_FIELD(turns) DUMP_FIELD(turnLimit)
    v("beforeLastFlip", state_dump::HookState(r.beforeLastFlip));
    // updates_ is a record of hooks, and its updateMap member stands for the whole of it in the
    // dump.
    v("updates_", state_dump::HookState(r.updates_.updateMap));
    DUMP_FIELD(skippedByPacing_)
  }
  // The shared part of the panorama and the fog layer. A call with either type binds to this
  // overload through its base, so neither needs a list of its own.
  template <class V>
  static void Visit(V& v, const MapScrollLayer& r) {
    DUMP_FIELD(shownIndex) DUMP_FIELD(image) DUMP_FIELD(width) DUMP_FIELD(height) DUMP_FIELD(offsetX)
    DUMP_FIELD(offsetY) DUMP_FIELD(scrollX) DUMP_FIELD(scrollY) DUMP_FIELD(fog_)
  }
  // The engine's own book-keeping of its sounds. currentBgm and currentBgs are the handles that
  // DumpLibrary uses to ask the library how those sounds really play, so the two groups of lines
  // can be held against each other.
  template <class V>
  static void Visit(V& v, const SoundControl& r) {
    DUMP_FIELD(indexMaps) DUMP_FIELD(baseFrequency) DUMP_FIELD(loopStart) DUMP_FIELD(loopEnd)
    DUMP_FIELD(previousBgm) DUMP_FIELD(currentBgm) DUMP_FIELD(previousBgs) DUMP_FIELD(currentBgs)
    DUMP_FIELD(bgmFadeLeft) DUMP_FIELD(bgsFadeLeft) DUMP_FIELD(bgmFadeLength) DUMP_FIELD(bgsFadeLength)
    DUMP_FIELD(currentBgmVolume) DUMP_FIELD(currentBgsVolume) DUMP_FIELD(bgmTempo) DUMP_FIELD(bgsTempo)
    DUMP_FIELD(previousBgmVolume) DUMP_FIELD(previousBgsVolume) DUMP_FIELD(bgmFadeFrom)
    DUMP_FIELD(bgsFadeFrom) DUMP_FIELD(seQueueHandles) DUMP_FIELD(seQueueDelays) DUMP_FIELD(seQueueIds)
    DUMP_FIELD(midiStates) DUMP_FIELD(currentBgmIsMidi) DUMP_FIELD(previousBgmWasMidi)
    DUMP_FIELD(loadedSeCount) DUMP_FIELD(midiPreloaded) DUMP_FIELD(currentMidiList)
    DUMP_FIELD(reusedSeHandles) DUMP_FIELD(volumeScale) DUMP_FIELD(volumeChanges)
  }
  // The full type name is needed because the record is nested in SoundControl. It is written on
  // one line, as it is small and comes in a list.
  template <class V>
  static void Visit(V& v, const SoundControl::VolumeChange& r) {
    DUMP_FIELD(from) DUMP_FIELD(target) DUMP_FIELD(counter) DUMP_FIELD(active)
  }
  // Lists the request, the progress and the worker in one record. Progress members such as
  // received, elapsedSeconds and bytesPerSecond depend on the network and the clock, so two runs
  // of the same game can differ here without any fault in the game's own state.
  template <class V>
  static void Visit(V& v, const DownloadJob& r) {
    DUMP_FIELD(busy) DUMP_FIELD(post) DUMP_FIELD(fileName) DUMP_FIELD(textOnly) DUMP_FIELD(status)
    DUMP_FIELD(received) DUMP_FIELD(total) DUMP_FIELD(bytesPerSecond) DUMP_FIELD(elapsedSeconds)
    DUMP_FIELD(remainingSeconds) DUMP_FIELD(startTime) DUMP_FIELD(resultTarget) DUMP_FIELD(destinationPath)
    DUMP_FIELD(url) DUMP_FIELD(folder) DUMP_FIELD(waitingRunner) DUMP_FIELD(tempPath) DUMP_FIELD(postContent)
    DUMP_FIELD(textInGameCodePage) DUMP_FIELD(proxyHost) DUMP_FIELD(proxyPort) DUMP_FIELD(dataLocale)
    DUMP_FIELD(internet) DUMP_FIELD(connection) DUMP_FIELD(request) DUMP_FIELD(body) DUMP_FIELD(messages)
    DUMP_FIELD(resultText) DUMP_FIELD(lastHttpStatus) DUMP_FIELD(worker) DUMP_FIELD(workerStarted)
    DUMP_FIELD(workerEnded) DUMP_FIELD(cancel) DUMP_FIELD(visible)
  }
  // The six names also occur in DownloadJob, but this is a record of its own. Keeping both lists
  // shows when the job and this record do not hold the same progress.
  template <class V>
  static void Visit(V& v, const DownloadProgress& r) {
    DUMP_FIELD(received) DUMP_FIELD(total) DUMP_FIELD(bytesPerSecond) DUMP_FIELD(elapsedSeconds)
    DUMP_FIELD(remainingSeconds) DUMP_FIELD(status)
  }
  // Kept to one line by kOneLine, so a list of messages stays together as one value in the order
  // of the list.
  template <class V>
  static void Visit(V& v, const DownloadMessage& r) {
    DUMP_FIELD(text) DUMP_FIELD(argument) DUMP_FIELD(localize)
  }
  // Dumped under "ini" at the end of DumpGlobals, apart from the GameSettings record, which has
  // its own entry in DumpEngineState.
  template <class V>
  static void Visit(V& v, const GameIniSettings& r) {
    DUMP_FIELD(proxyHost) DUMP_FIELD(proxyPort) DUMP_FIELD(screenShotFlag) DUMP_FIELD(f12Reset)
    DUMP_FIELD(clipboardUse) DUMP_FIELD(mainTextToClipboard) DUMP_FIELD(selectedTextToClipboard)
  }
  // secondStart is a point in time, so it normally differs between two runs; a comparison of runs
  // can leave it out by its prefix "playTimeClock".
  template <class V>
  static void Visit(V& v, const PlayTimeClock& r) {
    DUMP_FIELD(started) DUMP_FIELD(secondStart)
  }
  // Texts are held twice, as name and wideName, memo and wideMemo and so on, and both are listed:
  // a fault in converting one into the other then shows as a difference in one line of the pair.
  // The commands are written as one-line records inside this one.
  template <class V>
  static void Visit(V& v, const CommonEvent& r) {
    DUMP_FIELD(id) DUMP_FIELD(name) DUMP_FIELD(wideName) DUMP_FIELD(condition) DUMP_FIELD(conditionVariable)
    DUMP_FIELD(conditionValue) DUMP_FIELD(optionBytes) DUMP_FIELD(commands) DUMP_FIELD(byteList)
    DUMP_FIELD(memo) DUMP_FIELD(wideMemo) DUMP_FIELD(nameList) DUMP_FIELD(wideNameList) DUMP_FIELD(kindBytes)
    DUMP_FIELD(textLists) DUMP_FIELD(valueLists) DUMP_FIELD(values) DUMP_FIELD(texts) DUMP_FIELD(wideTexts)
    DUMP_FIELD(section3Value) DUMP_FIELD(section4Text) DUMP_FIELD(wideSection4Text) DUMP_FIELD(returnSlot)
    DUMP_FIELD(section5Text) DUMP_FIELD(wideSection5Text)
  }
  // The precompiled members stand beside the arguments they go with, so two dumps can differ here
  // although the command's own arguments and texts are the same.
  template <class V>
  static void Visit(V& v, const EventCommand& r) {
    DUMP_FIELD(arguments) DUMP_FIELD(indent) DUMP_FIELD(strings) DUMP_FIELD(wideStrings) DUMP_FIELD(moveRoute)
    DUMP_FIELD(precompiledInts) DUMP_FIELD(precompiledCells)
  }
  template <class V>
  static void Visit(V& v, const BoundCell& r) {
    DUMP_FIELD(kind) DUMP_FIELD(a) DUMP_FIELD(b) DUMP_FIELD(c) DUMP_FIELD(d)
  }
  // Used for a character's route and savedRoute, for a page's route and for a command's moveRoute.
  // In each case it stays on one line, with its commands inside it.
  template <class V>
  static void Visit(V& v, const MoveRoute& r) {
    DUMP_FIELD(moveType) DUMP_FIELD(animationSpeed) DUMP_FIELD(moveSpeed) DUMP_FIELD(moveFrequency)
    DUMP_FIELD(options) DUMP_FIELD(routeFlags) DUMP_FIELD(commands) DUMP_FIELD(valuesRead)
  }
  template <class V>
  static void Visit(V& v, const MoveCommand& r) {
    DUMP_FIELD(code) DUMP_FIELD(arguments) DUMP_FIELD(text)
  }
  // The conditions, the route and the commands are records too, but because the page itself is a
  // one-line record they are written inside its line.
  template <class V>
  static void Visit(V& v, const EventPage& r) {
    DUMP_FIELD(tile) DUMP_FIELD(graphic) DUMP_FIELD(wideGraphic) DUMP_FIELD(direction) DUMP_FIELD(pattern)
    DUMP_FIELD(opacity) DUMP_FIELD(blendMode) DUMP_FIELD(conditions) DUMP_FIELD(route)
    DUMP_FIELD(commandCount) DUMP_FIELD(commands) DUMP_FIELD(options)
  }
  template <class V>
  static void Visit(V& v, const PageConditions& r) {
    DUMP_FIELD(trigger) DUMP_FIELD(flags) DUMP_FIELD(left) DUMP_FIELD(right)
  }
  // The event as the map's data gives it, with its pages, on one line. The running event is
  // Game_Event, whose mapEvent member refers to such data, while its present place and movement
  // are listed there.
  template <class V>
  static void Visit(V& v, const MapEvent& r) {
    DUMP_FIELD(id) DUMP_FIELD(name) DUMP_FIELD(wideName) DUMP_FIELD(x) DUMP_FIELD(y) DUMP_FIELD(pageCount)
    DUMP_FIELD(options) DUMP_FIELD(pages)
  }
  // Not among the one-line records, so a map gets a line for each member. Its layers are the usual
  // case of a value long enough to be written as a count and a hash: a changed tile alters the
  // hash but is not named.
  template <class V>
  static void Visit(V& v, const MapData& r) {
    DUMP_FIELD(headerText) DUMP_FIELD(wideHeaderText) DUMP_FIELD(tilesetNumber) DUMP_FIELD(width)
    DUMP_FIELD(height) DUMP_FIELD(eventCount) DUMP_FIELD(layers) DUMP_FIELD(events)
  }
  // Plain and wide names are both listed, as in CommonEvent. The tile tags and flags here are
  // those of the tileset; the map state lists its own tileTags and tileFlags beside its
  // loadedTileFlags.
  template <class V>
  static void Visit(V& v, const Tileset& r) {
    DUMP_FIELD(name) DUMP_FIELD(imageFiles) DUMP_FIELD(wideName) DUMP_FIELD(wideImageFiles)
    DUMP_FIELD(tileTags) DUMP_FIELD(tileFlags)
  }
  // Holds graph and font handles along with settings. Handles depend on the order of loading, so
  // two runs that loaded in a different order can differ here while showing the same text.
  template <class V>
  static void Visit(V& v, const FontTable& r) {
    DUMP_FIELD(fontCache) DUMP_FIELD(plainFontType) DUMP_FIELD(edgeFontType) DUMP_FIELD(createdCount)
    DUMP_FIELD(slotCharSets) DUMP_FIELD(defaultVariant) DUMP_FIELD(defaultFontName) DUMP_FIELD(slotFontNames)
    DUMP_FIELD(iconGraphs) DUMP_FIELD(iconWidths) DUMP_FIELD(iconHeights) DUMP_FIELD(glyphPercent)
    DUMP_FIELD(charCode)
  }
  // replayList, replayNames and recording are listed with the loaded masks, so a dump taken in the
  // middle of a recording can be told from one taken after it.
  template <class V>
  static void Visit(V& v, const ScreenMask& r) {
    DUMP_FIELD(layerCreated) DUMP_FIELD(loadedMasks) DUMP_FIELD(replayList) DUMP_FIELD(replayNames)
    DUMP_FIELD(recording)
  }
  // Reached through the scene's drawSet. The panorama and the fog are the two layer types that
  // share the MapScrollLayer overload, so their lines have the same field names under different
  // prefixes.
  template <class V>
  static void Visit(V& v, const MapDrawSet& r) {
    DUMP_FIELD(playerSprite) DUMP_FIELD(followerSprites) DUMP_FIELD(tileRenderer) DUMP_FIELD(panorama)
    DUMP_FIELD(fog) DUMP_FIELD(eventSprites) DUMP_FIELD(drawList)
  }
  // Only written when GetMessageWindow gives a window. Its two renderers use the TextRenderer
  // overload, so a message's text and its progress are found under textRenderer and not here.
  template <class V>
  static void Visit(V& v, const MessageWindow& r) {
    DUMP_FIELD(textRenderer) DUMP_FIELD(spareRenderer) DUMP_FIELD(open) DUMP_FIELD(waitingForKey)
    DUMP_FIELD(cursorGraph) DUMP_FIELD(justOpened) DUMP_FIELD(textTop) DUMP_FIELD(openDelay)
    DUMP_FIELD(cursorTick) DUMP_FIELD(cursorFrames) DUMP_FIELD(cursorWidth) DUMP_FIELD(cursorHeight)
    DUMP_FIELD(cursorLoaded)
  }
  // cursor is the chosen line while cursorGraph, cursorParts and the other cursor members describe
  // its picture; keep the two groups apart when reading a difference. Like the message window it
  // is dumped only when it exists.
  template <class V>
  static void Visit(V& v, const ChoiceWindow& r) {
    DUMP_FIELD(textRenderer) DUMP_FIELD(boxEnabled) DUMP_FIELD(open) DUMP_FIELD(windowParts)
    DUMP_FIELD(cursorParts) DUMP_FIELD(windowPieceWidth) DUMP_FIELD(cursorPieceWidth)
    DUMP_FIELD(windowPieceHeight) DUMP_FIELD(cursorPieceHeight) DUMP_FIELD(cursorFrames)
    DUMP_FIELD(cursorTick) DUMP_FIELD(cursorGraph) DUMP_FIELD(boxAlpha) DUMP_FIELD(pulsePhase)
    DUMP_FIELD(cursorBrightness) DUMP_FIELD(cursor) DUMP_FIELD(shown) DUMP_FIELD(boxLeft) DUMP_FIELD(boxTop)
    DUMP_FIELD(boxWidth) DUMP_FIELD(boxHeight) DUMP_FIELD(openDelay) DUMP_FIELD(windowLoaded)
    DUMP_FIELD(cursorLoaded)
  }
  // Part of the scene's draw set. Besides the lists it shows where drawing stood, so a dump taken
  // during a frame and one taken between frames need not agree in currentRow and position.
  template <class V>
  static void Visit(V& v, const MapDrawList& r) {
    DUMP_FIELD(lists) DUMP_FIELD(currentRow) DUMP_FIELD(position) DUMP_FIELD(currentList)
    DUMP_FIELD(rowHeight) DUMP_FIELD(rowsAbove) DUMP_FIELD(span_) DUMP_FIELD(mapRows_)
  }
  // The pad's state as the library reads it, before the engine makes its own codes from it. All
  // axes, sliders and buttons go on one line.
  template <class V>
  static void Visit(V& v, const ZeRad::PAD_DINPUT_STATE& r) {
    DUMP_FIELD(X) DUMP_FIELD(Y) DUMP_FIELD(Z) DUMP_FIELD(Rx) DUMP_FIELD(Ry) DUMP_FIELD(Rz) DUMP_FIELD(sliders)
    DUMP_FIELD(pov) DUMP_FIELD(buttons)
  }
  template <class V>
  static void Visit(V& v, const ZeRad::PAD_XINPUT_STATE& r) {
    DUMP_FIELD(buttons) DUMP_FIELD(leftTrigger) DUMP_FIELD(rightTrigger) DUMP_FIELD(thumbLX)
    DUMP_FIELD(thumbLY) DUMP_FIELD(thumbRX) DUMP_FIELD(thumbRY)
  }
  // The same overload serves the changeable, the user and the system database, which
  // DumpEngineState writes one after the other. Values and definitions are two lists; the entries
  // of both are one-line records, so a changed entry shows as a change in the line of its whole
  // type.
  template <class V>
  static void Visit(V& v, const Database& r) {
    DUMP_FIELD(keepEntryNames) DUMP_FIELD(kind) DUMP_FIELD(systemDatabase) DUMP_FIELD(userDatabase)
    DUMP_FIELD(changeableDatabase) DUMP_FIELD(typeValues) DUMP_FIELD(typeDefinitions) DUMP_FIELD(projectSeed)
  }
  template <class V>
  static void Visit(V& v, const DatabaseTypeValues& r) {
    DUMP_FIELD(itemCodes) DUMP_FIELD(entries) DUMP_FIELD(formatMarker) DUMP_FIELD(nameMode)
  }
  template <class V>
  static void Visit(V& v, const DatabaseType& r) {
    DUMP_FIELD(name) DUMP_FIELD(note) DUMP_FIELD(entryNames) DUMP_FIELD(itemNames)
    DUMP_FIELD(itemSettingBytes) DUMP_FIELD(itemTexts) DUMP_FIELD(itemTextLists) DUMP_FIELD(itemNumberLists)
    DUMP_FIELD(defaults)
  }
  template <class V>
  static void Visit(V& v, const DatabaseEntry& r) {
    DUMP_FIELD(intValues) DUMP_FIELD(stringValues)
  }
  // codes and values hold what was recorded, while readPosition and playedFrames tell how far a
  // playback has come, so two dumps from one playback normally differ in the last two.
  template <class V>
  static void Visit(V& v, const ReplayRecorder& r) {
    DUMP_FIELD(runBits) DUMP_FIELD(runLength) DUMP_FIELD(unused) DUMP_FIELD(codes) DUMP_FIELD(values)
    DUMP_FIELD(readPosition) DUMP_FIELD(playedFrames)
  }
  template <class V>
  static void Visit(V& v, const DatabaseNameIndex& r) {
    DUMP_FIELD(typeNames) DUMP_FIELD(entryNames) DUMP_FIELD(itemNames)
  }
  // Dumped beside the changeable database itself, so a difference can be placed in the shape or in
  // the values.
  template <class V>
  static void Visit(V& v, const ChangeableDatabaseShape& r) {
    DUMP_FIELD(kinds) DUMP_FIELD(defaults) DUMP_FIELD(entryCounts) DUMP_FIELD(utf8)
  }
  // nameIndex is the map whose names the debug-data overlay lists in its right-hand column.
  template <class V>
  static void Visit(V& v, const GraphListState& r) {
    DUMP_FIELD(graphs) DUMP_FIELD(nameIndex) DUMP_FIELD(divisionCountsX) DUMP_FIELD(divisionCountsY)
  }
  template <class V>
  static void Visit(V& v, const GameSettings& r) {
    DUMP_FIELD(settingBytes) DUMP_FIELD(values) DUMP_FIELD(strings) DUMP_FIELD(utf8Flag)
  }
  template <class V>
  static void Visit(V& v, const MapTileRange& r) {
    DUMP_FIELD(firstColumn) DUMP_FIELD(firstRow) DUMP_FIELD(lastColumn) DUMP_FIELD(lastRow)
    DUMP_FIELD(columnOffset) DUMP_FIELD(rowOffset)
  }
  // entries is the list that the debug-data overlay shows by name. Here the cached graphics come
  // with their release candidates and last owners, so an image kept too long or dropped too early
  // can be followed.
  template <class V>
  static void Visit(V& v, const PictureGraphicCache& r) {
    DUMP_FIELD(entries) DUMP_FIELD(releaseCandidates) DUMP_FIELD(lastOwners) DUMP_FIELD(pictureCutCells)
  }
  template <class V>
  static void Visit(V& v, const DebugWindow& r) {
    DUMP_FIELD(open) DUMP_FIELD(created) DUMP_FIELD(dialog) DUMP_FIELD(x) DUMP_FIELD(y) DUMP_FIELD(title)
    DUMP_FIELD(hint) DUMP_FIELD(saveButton) DUMP_FIELD(fieldText)
  }
  template <class V>
  static void Visit(V& v, const PictureGraphicCacheEntry& r) {
    DUMP_FIELD(name) DUMP_FIELD(columns) DUMP_FIELD(rows) DUMP_FIELD(baseGraph) DUMP_FIELD(cells)
    DUMP_FIELD(kind) DUMP_FIELD(imageWidth) DUMP_FIELD(imageHeight) DUMP_FIELD(partWidth)
    DUMP_FIELD(partHeight) DUMP_FIELD(marker)
  }
  // All five members of the record are listed. halfStart is a clock value, so it differs between
  // runs even when the counts agree.
  template <class V>
  static void Visit(V& v, const FrameCounters& r) {
    DUMP_FIELD(started) DUMP_FIELD(count) DUMP_FIELD(slots) DUMP_FIELD(slot) DUMP_FIELD(halfStart)
  }
  // The four compact members start at 0, 60, 60 and -1, so a title that has not yet been drawn in
  // that form shows these starting values and not real measurements.
  template <class V>
  static void Visit(V& v, const TitleMemory& r) {
    DUMP_FIELD(previousMode) DUMP_FIELD(drawnCount) DUMP_FIELD(secondStart) DUMP_FIELD(started)
    DUMP_FIELD(compactMode) DUMP_FIELD(compactDrawn) DUMP_FIELD(compactMeasured) DUMP_FIELD(compactSkip)
    DUMP_FIELD(commandRing) DUMP_FIELD(ringIndex)
  }
  // Holds only the keys that the debug-key pass acts on; F6 and F10 have no member in this record,
  // though InputState lists them.
  template <class V>
  static void Visit(V& v, const DebugKeyPresses& r) {
    DUMP_FIELD(f2) DUMP_FIELD(f3) DUMP_FIELD(f4) DUMP_FIELD(f5) DUMP_FIELD(f7) DUMP_FIELD(f8) DUMP_FIELD(f9)
    DUMP_FIELD(f11) DUMP_FIELD(f12) DUMP_FIELD(shiftWithF11) DUMP_FIELD(windowsKey) DUMP_FIELD(screenshot)
  }
  template <class V>
  static void Visit(V& v, const SaveRetryWait& r) {
    DUMP_FIELD(wait) DUMP_FIELD(framesLeft)
  }
  template <class V>
  static void Visit(V& v, const ClipboardPermission& r) {
    DUMP_FIELD(asked) DUMP_FIELD(refused)
  }
#undef DUMP_FIELD
};

namespace state_dump {

// The small records of the game data and of the library, written as one line each: a list of
// commands is one value of the record that holds it.
template <class T>
constexpr bool kOneLine = false;
// Each specialization must be declared before the template is first used for that type, so new
// ones belong here, ahead of EngineDumpStyle. A record left out takes the default false and is
// spread over a line per field.
template <> constexpr bool kOneLine<EventCommand> = true;
template <> constexpr bool kOneLine<BoundCell> = true;
template <> constexpr bool kOneLine<MoveRoute> = true;
template <> constexpr bool kOneLine<MoveCommand> = true;
template <> constexpr bool kOneLine<EventPage> = true;
template <> constexpr bool kOneLine<PageConditions> = true;
template <> constexpr bool kOneLine<MapEvent> = true;
template <> constexpr bool kOneLine<DatabaseTypeValues> = true;
template <> constexpr bool kOneLine<DatabaseType> = true;
template <> constexpr bool kOneLine<DatabaseEntry> = true;
template <> constexpr bool kOneLine<DownloadMessage> = true;
template <> constexpr bool kOneLine<PictureGraphicCacheEntry> = true;
template <> constexpr bool kOneLine<SoundControl::VolumeChange> = true;
template <> constexpr bool kOneLine<SaveRetryWait> = true;
template <> constexpr bool kOneLine<ZeRad::PAD_DINPUT_STATE> = true;
template <> constexpr bool kOneLine<ZeRad::PAD_XINPUT_STATE> = true;

// Matches std::function with any signature, where T is the whole function type such as void(). A
// plain is_same test would need one entry per signature.
template <class T>
struct IsFunction : std::false_type {};
template <class T>
struct IsFunction<std::function<T>> : std::true_type {};

// Keeps a text on one dump line: a quote and a backslash get a backslash before them and control
// bytes become \xNN, so a line feed reads \x0A. Bytes from 0x80 up pass unchanged, which leaves
// UTF-8 readable. The loop uses unsigned char because a signed one would make those bytes negative
// and send them to the control branch.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Quoted(const std::u16string& text) {
  std::string out = "u\"";
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "\"";
}

// The engine's way with its values: texts quoted, a thread, a hook and a screen image as what
// they hold, the small records of the game data on one line, a list of records led by its count,
// and a long value (a map's layers) as its count and a hash.
struct EngineDumpStyle : ZeRad::StateDumpStyle<EngineStateFields> {
  // Names the types that OwnText handles instead of the general writer. The two must be changed
  // together: a type added here without a branch of its own falls through to Quoted, which takes
  // only the two string types.
  template <class T>
  static constexpr bool kOwnText = std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string> ||
                                   std::is_same_v<T, std::thread> || IsFunction<T>::value ||
                                   std::is_same_v<T, OwnedSoftImage>;
  template <class T>
  static std::string OwnText(const T& value) {
    if constexpr (std::is_same_v<T, std::thread>) {
      // joinable stays true until the thread is joined or detached, so a worker that has finished
      // its function but was not yet joined still reads "running".
      return value.joinable() ? "running" : "none";
    } else if constexpr (IsFunction<T>::value) {
      return value ? "set" : "empty";
    } else if constexpr (std::is_same_v<T, OwnedSoftImage>) {
      // A screen image is shown by its handle number, not by its pixels, so two images with
      // different content can look the same here.
      return std::to_string(static_cast<int32_t>(value));
    } else {
      return Quoted(value);
    }
  }
  template <class T>
  static constexpr bool kSpread = !kOneLine<T>;
  static constexpr bool kListCount = true;
  // Long enough for the values a game sets, short enough that a map's layers do not fill the dump.
  static constexpr size_t kLongValue = 1000;

  // Writes the fields of a record that gets lines of its own. One-line records are kept out of
  // here by kSpread, so additions made in this function do not reach them.
  template <class Writer, class T>
  static void VisitSpread(Writer& out, const T& record) {
    // A map event and a follower are characters: their character's fields come first.
    if constexpr (std::is_base_of_v<Game_Character, T> && !std::is_same_v<T, Game_Character>) {
      // The cast picks the overload of the base class. The is_same test above keeps a plain
      // Game_Character from being listed twice, since is_base_of is also true for a class and
      // itself.
      EngineStateFields::Visit(out, static_cast<const Game_Character&>(record));
    }
    EngineStateFields::Visit(out, record);
    // A runner's string input box as the library holds it: its state and its text so far.
    if constexpr (std::is_same_v<T, Game_CommandRunner>) {
      // Only a handle above 0 names an open box. Without one a line "none" is still written, so
      // dumps with and without a box have the same lines and compare one to one.
      if (record.textInputHandle > 0) {
        // Zeroed first, so the text is empty and terminated even if the library writes nothing
        // into it.
        char text[1024] = {};
        ZeRad::GetKeyInputText(text, sizeof text, record.textInputHandle);
        out("box", std::to_string(ZeRad::GetKeyInputState(record.textInputHandle)) + " " + Quoted(text));
      } else {
        out("box", std::string("none"));
      }
    }
  }
};

using LineWriter = ZeRad::StateDumpWriter<EngineDumpStyle>;
// Writes the state that the library holds rather than the engine, asking through its functions.
// Together with the engine's records this shows where the two disagree, for example when the
// window's title or scale was not passed on.
void DumpLibrary(LineWriter& out) {
  out.Put("library.cursorFlag", ZeRad::GetMouseCursorFlag());
  out.Put("library.activeInputBox", ZeRad::KeyInput_GetActive());
  // Only the dead zone of the first pad is written, as its two numbers set and fixed.
  const ZeRad::PAD_DEAD_ZONE& deadZone = ZeRad::GetInputSystem().programDeadZones[0];
  out.Put("library.padDeadZone", std::array<int, 2>{deadZone.set, deadZone.fixed});
  int mouseX = 0, mouseY = 0;
  ZeRad::GetMousePosition(&mouseX, &mouseY);
  out.Put("library.mouse", std::array<int, 2>{mouseX, mouseY});
  out.Put("library.windowScale", ZeRad::GetWindowScale(nullptr, nullptr));
  out.Put("library.windowMode", ZeRad::IsWindowMode());
  char16_t title[512] = {};
  HWND window = ZeRad::GetWindowHandle();
  // Without a window the zeroed buffer gives an empty title. The limit of 511 counts the
  // terminator, so at most 510 units are read; the cast is possible because wchar_t is 16 bits
  // wide on Windows.
  if (window != nullptr) GetWindowTextW(window, reinterpret_cast<LPWSTR>(title), 511);
  out.Put("library.windowTitle", std::u16string(title));
  // The music and the background sound as the library plays them: playing, level, frequency.
  const auto track = [&](const char* name, int handle) {
    // A handle of 0 or less means that no such sound is loaded, and the library must not be asked
    // about it; the line is written all the same.
    if (handle <= 0) {
      out.Put(name, std::string("none"));
      return;
    }
    out.Put(name, std::array<int, 3>{ZeRad::IsSoundHandlePlaying(handle), ZeRad::Sound_GetChannelVolumeLevel(0, handle),
                                     ZeRad::GetSoundHandleFrequency(handle)});
  };
  track("library.bgm", g_SoundControl.currentBgm);
  track("library.bgs", g_SoundControl.currentBgs);
  out.Put("library.maskEnabled", ZeRad::GetMaskEnabled());
  // The default font as it is made: face, size, thickness, type, char set, edge, italic, spacing.
  ZeRad::DEFAULT_FONT_STATE font{};
  // The library answers 0 for success. The face name is quoted on its own and the seven numbers
  // follow it on the same line.
  if (ZeRad::Font_Default_GetState(&font) == 0) {
    out.Put("library.defaultFont", Quoted(std::u16string(font.faceName)) + " " +
                                       LineWriter::Text(std::array<int, 7>{font.size, font.thickness, font.type, font.charSet,
                                                                 font.edgeSize, font.italic, font.spacing}));
  } else {
    out.Put("library.defaultFont", std::string("none"));
  }
}

// What files of the engine keep to themselves from frame to frame.
void DumpFileState(LineWriter& out) {
  // These values are private to their source files, so they are read through accessor functions.
  // The dump never changes them; it only needs them listed, because they carry over from one frame
  // to the next and can make two otherwise equal states behave differently.
  out.Put("debugKeys.frameCounters", CurrentFrameCounters());
  out.Put("debugKeys.title", CurrentTitleMemory());
  out.Put("debugKeys.kept", KeptDebugKeyPresses());
  out.Put("debugKeys.reactivationMark", WindowReactivationMarked());
  out.Put("overlays.variableShift", VariableOverlayShift());
  out.Put("overlays.picturePage", PictureOverlayPage());
  // The save-file lines show waits and failures that outlast the call that caused them, so a save
  // that is still to be tried again is visible in the dump.
  out.Put("saveFiles.retryWaits", SaveRetryWaits());
  out.Put("saveFiles.loggedWriteFailures", LoggedSaveWriteFailures());
  out.Put("saveFiles.unreadableSaveSaid", UnreadableSaveSaid());
  out.Put("clipboard", GameClipboardPermission());
}

// Each plain global is written under its own name behind "global.", which lets a comparison skip
// one of them or the whole group by prefix. The names are typed by hand here, unlike the record
// fields, so a renamed global must be changed in both places of its line.
void DumpGlobals(LineWriter& out) {
  out.Put("global.TestPlayFlag", TestPlayFlag);
  out.Put("global.WindowScale", WindowScale);
  out.Put("global.WindowModeFlag", WindowModeFlag);
  out.Put("global.SoftModeFlag", SoftModeFlag);
  out.Put("global.SEandBGM", SEandBGM);
  out.Put("global.FrameSkip", FrameSkip);
  out.Put("global.FrameStep", FrameStep);
  out.Put("global.MidiAvailable", MidiAvailable);
  out.Put("global.WindowMaximized", WindowMaximized);
  out.Put("global.PosErrorStopFlag", PosErrorStopFlag);
  out.Put("global.PictureDrawFilter", PictureDrawFilter);
  out.Put("global.Display_Number", Display_Number);
  out.Put("global.Old_DirectX_Use", Old_DirectX_Use);
  out.Put("global.ProgramExitCode", ProgramExitCode);
  // The variable is atomic; load takes one plain value from it for the writer.
  out.Put("global.InterfaceLanguage", InterfaceLanguage.load());
  out.Put("global.SystemTextA", SystemTextA);
  out.Put("global.SystemTextB", SystemTextB);
  out.Put("global.randomState", PeekRandomState());
  out.Put("global.g_StateLoadedFlag", g_StateLoadedFlag);
  out.Put("global.g_RunningEventId", g_RunningEventId);
  out.Put("global.g_RunningCommonEventId", g_RunningCommonEventId);
  out.Put("global.g_RunningLine", g_RunningLine);
  out.Put("global.g_DrawnFrameRate", g_DrawnFrameRate);
  out.Put("global.ReplayPlaying", ReplayPlaying);
  out.Put("global.ReplayEnded", ReplayEnded);
  out.Put("global.g_TileFormat", g_TileFormat);
  out.Put("global.g_DatabaseFormatVersion", g_DatabaseFormatVersion);
  out.Put("global.g_DatabaseErrorFlag", g_DatabaseErrorFlag);
  out.Put("global.g_SavedProjectSeed", g_SavedProjectSeed);
  // These two are records, so they stand without the "global." prefix and get a line for each of
  // their fields.
  out.Put("playTimeClock", g_PlayTimeClock);
  out.Put("ini", g_GameIni);
}

}  // namespace state_dump

using state_dump::LineWriter;

// Collects one text line after another in a fixed order: globals, the engine's records, the scene
// if there is one, the values kept in single files, and last the library. The order and the names
// must be the same in two dumps for a line-by-line comparison to mean anything, so a new record
// needs a name that no other entry uses.
std::vector<std::string> DumpEngineState(const MapScene* scene) {
  std::vector<std::string> lines;
  // The writer appends to lines, so that vector has to outlive it and is returned only after the
  // last Put.
  LineWriter out(lines);
  state_dump::DumpGlobals(out);
  out.Put("screen", g_ScreenState);
  out.Put("runtime", g_GameRuntime);
  out.Put("map", g_MapState);
  out.Put("player", g_Player);
  out.Put("vars", g_VariableStore);
  // The three databases share one type and one field list; the names given here are all that tells
  // their lines apart.
  out.Put("changeableDatabase", g_ChangeableDatabase);
  out.Put("userDatabase", g_UserDatabase);
  out.Put("systemDatabase", g_SystemDatabase);
  out.Put("input", g_InputState);
  out.Put("inputHistory", CurrentInputHistory());
  out.Put("pictures", g_PictureList);
  out.Put("commonEvents", g_CommonEvents);
  out.Put("commonEventNameIndex", CommonEventNameIndex);
  out.Put("commonEventCallLookup", CommonEventCallLookup);
  out.Put("mainRunner", g_MainRunner);
  // The window exists only once it has been made. Without it a single "none" line is written, so
  // its first appearance shows up in a comparison as new lines and not as an error.
  if (const MessageWindow* message = GetMessageWindow()) {
    out.Put("messageWindow", *message);
  } else {
    out.Put("messageWindow", std::string("none"));
  }
  if (const ChoiceWindow* choice = GetChoiceWindow()) {
    out.Put("choiceWindow", *choice);
  } else {
    out.Put("choiceWindow", std::string("none"));
  }
  out.Put("sound", g_SoundControl);
  out.Put("soundFileNames", g_BgmBgsFileNames);
  out.Put("seFileNames", g_SeFileNames);
  out.Put("download", g_DownloadJob);
  out.Put("fonts", g_FontTable);
  out.Put("screenMask", g_ScreenMask);
  out.Put("replay", g_ReplayRecorder);
  out.Put("gameSettings", g_GameSettings);
  out.Put("tilesets", g_Tilesets);
  out.Put("databaseNameIndexes", g_DatabaseNameIndexes);
  out.Put("changeableDatabaseShape", g_ChangeableDatabaseShape);
  out.Put("graphList", GraphList);
  out.Put("pictureCache", g_PictureGraphicCache);
  out.Put("mapTileRange", g_MapTileRange);
  out.Put("debugWindow", g_DebugWindow);
  out.Put("debugLog", DebugLogText);
  out.Put("variableWatchList", g_VariableWatchList);
  out.Put("pictureWatchList", g_PictureWatchList);
  // Without a scene no line starts with "scene", not even a "none". Two dumps should therefore be
  // taken either both with a scene or both without.
  if (scene != nullptr) out.Put("scene", *scene);
  state_dump::DumpFileState(out);
  state_dump::DumpLibrary(out);
  return lines;
}

// The prefixes name lines to be left out of the result, which is the place for values that differ
// from run to run by nature, such as clock times and handles.
std::vector<std::string> DiffEngineStates(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after,
                                          const std::vector<std::string>& ignoredPrefixes) {
  return ZeRad::DiffStateLines(before, after, ignoredPrefixes);
}

// Gives the name of each record with the names of its listed fields. They come from the same Visit
// functions as the dump, so there is no second list of fields to keep in step.
std::vector<std::pair<std::string, std::vector<std::string>>> DumpedRecordFields() {
  ZeRad::StateRecordFields out;
// __VA_OPT__ puts the comma in only when there are further arguments:
// DUMP_RECORD(CommonEventRunner, 0) passes the 0 on after the name, while DUMP_RECORD(Game_Player)
// ends after the name.
#define DUMP_RECORD(T, ...) ZeRad::AddStateRecordFields<EngineStateFields, T>(out, #T __VA_OPT__(, ) __VA_ARGS__);
  // The panorama's and the fog's layer: their common record, whose own constructor is theirs.
#define DUMP_RECORD_AS(Name, T) ZeRad::AddStateRecordFields<EngineStateFields, Name, T>(out, #Name);
  // A record with a new Visit overload must be added to this list by hand as well; the dump would
  // work without it, but its fields would be absent from the result of this function.
  DUMP_RECORD(Game_ScreenState) DUMP_RECORD(Game_Runtime) DUMP_RECORD(Game_MapState)
  DUMP_RECORD(Game_Character) DUMP_RECORD(Game_Event) DUMP_RECORD(Game_Player) DUMP_RECORD(Game_CommandRunner)
  DUMP_RECORD(CommonEventRunner, 0) DUMP_RECORD(Game_VariableStore) DUMP_RECORD(InputState)
  DUMP_RECORD(InputHistory) DUMP_RECORD(Game_PictureList) DUMP_RECORD(Game_PictureObject)
  DUMP_RECORD(PictureEffects) DUMP_RECORD(TextRenderer) DUMP_RECORD(MapFramePacer) DUMP_RECORD(MapScene)
  DUMP_RECORD_AS(MapScrollLayer, PanoramaLayer) DUMP_RECORD(SoundControl)
  DUMP_RECORD(SoundControl::VolumeChange) DUMP_RECORD(DownloadJob) DUMP_RECORD(DownloadProgress)
  DUMP_RECORD(DownloadMessage) DUMP_RECORD(GameIniSettings) DUMP_RECORD(PlayTimeClock)
  DUMP_RECORD(CommonEvent) DUMP_RECORD(EventCommand) DUMP_RECORD(BoundCell) DUMP_RECORD(MoveRoute)
  DUMP_RECORD(MoveCommand) DUMP_RECORD(EventPage) DUMP_RECORD(PageConditions) DUMP_RECORD(MapEvent)
  DUMP_RECORD(MapData) DUMP_RECORD(Tileset) DUMP_RECORD(FontTable) DUMP_RECORD(ScreenMask)
  DUMP_RECORD(MapDrawSet) DUMP_RECORD(MessageWindow) DUMP_RECORD(ChoiceWindow) DUMP_RECORD(MapDrawList)
  DUMP_RECORD(ZeRad::PAD_DINPUT_STATE) DUMP_RECORD(ZeRad::PAD_XINPUT_STATE) DUMP_RECORD(Database)
  DUMP_RECORD(DatabaseTypeValues) DUMP_RECORD(DatabaseType) DUMP_RECORD(DatabaseEntry)
  DUMP_RECORD(ReplayRecorder) DUMP_RECORD(DatabaseNameIndex) DUMP_RECORD(ChangeableDatabaseShape)
  DUMP_RECORD(GraphListState) DUMP_RECORD(GameSettings) DUMP_RECORD(MapTileRange) DUMP_RECORD(PictureGraphicCache)
  DUMP_RECORD(DebugWindow) DUMP_RECORD(PictureGraphicCacheEntry) DUMP_RECORD(FrameCounters) DUMP_RECORD(TitleMemory)
  DUMP_RECORD(DebugKeyPresses) DUMP_RECORD(SaveRetryWait) DUMP_RECORD(ClipboardPermission)
#undef DUMP_RECORD_AS
#undef DUMP_RECORD
  return out;
}
