// The two runners of move routes, one step a call: RunEventMoveRoute for a map event's own
// route (move type 1) and RunCharacterMoveRoute for any character (routes forced by the
// move-route command, the player's own route, and each frame's update). Setting commands run
// on within the call; a move or a turn ends it.
#pragma once

#include <cstdint>

class Game_Character;
class Game_Event;

void RunEventMoveRoute(Game_Event& event);
void RunCharacterMoveRoute(Game_Character& character);

// A route value of the 9,190,000 range ("this event's information") rewritten into the call ID
// of the moving character's information; other values are returned as they are. Both the
// runners and the move-route command's reading of the values use it.
int32_t RewriteMovingCharacterInfo(const Game_Character& character, int32_t value);

// A route value of the 1,100,000 range ("this event's self variable") rewritten into the call
// ID of the moving event's self variable; other values are returned as they are. The player and
// the followers have no self variables: theirs is refused with an error box and reads 0. Both
// the runners and the move-route command's reading of the values use it.
int32_t RewriteMovingCharacterSelf(const Game_Character& character, int32_t value);

// Data from this version on has the move-route command read the values of the route it hands
// over, in the mover's context: the route is marked, and the runner takes them as they stand.
constexpr int kResolvedRouteVersion = 230;

// Route flags.
constexpr int kRouteRepeat = 1;
constexpr int kRouteSkipBlocked = 2;
