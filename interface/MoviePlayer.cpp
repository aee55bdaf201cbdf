/*
 * Shows movies in three ways that share one set of steps: open the file, make an off-screen
 * surface of the movie's size, decode a frame into it, and blit it to the back buffer. PlayMovie
 * runs a loop of its own, CBinkPlayer does one step for each call, and the loading movie moves on
 * as the progress value grows. Clock, messages, display, mixer and paths come from the installed
 * host. The file keeps three pieces of shared state: the host, the pending quit, and the open
 * loading movie. A surface needs an open movie to size it, and a frame has to be decoded before it
 * can be shown.
 */
#include "interface/MoviePlayer.h"

#include <algorithm>
#include <set>
#include <string>

#include "audio/SoundMixer.h"
#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/IniFile.h"
#include "foundation/LogChannels.h"
#include "interface/I3DCursor.h"
#include "net/ChatServer.h"
#include "platform/AsciiCase.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "platform/Time.h"
#include "render/DXDirectDraw.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/RenderLock.h"
#include "render/Visualizator.h"
#include "world/LoadingDisplay.h"
#include "world/WorldBase.h"

namespace {

// For PlayMovie and CBinkPlayer. The loading movie asks for the video memory caps below instead.
constexpr uint32_t kSystemMemoryCaps = plat::kCapsOffscreenPlain | plat::kCapsSystemMemory;
constexpr uint32_t kVideoMemoryCaps = plat::kCapsOffscreenPlain | plat::kCapsVideoMemory;
// The movie volume of 32758 (of 32768) on the mixer's 0..127 scale.
constexpr int kMovieVolume = 127 * 32758 / 32768;

// Stands in whenever no other host is installed, so s_pHost is never null and MovieHost can
// dereference it unchecked.
IMovieHost s_DefaultHost;
IMovieHost* s_pHost = &s_DefaultHost;
// Cleared at the start of each PlayMovie, before its early returns, so it speaks of the latest
// call only.
bool s_QuitPending = false;

void LogMovie(const char* what, const std::string& detail) { LogChannel(kLogConsole) << what << detail << std::endl; }

// A movie the content does not ship is no fault: the game goes on without
// it, and the log says so once for each name in any spelling.
void TellMovieMissing(const CString& name) {
  // Kept for the whole run. The names are folded first, so "Intro.bik" and "INTRO.BIK" make one
  // entry, and only the first insert reports success and logs.
  static std::set<std::string> told;
  if (told.insert(plat::FoldAscii(name)).second)
    LogChannel(kLogEvent) << "Movie " << name << " is not in the content: not played" << std::endl;
}

// The surface: a plain off-screen one when "DrawingTarget" asks for it,
// else one in the given memory, falling back to a plain one when refused.
CPtr<CDXDirectDrawSurface> MakeMovieSurface(CDXDirectDraw* directDraw, uint32_t width, uint32_t height, uint32_t caps) {
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  // Only a setting of 0 tries the caller's memory caps; other values go straight to the plain
  // surface.
  if (g_GameSettings.m_DrawingTarget == 0) {
    plat::SurfaceDesc desc;
    desc.flags = plat::kDescCaps | plat::kDescHeight | plat::kDescWidth;
    desc.width = width;
    desc.height = height;
    desc.caps = caps;
    try {
      return CPtr<CDXDirectDrawSurface>(new CDXDirectDrawSurface(directDraw, desc));
    } catch (const CDXException&) {
      // Falls back to a plain surface below.
    }
  }
  try {
    return CPtr<CDXDirectDrawSurface>(new CDXDirectDrawSurface(directDraw, w, h));
  } catch (const CDXException& e) {
    // The second refusal is final: the empty pointer tells MakeMovieScreen to give up.
    LogMovie("Movie surface refused: ", e.GetMessage());
    return CPtr<CDXDirectDrawSurface>();
  }
}

// Picks the decoder's output layout. 32 bits are taken as 8888 without a look at the masks; at 16
// bits the green mask decides: 0x07E0 has six bits (565), 0x03E0 five (555). Other formats are
// refused, and `pixels` is then left as it was.
bool PixelsOf(const plat::PixelFormat& format, plat::MoviePixels& pixels) {
  if (format.bitCount == 32) {
    pixels = plat::MoviePixels::k8888;
    return true;
  }
  if (format.bitCount != 16) return false;
  if (format.gMask == 0x07E0) {
    pixels = plat::MoviePixels::k565;
    return true;
  }
  if (format.gMask == 0x03E0) {
    pixels = plat::MoviePixels::k555;
    return true;
  }
  return false;
}

// Surface, layout and destination for a movie; false (logged) when none can be made.
bool MakeMovieScreen(SMovieScreen& screen, CDXDirectDraw* directDraw, const plat::Movie& movie, uint32_t caps,
                     bool stretch, bool wholeScreen) {
  // Starts from an empty screen, so an early return leaves no surface from a former movie behind.
  screen = SMovieScreen();
  CDXDirectDrawSurface* back = directDraw ? directDraw->GetBackBuffer() : nullptr;
  if (!back) return false;
  screen.surface = MakeMovieSurface(directDraw, movie.Width(), movie.Height(), caps);
  if (!screen.surface) return false;
  plat::PixelFormat format;
  // Asks the surface that was really made, since the fallback one may not have the memory or
  // format first wanted.
  if (screen.surface->GetSurface()->GetPixelFormat(&format) != plat::kDxOk || !PixelsOf(format, screen.pixels)) {
    LogMovie("Movie surface of an unknown pixel format", "");
    screen.surface = nullptr;
    return false;
  }
  // The whole-screen case fills the back buffer and ignores the movie's aspect; the other cases
  // keep it.
  screen.destination =
      wholeScreen ? plat::Rect{0, 0, back->GetWidth(), back->GetHeight()}
                  : MovieDestination(movie.Width(), movie.Height(), back->GetWidth(), back->GetHeight(), stretch);
  return true;
}

// Decodes the frame FrameNum into the surface; false when the frame or the
// surface fails (`fatal`: a surface failure ends the program, as the
// loading movie's does).
bool DecodeFrame(plat::Movie& movie, SMovieScreen& screen, bool fatal) {
  // Decoding comes before the render lock is taken, so the lock is held for the copy alone.
  if (!movie.DoFrame()) {
    LogMovie("Movie frame not decoded: ", movie.LastError());
    return false;
  }
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  plat::ISurface* surface = screen.surface->GetSurface();
  plat::SurfaceDesc desc;
  const plat::DxResult locked = surface->Lock(nullptr, &desc, plat::kLockWait | plat::kLockWriteOnly);
  if (locked != plat::kDxOk) {
    if (fatal) FatalDXError(static_cast<int32_t>(locked), "Can't lock surface.\n");
    return false;
  }
  // The result is kept until after Unlock: the surface must be unlocked even when the copy fails.
  const bool copied = movie.CopyToBuffer(desc.pixels, desc.pitch, desc.height, screen.pixels);
  const plat::DxResult unlocked = surface->Unlock(nullptr);
  if (unlocked != plat::kDxOk) {
    if (fatal) FatalDXError(static_cast<int32_t>(unlocked), "Can't unlock surface.\n");
    return false;
  }
  return copied;
}

// The movie onto the back buffer at its place, then on the window.
void ShowMovieSurface(CDXDirectDraw* directDraw, SMovieScreen& screen, bool present) {
  // The source is always the full surface; any scaling comes from the destination's size.
  const plat::Rect all{0, 0, screen.surface->GetWidth(), screen.surface->GetHeight()};
  screen.surface->BlitToBackBuffer(&screen.destination, &all, plat::kBltWait, nullptr);
  if (present) directDraw->Present();
}

// Does nothing without a display or back buffer, so PlayMovieList can pass its pointer on
// unchecked.
void ClearBackBuffer(CDXDirectDraw* directDraw) {
  CDXDirectDrawSurface* back = directDraw ? directDraw->GetBackBuffer() : nullptr;
  if (!back) return;
  plat::BltFx fx;
  fx.fillColor = 0;
  const plat::DxResult result = back->Blt(nullptr, nullptr, nullptr, plat::kBltColorFill | plat::kBltWait, &fx);
  if (result != plat::kDxOk) FatalDXError(static_cast<int32_t>(result), "Can't clear primary surface\n");
}

void HideCursor() {
  if (g_Cursor) g_Cursor->SetVisible(false);
}
void ShowCursorAgain() {
  if (!g_Cursor) return;
  g_Cursor->CopyUnder(true);
  g_Cursor->SetVisible(true);
}

// An empty path fails silently, a missing file is told once for each name, and a file that will
// not open is logged each time.
bool OpenMovie(plat::Movie& movie, const char* path, bool withSound) {
  if (!path || !*path) return false;
  if (!plat::FileExists(path)) {
    TellMovieMissing(path);
    return false;
  }
  if (movie.Open(path, withSound)) return true;
  LogMovie("Movie not played: ", movie.LastError());
  return false;
}

// The next frame is due by the movie's own timing: frame n shows
// (n - 1) frame periods after the first.
bool OwnTimingDue(const plat::Movie& movie, uint32_t now, uint32_t firstFrameTime) {
  // Nothing has been shown yet, so firstFrameTime has no meaning and the first frame is due at
  // once.
  if (movie.LastFrameNum() == 0) return true;
  // With a period of 40 ms, frame 3 is due 80 ms after the first. Counting from the first frame
  // keeps small delays from adding up, and the unsigned difference holds when the tick counter
  // wraps.
  const double due = double(movie.FrameNum() - 1) * movie.FramePeriodMs();
  return double(now - firstFrameTime) >= due;
}

// The loading movie, open between its first frame and CloseLoadingMovie.
struct SLoadingMovie {
  // Set only once the file is open and its screen made, so a non-null movie means that `screen`
  // can be used too.
  std::unique_ptr<plat::Movie> movie;
  SMovieScreen screen;
  bool failed = false;  // the open failed: not tried again until closed
};
// Never destroyed: a movie still open at exit would be let go after the
// display it draws on.
SLoadingMovie& s_Loading = *new SLoadingMovie;

}  // namespace

// ---------------------------------------------------------------------------
// Host

uint32_t IMovieHost::Now() { return plat::GetTickMs(); }
void IMovieHost::Idle() { plat::SleepMs(1); }
bool IMovieHost::TakeMessage(plat::SMessage& message) {
  // Peek comes first, so Take is asked only when a message is waiting.
  plat::CMessageQueue& queue = plat::MessageQueue();
  return queue.Peek() && queue.Take(message);
}
// The leading :: picks the free function; without it the method would call itself.
void IMovieHost::SessionTick() { ::SessionTick(); }
// Null until the renderer exists; the players take that as no movie to show.
CDXDirectDraw* IMovieHost::GetDirectDraw() { return g_Visualizator ? g_Visualizator->GetDevice() : nullptr; }
CString IMovieHost::GetCDROMPath() { return g_CDROMPath; }
CString IMovieHost::GetWorkPath() { return g_WorkPath; }

// The host is kept by pointer and must live until another one is installed.
void SetMovieHost(IMovieHost* host) { s_pHost = host ? host : &s_DefaultHost; }
IMovieHost& MovieHost() { return *s_pHost; }

CString FindMovie(const char* name) {
  // The name becomes part of a path below, so anything but a bare name is refused before a file is
  // looked for.
  if (!name || !IsBareName(name)) {
    LogMovie("Movie name refused: ", name ? name : "");
    return CString();
  }
  // The CD-ROM path comes first, so its copy wins when both have the file. The roots are joined
  // without a separator and must end in one.
  for (const CString& root : {MovieHost().GetCDROMPath(), MovieHost().GetWorkPath()}) {
    const CString path = root + "Movies\\" + name;
    if (plat::FileExists(path)) return path;
  }
  return CString();
}

plat::Rect MovieDestination(uint32_t width, uint32_t height, int32_t screenWidth, int32_t screenHeight, bool stretch) {
  // 640 x 272 on 800 x 600 gives h = 272 / 640 * 800 = 340 and top = (600 - 340) / 2 = 130, so the
  // rectangle is (0, 130)-(800, 470). A width of 0 goes to the centred case and avoids the
  // division.
  if (stretch && width > 0) {
    const auto h = static_cast<int32_t>(double(height) / double(width) * screenWidth);
    const int32_t top = (screenHeight - h) / 2;
    return plat::Rect{0, top, screenWidth, top + h};
  }
  // The same movie centred lands on (80, 164)-(720, 436). One larger than the screen gets a
  // negative left or top.
  const int32_t left = (screenWidth - static_cast<int32_t>(width)) / 2;
  const int32_t top = (screenHeight - static_cast<int32_t>(height)) / 2;
  return plat::Rect{left, top, left + static_cast<int32_t>(width), top + static_cast<int32_t>(height)};
}

// ---------------------------------------------------------------------------
// Sound

bool CMovieSound::Start(ISoundMixer* mixer) {
  // Lets go of a voice still held from an earlier Start before asking for a new one.
  Stop();
  if (!mixer) return false;
  const int sample = mixer->AllocateSample();
  if (sample < 0) return false;
  if (!mixer->InitStream(sample, plat::kMovieSoundRate, plat::kMovieSoundChannels, 16)) {
    // The voice is already ours here, so a refused stream must hand it back.
    mixer->ReleaseSample(sample);
    return false;
  }
  mixer->SetSampleVolume(sample, kMovieVolume);
  // Set only after everything succeeded: a null mixer is what makes Feed do nothing.
  m_pMixer = mixer;
  m_Sample = sample;
  m_HalfBytes = mixer->MinimumStreamBufferSize(plat::kMovieSoundRate, plat::kMovieSoundChannels, 16);
  return true;
}

void CMovieSound::Feed(plat::Movie& movie) {
  if (!m_pMixer) return;
  movie.TakeSound(m_Pending);
  // The mixer counts bytes, m_Pending 16-bit samples of all channels together: a half of 4096
  // bytes takes 2048 entries.
  const size_t halfSamples = static_cast<size_t>(m_HalfBytes) / sizeof(int16_t);
  // Only full halves are loaded; a shorter rest waits for the next call. Without the test for
  // zero, a half size of 0 would take nothing away and loop for ever.
  while (m_Pending.size() >= halfSamples && halfSamples > 0) {
    const int half = m_pMixer->StreamBufferReady(m_Sample);
    // Neither half is free now; the samples stay pending.
    if (half < 0) break;
    m_pMixer->StreamLoadBuffer(m_Sample, half, m_Pending.data(), m_HalfBytes);
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<ptrdiff_t>(halfSamples));
    // The voice starts after its first half is loaded, so it has sound to play from the beginning.
    if (!m_Started) {
      m_pMixer->StartSample(m_Sample);
      m_Started = true;
    }
  }
  // A mixer that takes nothing never makes the player hold more than a few halves.
  if (m_Pending.size() > 8 * halfSamples)
    m_Pending.erase(m_Pending.begin(), m_Pending.end() - static_cast<ptrdiff_t>(8 * halfSamples));
}

void CMovieSound::Stop() {
  // The reset below makes a second call harmless, which matters because both PlayMovie and the
  // destructor call Stop. The mixer must still exist here.
  if (m_pMixer && m_Sample >= 0) {
    m_pMixer->EndSample(m_Sample);
    m_pMixer->ReleaseSample(m_Sample);
  }
  m_pMixer = nullptr;
  m_Sample = -1;
  m_Started = false;
  m_Pending.clear();
}

// ---------------------------------------------------------------------------
// Modal playback

bool MovieQuitPending() { return s_QuitPending; }

// Each pass takes one message or, when none waits, looks at the frame clock, so input is handled
// before the next frame. Whatever keeps the movie from playing also returns true: the caller goes
// on as if it had been shown.
bool PlayMovie(const char* path, int32_t framePeriod, bool skippable, bool inputAdvances, bool clearScreen,
               bool stopSounds) {
  s_QuitPending = false;
  if (g_GameSettings.m_Video == 0) return true;
  IMovieHost& host = MovieHost();
  if (stopSounds) host.StopAllSounds();
  CDXDirectDraw* directDraw = host.GetDirectDraw();
  if (!directDraw) return true;
  plat::Movie movie;
  // Sound is asked for only when it can be heard: audio switched on and a mixer present.
  const bool withSound = g_GameSettings.m_Audio != 0 && host.GetMixer() != nullptr;
  if (!OpenMovie(movie, path, withSound)) return true;
  CMovieSound sound;
  if (withSound && movie.HasSound()) sound.Start(host.GetMixer());
  HideCursor();
  if (clearScreen) ClearBackBuffer(directDraw);
  SMovieScreen screen;
  // Only a "Video" value of 2 stretches here, whereas CBinkPlayer stretches for any value but 0
  // and 1.
  if (!MakeMovieScreen(screen, directDraw, movie, kSystemMemoryCaps, g_GameSettings.m_Video == 2, false)) {
    // The cursor was hidden above, so this way out has to bring it back. The app flag is untouched
    // yet, and the voice is released by the destructor of `sound`.
    ShowCursorAgain();
    return true;
  }
  host.SetAppRunning(false);
  const auto period = static_cast<uint32_t>(std::max<int32_t>(framePeriod, 0));
  // Set one period back so the first frame is due at once: with period 40 at time 1000, t is 960
  // and 1000 - 960 reaches 40.
  uint32_t t = host.Now() - period;
  uint32_t firstFrameTime = 0;
  bool cancelled = false, ended = false;
  plat::SMessage quit;
  while (!ended) {
    plat::SMessage message;
    if (host.TakeMessage(message)) {
      const bool input = (message.message == plat::WM_KEYDOWN &&
                          (message.wParam == plat::VK_ESCAPE || message.wParam == plat::VK_SPACE)) ||
                         message.message == plat::WM_LBUTTONDOWN || message.message == plat::WM_RBUTTONDOWN;
      if (input) {
        if (skippable) {
          ended = true;
          cancelled = message.message == plat::WM_KEYDOWN && message.wParam == plat::VK_ESCAPE;
        } else if (inputAdvances) {
          // Two periods back makes the next check succeed: period 100 at time 5000 gives t = 4800,
          // and 200 >= 100. With period 0 this changes nothing, as the movie's own timing does not
          // read t.
          t = host.Now() - 2 * period;
        }
      } else if (message.message == plat::WM_QUIT || message.message == plat::WM_CLOSE) {
        // The whole message is kept so that it can be posted again with its parameters after the
        // cleanup.
        quit = message;
        s_QuitPending = true;
        ended = true;
      } else if (message.message == plat::WM_PAINT || message.message == plat::WM_ACTIVATE ||
                 message.message == plat::WM_ACTIVATEAPP) {
        host.DispatchMessage(message);
      }
      // Back to the queue: no frame is decoded while messages wait.
      continue;
    }
    const uint32_t now = host.Now();
    if (movie.LastFrameNum() < movie.Frames()) {
      const bool due = period == 0 ? OwnTimingDue(movie, now, firstFrameTime) : now - t >= period;
      if (!due) {
        // Sound is fed while waiting too, since the voice's halves can run empty between two
        // frames.
        sound.Feed(movie);
        host.Idle();
        continue;
      }
      // A frame that fails ends the movie through the normal cleanup and does not count as
      // cancelled.
      if (!DecodeFrame(movie, screen, false)) break;
      // The origin for OwnTimingDue, taken before the decoding so that its cost does not shift the
      // later frames.
      if (movie.LastFrameNum() == 1) firstFrameTime = now;
      ShowMovieSurface(directDraw, screen, true);
      sound.Feed(movie);
      // Counts from this frame, not from when it was due: with a fixed period a late frame delays
      // the rest, while the movie's own timing catches up.
      t = now;
      // No step past the last frame: LastFrameNum then stays equal to Frames, and the loop moves
      // to the ending branch.
      if (movie.LastFrameNum() != movie.Frames()) movie.NextFrame();
    } else if (period == 0 || now - t >= period) {
      // The last frame has stood for one period; with period 0 the movie ends on the first pass
      // after it.
      ended = true;
    } else {
      host.Idle();
    }
  }
  sound.Stop();
  movie.Close();
  screen.surface = nullptr;
  // Pairs with the false set before the loop and comes before the message is posted again, so the
  // main loop handles a close with the flag restored.
  host.SetAppRunning(true);
  ShowCursorAgain();
  // The close or quit goes on to the main loop.
  if (s_QuitPending) {
    // WM_QUIT goes through PostQuit with its exit code; a close is posted as the ordinary message
    // it was.
    if (quit.message == plat::WM_QUIT)
      plat::MessageQueue().PostQuit(static_cast<int>(quit.wParam));
    else
      plat::MessageQueue().Post(quit.message, quit.wParam, quit.lParam);
  }
  return !cancelled;
}

void PlayMovieList(const char* section, bool clearFirst, bool clearAfterEach, bool clearScreen, bool stopSounds) {
  if (g_GameSettings.m_Video == 0) return;
  const CIniFile ini(MovieHost().GetWorkPath() + "config\\movie.ini");
  CStringArray names;
  ini.ReadList(section, "movies", ',', names);
  CDXDirectDraw* directDraw = MovieHost().GetDirectDraw();
  if (clearFirst) ClearBackBuffer(directDraw);
  for (const CString& name : names) {
    if (name.empty()) continue;
    const CString path = FindMovie(name.c_str());
    if (path.empty()) {
      // FindMovie returns an empty path both for a refused name and for a missing file. It has
      // logged the refusal itself, so only bare names are told as missing.
      if (IsBareName(name)) TellMovieMissing(name);
      continue;
    }
    // Period 0 gives the movie's own timing. The result is not used, so Escape, like Space or a
    // click, skips just this movie and the list goes on.
    PlayMovie(path.c_str(), 0, true, false, clearScreen, stopSounds);
    // The close is back in the queue for the main loop; starting another movie would take it out
    // again.
    if (MovieQuitPending()) return;
    if (clearAfterEach) ClearBackBuffer(directDraw);
  }
}

// ---------------------------------------------------------------------------
// A movie in a screen

CBinkPlayer::~CBinkPlayer() { Close(); }

bool CBinkPlayer::Open(const char* path, bool stopSounds, bool hideCursor) {
  // Ends a former movie first, which also gives back a cursor that movie had hidden.
  Close();
  if (g_GameSettings.m_Video == 0) return false;
  IMovieHost& host = MovieHost();
  if (stopSounds) host.StopAllSounds();
  CDXDirectDraw* directDraw = host.GetDirectDraw();
  if (!directDraw) return false;
  auto movie = std::make_unique<plat::Movie>();
  const bool withSound = g_GameSettings.m_Audio != 0 && host.GetMixer() != nullptr;
  if (!OpenMovie(*movie, path, withSound)) return false;
  if (!MakeMovieScreen(m_Screen, directDraw, *movie, kSystemMemoryCaps, g_GameSettings.m_Video != 1, false))
    return false;
  if (withSound && movie->HasSound()) m_Sound.Start(host.GetMixer());
  if (hideCursor) HideCursor();
  m_HideCursor = hideCursor ? 1 : 0;
  // Assigned last, so after any failure above IsOpen is false and Step does nothing.
  m_pMovie = std::move(movie);
  return true;
}

bool CBinkPlayer::Step(bool /*toFront*/, bool stopAtEnd) {
  if (g_GameSettings.m_Video == 0 || !m_pMovie) return false;
  plat::Movie& movie = *m_pMovie;
  const uint32_t now = MovieHost().Now();
  // The first frame never waits, so a time left in m_LastFrameTime by an earlier movie does no
  // harm.
  const bool waiting = movie.LastFrameNum() != 0 && double(now - m_LastFrameTime) < movie.FramePeriodMs();
  // With stopAtEnd, decoding ends once the last frame is out, and that frame goes on being drawn.
  if ((!stopAtEnd || movie.LastFrameNum() < movie.Frames()) && !waiting) {
    if (!DecodeFrame(movie, m_Screen, false)) return false;
    // At most one frame is decoded in a call, so a slow screen slows the picture and skips no
    // frames.
    m_LastFrameTime = now;
    movie.NextFrame();
  }
  // Runs on waiting steps too, as does the blit below: the picture has to be put back each time
  // the screen is drawn anew.
  m_Sound.Feed(movie);
  // The screen presents its frame: the movie goes to the back buffer.
  if (m_Screen.surface) ShowMovieSurface(MovieHost().GetDirectDraw(), m_Screen, false);
  // Also false for a looping movie while its last frame is the one showing.
  return movie.LastFrameNum() < movie.Frames();
}

void CBinkPlayer::Close() {
  m_Sound.Stop();
  // Noted before the reset: the cursor is brought back only when there was an open movie that had
  // hidden it.
  const bool wasOpen = m_pMovie != nullptr;
  m_pMovie.reset();
  m_Screen = SMovieScreen();
  if (wasOpen && m_HideCursor) ShowCursorAgain();
  m_HideCursor = 0;
}

// ---------------------------------------------------------------------------
// The loading movie

void ShowLoadingProgress(int32_t progress) {
  IMovieHost& host = MovieHost();
  // Comes before every return, so the session is served even when no loading movie is shown.
  host.SessionTick();
  if (g_LoadingDisplaySuppressed || g_GameSettings.m_Video == 0) return;
  HideCursor();
  CDXDirectDraw* directDraw = host.GetDirectDraw();
  if (!s_Loading.movie) {
    if (s_Loading.failed || !directDraw) return;
    auto movie = std::make_unique<plat::Movie>();
    // A name that is not bare becomes an empty path, which OpenMovie turns down without a log
    // line.
    const CString path = IsBareName(g_LoadingMovieName) ? host.GetWorkPath() + "Movies\\" + g_LoadingMovieName : "";
    if (!OpenMovie(*movie, path.c_str(), false) ||
        !MakeMovieScreen(s_Loading.screen, directDraw, *movie, kVideoMemoryCaps, true, true)) {
      // Without this, each further progress step would try the file again.
      s_Loading.failed = true;
      return;
    }
    s_Loading.movie = std::move(movie);
    if (g_Cursor) g_Cursor->CopyUnder(true);
  }
  plat::Movie& movie = *s_Loading.movie;
  const auto frames = static_cast<int64_t>(movie.Frames());
  // Keeps the target between 0 and the last frame's index. With 12 frames, progress 3 decodes
  // frames 1 to 3 and stops as FrameNum reaches 4; progress 0 and 1 both show frame 1. A smaller
  // progress later decodes nothing and shows the same picture again.
  const int64_t target = std::min<int64_t>(std::max(progress, 0), frames - 1);
  // Frames go forward only, one at a time, up to the target (the first always).
  while (!(int64_t(movie.FrameNum()) >= target + 1 && movie.FrameNum() != 1)) {
    if (!DecodeFrame(movie, s_Loading.screen, true)) break;
    movie.GoTo(movie.FrameNum() + 1);
    // Ends the loop after the last frame wherever GoTo leaves FrameNum, which matters for a movie
    // of a single frame.
    if (movie.LastFrameNum() == movie.Frames()) break;
  }
  // The cursor stays locked from before the frame is shown until CopyUnder has run on the new
  // picture.
  if (g_Cursor) g_Cursor->Lock();
  ShowMovieSurface(directDraw, s_Loading.screen, true);
  if (g_Cursor) {
    g_Cursor->CopyUnder(true);
    g_Cursor->Unlock();
  }
}

void CloseLoadingMovie() {
  // A failed open counts too: ShowLoadingProgress hides the cursor before it tries the file.
  const bool wasShown = s_Loading.movie != nullptr || s_Loading.failed;
  s_Loading.movie.reset();
  s_Loading.screen = SMovieScreen();
  // The next loading may try again.
  s_Loading.failed = false;
  if (wasShown && g_Cursor) g_Cursor->SetVisible(true);
}

// The pointer holds only until CloseLoadingMovie.
const plat::Movie* GetLoadingMovie() { return s_Loading.movie.get(); }
