#pragma once
// What the zone screens (the mission and the town) do with the answers of
// their game-over box and of the load screen opened from it.

class CInterface3D;
class IMissionWorld;

// OK of the game-over box opens the load screen; its Cancel, and the load
// screen cancelled, go back to the main menu. True when the result was one
// of these.
bool AnswerGameOverBox(CInterface3D* owner, IMissionWorld& world, int result);
