#pragma once
// Movies on the screen, three ways: PlayMovie owns the screen and the message
// loop until the movie ends; CBinkPlayer is stepped by a screen once a frame;
// the loading movie shows the frame of the loading progress. Each decodes
// into an off-screen surface of the movie's size, blits it to the back
// buffer (stretched or centred by the "Video" setting) and presents it.
//
// Movies are found by one function (FindMovie): a bare name under the
// CD-ROM path's "Movies\", then the work path's. With "Video" 0 every call
// returns at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "platform/Display.h"
#include "platform/Events.h"
#include "platform/Movie.h"

class CDXDirectDraw;
class CDXDirectDrawSurface;
class ISoundMixer;

// What the players ask of the rest of the game. The defaults serve the game
// itself; tests install scripted ones.
class IMovieHost {
 public:
  virtual ~IMovieHost() = default;
  virtual uint32_t Now();
  // Nothing is due: lets a millisecond pass.
  virtual void Idle();
  // Takes the next waiting window message; false when none waits.
  virtual bool TakeMessage(plat::SMessage& message);
  // Paint and activation messages taken during a movie go on to the window
  // procedure.
  virtual void DispatchMessage(const plat::SMessage& /*message*/) {}
  // The shell's flag that lets a close request post the quit message.
  virtual void SetAppRunning(bool /*running*/) {}
  virtual void StopAllSounds() {}
  // The network session's timer step (loading keeps connections served).
  virtual void SessionTick();
  // The renderer's DirectDraw; none: no movie can show.
  virtual CDXDirectDraw* GetDirectDraw();
  // The mixer movies play their sound through; none: silent.
  virtual ISoundMixer* GetMixer() { return nullptr; }
  virtual CString GetCDROMPath();
  virtual CString GetWorkPath();
};

// Installs `host` (not owned; none restores the default).
void SetMovieHost(IMovieHost* host);
IMovieHost& MovieHost();

// The full path of the movie `name` ("Intro.bik"): under the CD-ROM path's
// "Movies\" when the file is there, else under the work path's. Empty for a
// name that is not bare (scripts and saves name movies) or no such file.
CString FindMovie(const char* name);

// Plays a movie modally. framePeriod is milliseconds a frame (0: the movie's
// own timing). Escape, Space and mouse clicks end a skippable movie (only
// Escape cancels) or, with inputAdvances, show the next frame at once;
// other input is dropped. A window close or quit ends the movie and is put
// back for the main loop. False only when cancelled with Escape.
bool PlayMovie(const char* path, int32_t framePeriod, bool skippable, bool inputAdvances, bool clearScreen,
               bool stopSounds);
// Set by PlayMovie when a close or quit arrived during the movie.
bool MovieQuitPending();
// Plays the movies named by the key "movies" (separated by commas) of a
// section of the work path's "config\movie.ini".
void PlayMovieList(const char* section, bool clearFirst, bool clearAfterEach, bool clearScreen, bool stopSounds);

// Where a movie of width x height goes on a screen of screenWidth x
// screenHeight: stretched to the width (keeping its aspect) or centred.
plat::Rect MovieDestination(uint32_t width, uint32_t height, int32_t screenWidth, int32_t screenHeight, bool stretch);

// A movie's off-screen surface, its pixel layout and where it goes.
struct SMovieScreen {
  CPtr<CDXDirectDrawSurface> surface;
  plat::MoviePixels pixels = plat::MoviePixels::k8888;
  plat::Rect destination{0, 0, 0, 0};
};

// Plays the movie's sound through a stream voice of the mixer.
class CMovieSound {
 public:
  CMovieSound() = default;
  ~CMovieSound() { Stop(); }
  CMovieSound(const CMovieSound&) = delete;
  CMovieSound& operator=(const CMovieSound&) = delete;
  bool Start(ISoundMixer* mixer);
  // Moves the movie's decoded sound into the voice's free halves.
  void Feed(plat::Movie& movie);
  void Stop();

 private:
  ISoundMixer* m_pMixer = nullptr;
  int m_Sample = -1;
  int32_t m_HalfBytes = 0;
  bool m_Started = false;
  std::vector<int16_t> m_Pending;
};

// A movie inside a screen, stepped once a frame.
class CBinkPlayer {
 public:
  CBinkPlayer() = default;
  ~CBinkPlayer();
  CBinkPlayer(const CBinkPlayer&) = delete;
  CBinkPlayer& operator=(const CBinkPlayer&) = delete;

  bool Open(const char* path, bool stopSounds, bool hideCursor);
  // Decodes the next frame when it is due (looping unless stopAtEnd) and
  // blits the movie to the back buffer. True while frames remain.
  bool Step(bool toFront, bool stopAtEnd);
  void Close();
  bool IsOpen() const { return m_pMovie != nullptr; }
  const plat::Movie* GetMovie() const { return m_pMovie.get(); }
  const SMovieScreen& GetScreen() const { return m_Screen; }

 private:
  SMovieScreen m_Screen;
  std::unique_ptr<plat::Movie> m_pMovie;
  CMovieSound m_Sound;
  uint32_t m_LastFrameTime = 0;
  uint8_t m_HideCursor = 0;
};

// The loading movie's frame for a progress value (0 to 11 in use), opening
// g_LoadingMovieName on first use.
void ShowLoadingProgress(int32_t progress);
void CloseLoadingMovie();
// The loading movie, for tests: none while closed.
const plat::Movie* GetLoadingMovie();
