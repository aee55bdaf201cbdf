#pragma once
// The unattended script's input steps: clicks, keys and typing posted to the
// window's message queue as the platform layer posts a player's, so that the
// main loop hands them to the interface owner like real input. Points are
// layout units of the 800 x 600 layout; the owner's scale maps them onto the
// window.
//
//   click X Y [MODS]        left click (MODS: ctrl, shift, alt, joined by |)
//   dblclick X Y            left double click
//   rclick X Y [MODS]       right click
//   drag X1 Y1 X2 Y2        left button down at the first point, moved to the
//                           second and let go there
//   move X Y                the mouse moves to the point
//   key NAME [MODS]         a key by its name in "keyboard.ini", or ESCAPE,
//                           ENTER or BACKSPACE, pressed and let go
//   type TEXT               the text typed
//   clickobj ID [MODS]      left click on the client object as last drawn,
//                           at the point of it nearest its rectangle's centre
//                           that the pick finds and no panel of the top
//                           screen would take (none: the step fails)
//   clickground X Y         left click where the ground point of the zone
//                           appears, at a point where no panel of the top
//                           screen would take the click (none: the step fails)
//   screens                 prints the screen stack, bottom to top, then
//                           the chat window's lines ("chat TEXT")
#include "foundation/Types.h"

// True for the verbs above.
bool IsScriptInputVerb(const CString& verb);
// Checks the step's argument; false with `why` saying what it should be.
bool CheckScriptInput(const CString& verb, const CString& argument, CString& why);
// Posts the step's messages; false with `why` when it cannot be done now
// (an object that was not drawn, is hidden by others or shows only under a
// panel, a ground point off the screen or shown only under a panel).
bool PostScriptInput(const CString& verb, const CString& argument, CString& why);

// The class name of a screen of the owner's stack, from the top (0); empty
// when there is no such screen.
CString ScriptScreenClass(int fromTop);
// "screens": one line a screen, bottom to top: its class name and what it
// tells a test about itself; then one line for each line of the chat window.
CString DescribeScriptScreens();
