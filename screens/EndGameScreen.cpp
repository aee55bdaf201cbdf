/*
 * Runs the credits from a parsed list of pages and one iterator into it. CreateLayout reads the
 * list from the archive, builds the page and caption surfaces hidden and opens the background
 * movie. Draw then turns the pages through ShowNextPage, and when the list has run out and the
 * movie no longer goes on, it plays a closing movie list and calls End. A click or one of three
 * keys goes straight to End. Close puts back the clear colour and the cursor that CreateLayout
 * changed, and the g_InterfaceActive flag that Draw clears.
 */
#include "screens/EndGameScreen.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <vector>

#include "audio/MusicSystem.h"
#include "foundation/GameSettings.h"
#include "foundation/MappedResource.h"
#include "interface/I3DCursor.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/RichText.h"
#include "platform/Files.h"
#include "render/Visualizator.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

namespace {

constexpr uint32_t kCaptionColour = 0xFEFEFE;
constexpr const char* kScript = "credits.scr";
// A script's speed or frame count beyond this (hours of a standing page, a
// page gone in a frame) is no credits page: the value is held to it.
constexpr float kMaxScriptValue = 1e6f;

// Separators side by side give empty parts, and even an empty text gives one part: "a", two spaces
// and "b" split at spaces into "a", "" and "b". A doubled space in a script line therefore shifts
// the words after it by one place.
std::vector<CString> Split(const CString& text, char separator) {
  std::vector<CString> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != CString::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

// Works on a copy of size bytes, so the text needs no terminating zero. Blank lines are skipped,
// missing words read as empty, and words after the fourth are dropped.
std::list<SCreditsEntry> ParseCreditsScript(const char* text, size_t size) {
  std::list<SCreditsEntry> entries;
  for (CString line : Split(CString(text, size), '\n')) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<CString> words = Split(line, ' ');
    auto word = [&words](size_t i) { return i < words.size() ? words[i] : CString(); };
    SCreditsEntry entry;
    entry.scrolls = word(0) == "#scroll";
    const float value = std::strtof(word(1).c_str(), nullptr);
    // A word that is no number reads as 0, and so does one that overflows to infinity: 2000000 is
    // held to 1000000, while 1e50 becomes 0.
    entry.value = std::isfinite(value) ? std::clamp(value, -kMaxScriptValue, kMaxScriptValue) : 0.0f;
    entry.page = word(2);
    entry.caption = word(3);
    entries.push_back(entry);
  }
  return entries;
}

CI3DScreenEndGame::CI3DScreenEndGame(CInterface3D* owner, int32_t creditsMode, const char* name)
    : CI3DScreen(owner),
      m_pArchive(std::make_unique<CMappedResource>()),
      m_Name(name ? name : ""),
      m_CreditsMode(creditsMode) {
  // Nothing is parsed yet: the end of the empty list is a position DescribeForScript can already
  // measure.
  m_Current = m_Entries.end();
}

CI3DScreenEndGame::~CI3DScreenEndGame() = default;

void CI3DScreenEndGame::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  if (!m_CreditsMode) {
    g_GameSession.StopAllSounds(1);
    // The music system too, or it would start the zone's next track over the credits.
    if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) music->StopMusicNow();
  }
  if (g_Cursor) g_Cursor->SetVisible(false);
  PlayMovieList((m_Name + "fin").c_str(), true, false, false, false);
  m_NextPageTime = 0;
  // The system's font smoothing is not switched off and back here: text on
  // the colour-keyed surfaces is drawn unsmoothed anyway (the text module's
  // solid rendering), and this platform has no system-wide setting to change.

  m_Entries.clear();
  const CString archive = g_GameSettings.m_ResourcesPath + "outro.res";
  // No credits archive shows no pages (opening a missing archive is fatal).
  if (plat::FileExists(archive) && m_pArchive->OpenResource(archive.c_str(), 0)) {
    int size = 0;
    if (void* script = m_pArchive->GetEntry(kScript, &size)) {
      m_Entries = ParseCreditsScript(static_cast<const char*>(script), size_t(std::max(size, 0)));
      // The entries hold their own strings, so the script can go; the archive stays open because
      // ShowNextPage loads the pages from it.
      m_pArchive->CloseFile(script);
    }
  }
  // With no entries this is already the end, and the first ShowNextPage sets m_Finished.
  m_Current = m_Entries.begin();

  m_pPage = new CI3DTetxRTF(m_pOwner, SI3DRect{10, 150, 790, 450});
  AddSurface(m_pPage);
  m_pPage->SetVisible(false, false);
  m_pCaption = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{10, 110, 790, 140}, CI3DSurface::kColorKey));
  m_pCaption->SetVisible(false, false);

  if (m_CreditsMode) g_GameSession.SetPaused(0);
  if (g_Visualizator) {
    m_SavedClearColour = g_Visualizator->GetClearColor();
    g_Visualizator->SetClearColor(0);
  }
  const CString movie = FindMovie((m_Name + ".bik").c_str());
  if (!movie.empty()) m_Movie.Open(movie.c_str(), false, true);
  m_Finished = 0;
}

CString CI3DScreenEndGame::DescribeForScript() {
  // m_Current stands one past the page on show, so the distance counts the pages shown and the
  // entry before it is the latest.
  const auto shown = std::distance(m_Entries.begin(), m_Current);
  CString about = (m_CreditsMode ? "credits " : "end ") + m_Name + " pages " + std::to_string(shown) + " of " +
                  std::to_string(m_Entries.size());
  if (shown > 0) about += " page " + std::prev(m_Current)->page;
  return m_Finished ? about + " finished" : about;
}

void CI3DScreenEndGame::ShowNextPage(float now) {
  // Zero lets a scrolling page pass Draw's time test, which leaves its speed as the one thing that
  // holds it; a standing page sets a time below.
  m_NextPageTime = 0;
  m_pPage->SetVisible(false, false);
  m_pCaption->SetVisible(false, false);
  if (m_Current == m_Entries.end()) {
    m_Finished = 1;
    return;
  }
  const SCreditsEntry& entry = *m_Current;
  // A page missing from the archive loads nothing: the one before stays.
  m_pPage->LoadFromResource(*m_pArchive, entry.page.c_str());
  // Draw turns pages only at speed 0, so a speed left from a scrolling page would hold a standing
  // one.
  m_pPage->SetScroll(0, false);
  if (entry.scrolls) {
    m_pPage->SetScroll(entry.value, true);
    m_pCaption->Clear();
    m_pCaption->DrawText(entry.caption.c_str(), {0, 0, 780, 30}, 2, kCaptionColour, plat::kTextCenter, true);
    m_pCaption->SetVisible(true, false);
  } else {
    // At client frame 100 a value of 90 gives 190: the first frame past 190 turns the page, about
    // 5 seconds later at 55 ms a frame.
    m_NextPageTime = now + entry.value;
  }
  m_pPage->SetVisible(true, false);
  ++m_Current;
}

bool CI3DScreenEndGame::Draw() {
  if (m_Ended) return true;
  const float now = g_GameSession.GetClientFrameTime();
  if (now > m_NextPageTime && m_pPage && m_pPage->Speed() == 0) ShowNextPage(now);
  const bool movieGoesOn = m_Movie.IsOpen() && m_Movie.Step(false, false);
  if (movieGoesOn || !m_Finished) return CI3DScreen::Draw();
  m_Movie.Close();
  PlayMovieList((m_Name + "fout").c_str(), false, false, false, false);
  g_InterfaceActive = 0;
  End();
  return true;
}

void CI3DScreenEndGame::End() {
  // A click, a key and the last frame can all arrive here; the flag keeps it to one request.
  if (m_Ended) return;
  m_Ended = 1;
  if (m_CreditsMode)
    m_pOwner->RequestPop(kCreditsClosed);
  else
    g_GameSession.RequestMainMenu();
}

void CI3DScreenEndGame::Close() {
  m_Entries.clear();
  // Clearing the list invalidates an iterator to any of its entries.
  m_Current = m_Entries.end();
  if (g_Visualizator) g_Visualizator->SetClearColor(m_SavedClearColour);
  g_InterfaceActive = 1;
  if (g_Cursor) g_Cursor->SetVisible(true);
}

void CI3DScreenEndGame::OnChildClosed(int) { m_Movie.Close(); }

void CI3DScreenEndGame::OnLButtonDown(uint32_t, int, int) { End(); }

void CI3DScreenEndGame::OnKeyDown(int key, int, int) {
  if (key == 13 || key == 27 || key == ' ') End();
}
