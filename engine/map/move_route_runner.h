// The two runners of move routes, one step a call: RunEventMoveRoute for a map event's own
// route (move type 1) and RunCharacterMoveRoute for any character (routes forced by the
// move-route command, the player's own route, and each frame's update). Setting commands run
// on within the call; a move or a turn ends it.
#pragma once

class Game_Character;
class Game_Event;

void RunEventMoveRoute(Game_Event& event);
void RunCharacterMoveRoute(Game_Character& character);

// Route flags.
constexpr int kRouteRepeat = 1;
constexpr int kRouteSkipBlocked = 2;
