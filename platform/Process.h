#pragma once
// What the process sets up about itself at start.

namespace plat {

// Opens /dev/null on standard input, output and error where they are closed,
// so that no file opened later takes their numbers and receives console
// output. Call it first thing at start.
void ReopenClosedStandardStreams();

// A hang-up (the terminal closed) ends the game as a termination request
// does: through the orderly quit that saves the settings.
void TreatHangupAsTerminate();

}  // namespace plat
