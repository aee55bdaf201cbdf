#pragma once
// The credits: pages of rich text from "outro.res", in the order of its
// script "credits.scr", stand still for a time or scroll up with a caption
// above them while a movie loops behind. At the end of the campaign ("Crdt")
// the screen leads back to the main menu; from the main menu ("Titles", the
// credits mode) it pops itself with kCreditsClosed.
#include <cstdint>
#include <list>
#include <memory>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "interface/MoviePlayer.h"

class CI3DSurface;
class CI3DTetxRTF;
class CMappedResource;

struct SCreditsEntry {
  int32_t scrolls = 0;
  float value = 0;  // scrolling: the speed; standing: client frames of 55 ms
  CString page;
  CString caption;
};

// The script's lines: "#scroll SPEED PAGE CAPTION" or "ANY FRAMES PAGE CAPTION".
std::list<SCreditsEntry> ParseCreditsScript(const char* text, size_t size);

class CI3DScreenEndGame : public CI3DScreen {
 public:
  static constexpr int kScreenId = 8;
  static constexpr int32_t kCreditsClosed = int32_t(0xCCCCCCCCu);

  CI3DScreenEndGame(CInterface3D* owner, int32_t creditsMode, const char* name);
  ~CI3DScreenEndGame() override;

  bool Draw() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "credits NAME" from the main menu, "end NAME" at the campaign's end;
  // then "pages SHOWN of COUNT", the last page's name and "finished".
  CString DescribeForScript() override;

  CI3DTetxRTF* m_pPage = nullptr;
  CI3DSurface* m_pCaption = nullptr;
  std::unique_ptr<CMappedResource> m_pArchive;
  std::list<SCreditsEntry> m_Entries;
  float m_NextPageTime = 0;
  std::list<SCreditsEntry>::iterator m_Current;
  CString m_Name;
  int32_t m_CreditsMode = 0;
  uint32_t m_SavedClearColour = 0;
  uint8_t m_Finished = 0;
  uint8_t m_Ended = 0;

  // The background movie, looping behind the pages.
  CBinkPlayer m_Movie;

 private:
  void ShowNextPage(float now);
  void End();
};
