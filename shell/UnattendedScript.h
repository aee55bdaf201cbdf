#pragma once
// The script of an unattended run ("-script_FILE" beside "-ticks_N"): what a
// player would do through the screens, at fixed main-loop ticks, so that
// tests and automation can drive the game without an interface. One step a
// line, "TICK VERB [ARGUMENTS]"; after tick TICK the lines of that tick run
// in order. Empty lines and lines beginning with "//" are skipped.
//
//   newgame              the session's new-game action
//   mainmenu             back to the main menu
//   zone NAME            the party travels to a zone of the scenario (its
//                        first entrance); the pointer moves to the window's
//                        middle, as the map's marker leaves it
//   save NAME            save the game under a bare name
//   load NAME            load a saved game
//   state                print the server world's zone: name, mode, why the
//                        last load was refused (until a load succeeds), each
//                        player's unit ("hero") with its position and hit
//                        points, the client world's state and the music its
//                        stream plays, then every object's id, class,
//                        position, hit points, kept flags and lever position;
//                        in a network game the session's state and, on a
//                        joined player, its hero as its client world shows
//                        it ("own hero"); on the host, the most messages
//                        served to one player in one step and the most
//                        reply bytes they queued, the players dropped for
//                        faults of their packets and the last such drop
//                        ("host step most messages N reply bytes M dropped
//                        K last LINE")
//   order X Y            the local player's hero walks to the point, the
//                        order sent as the screens send it
//   console LINE         a console line, as typed
//   host PORT            host a network game on the port, as the connection
//                        screen does (first game kind, no password, not
//                        announced to the master server)
//   connect HOST[:PORT]  join the network game of a host, as the connection
//                        screen does (the port defaults to 8888)
//   mission NAME         the leader names the game zone the host runs as
//                        its mission
//   leave                the party walks out through the zone's first exit
//                        (in a network game: between base zone and mission)
//   wait WHAT [SECONDS]  hold the script until WHAT holds: "players N" (the
//                        session lists N players), "heroes N" (the server
//                        world's zone holds N players' units), "dropped
//                        N" (the host has dropped at least N players for
//                        faults of their packets), "zone NAME"
//                        (the server world runs that zone), "mission NAME"
//                        (the host has taken the leader's mission), "game
//                        NAME" (the host offers its mission NAME to join),
//                        "play" (the client world is in play; a joined
//                        player's also shows its own hero), "hero X Y"
//                        (a player's unit of the server world's zone stands
//                        within 2 of the point; on a joined player, its own
//                        hero as its client world shows it), "screen CLASS"
//                        (the interface's top screen is of that class),
//                        "shows WORD" or "shows \"TEXT\"" (the "screens"
//                        text holds the word, or the text in quotes) or
//                        "var NAME VALUE" (the party variable has the value)
//                        or "talkable ID" (the town on top would talk with
//                        the person now; a person busy with an order of its
//                        own ignores a click, so the click follows in the
//                        same tick).
//                        The script's ticks stand still meanwhile, and each
//                        waiting tick sleeps 10 ms so that the peer process
//                        moves on; after SECONDS (30 by default) the run
//                        quits with 3
//   flood requests N     (tests of the host) the local player's next packet
//                        carries N rounds of a party request, a screen and
//                        the return to the zone, as a hostile peer's would;
//                        N from 1 to 100000
//   flood chat N         (tests of the host) N chat lines at once
//   sleep MS             the script holds for MS milliseconds of the clock
//                        (1 to 60000) while the game runs on: a screen that
//                        slides or opens in takes no input before it stands
//   seed N               the rules' random generators start again from N,
//                        so that a run repeats (tests)
//   screenshot FILE      write the last drawn frame to FILE as a BMP; when
//                        it cannot be taken or written, the run quits with
//                        4, naming the file and the reason
//   draw PASS on|off     (tests) the client world draws the pass or leaves
//                        it out: sky, terrain, scenery, units, shadows,
//                        environment or hitpoints
//   pause on|off         the session's pause: the server world stands still
//                        while the frames go on
//   port N               the port the connection screen hosts on and asks
//                        for games; its look for games on the local
//                        network asks loopback (127.0.0.1) only
//   quit [CODE]          quit with the code (default 0)
//
// The input steps (click, key, type, screens, ...) are listed in
// shell/ScriptInput.h; a step that cannot be done (an object not drawn)
// quits the run with 3, naming it.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "platform/Time.h"

struct SUnattendedStep {
  uint32_t tick = 0;
  CString verb;
  CString argument;  // the rest of the line, trimmed
};

class CUnattendedScript {
 public:
  // Reads the script; false with `error` naming the line that is wrong.
  bool Load(const CString& path, CString& error);
  // Runs every step due after main-loop tick `tick`.
  void RunDue(uint32_t tick);
  bool IsEmpty() const { return m_Steps.empty(); }

  std::vector<SUnattendedStep> m_Steps;  // in file order, ticks not decreasing
  // The clock that waits and sleeps are measured with, and the pause between
  // two looks at a condition; tests drive both.
  uint32_t (*m_Clock)() = plat::GetTickMs;
  void (*m_Pause)(uint32_t milliseconds) = plat::SleepMs;

 private:
  // True when the wait's condition holds; gives up (quit with 3) past its time.
  bool WaitOver(const SUnattendedStep& step);
  // True once the step's milliseconds have passed since it began.
  bool SleepOver(const SUnattendedStep& step);

  size_t m_Next = 0;
  uint32_t m_Delay = 0;      // ticks spent waiting so far
  uint32_t m_WaitStart = 0;  // wall-clock start of the current wait
  bool m_Waiting = false;
};

// The script's "state" text of the server world's current zone.
CString DescribeServerZone();

// "-script_FILE": the file of the first such token; empty when there is none.
CString FindUnattendedScript(int argc, char** argv);
