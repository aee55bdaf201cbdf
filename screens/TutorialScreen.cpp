/*
 * Shows a paged hint built from text entries. CreateLayout reads the entry's lines, finds the
 * pages and their headings and calls BuildPage, which throws the old surfaces, hotspots and
 * figures away and lays the current page out anew; a page change goes the same way. Update only
 * recolours the pulsing frames, while mouse and keys end in ChangePage or CloseHint. These share
 * the page number, which CloseHint stores in the owner before it asks for the screen to be popped.
 */
#include "screens/TutorialScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/StringUtils.h"
#include "foundation/TextReader.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/ItemDraw.h"
#include "interface/Interface3D.h"
#include "platform/Display.h"
#include "render/DXDirect3D.h"
#include "render/Figure.h"
#include "render/Visualizator.h"
#include "world/KeyBindings.h"

namespace {

constexpr float kDepth = 3.0f, kScale = 100.0f;
constexpr int kLineHeight = 16, kPictureHeight = 80;
// A paragraph's picture takes a cell of this side in the picture sheet.
constexpr int kCell = 64;
constexpr uint32_t kTextFormat = plat::kTextWordBreak | 0x40;  // word break and tab expansion
constexpr const char* kPageSound = "buttons\\tutorial\\next.wav";
constexpr const char* kCloseSound = "buttons\\tutorial\\ok.wav";
constexpr int kTutorialAction = CInterface3D::kTutorialAction;
// Indexes into m_Hotspots, so BuildPage must add its three hotspots in this order.
enum : int { kPreviousSpot = 0, kCloseSpot = 1, kNextSpot = 2 };

// Splits at spaces, tabs and carriage returns. A run of separators counts as one and yields no
// empty word: " a  b " gives "a" and "b", a blank line an empty list.
std::vector<CString> Words(const CString& line) {
  std::vector<CString> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

CString FirstWord(const CString& line) {
  const std::vector<CString> words = Words(line);
  return words.empty() ? CString() : words.front();
}

// The text "tutor KEY" without its trailing line breaks; `missing` when there is none.
CString TutorText(CTextReader* texts, const CString& key, const CString& missing) {
  // For titles and headings the callers pass the key itself as `missing`, so a gap in the texts
  // shows up as its key; paragraphs pass an empty string.
  CString text;
  if (!texts || !texts->OpenText(("tutor " + key).c_str()) || !texts->ReadBlock(text, 0)) {
    if (texts) texts->CloseText();
    return missing;
  }
  texts->CloseText();
  TrimRightChars(text, "\r\n");
  return text;
}

CI3DFigure* Flat(CI3DFigure* figure, uint32_t colour) {
  if (!figure) return nullptr;
  figure->m_pTexture = nullptr;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = colour;
  return figure;
}

void Grey(CI3DFigure* figure) {
  if (figure) std::fill(figure->m_Colour, figure->m_Colour + 3, 0.6f);
}

}  // namespace

CI3DScreenTutorial::CI3DScreenTutorial(CInterface3D* owner, const CString& name, int32_t page, bool fromQueue)
    : CI3DScreen(owner), m_FromQueue(fromQueue ? 1 : 0), m_Name(name), m_Page(page) {}

CI3DScreen* MakeTutorialScreen(CInterface3D& owner, const CString& name, int32_t page, bool fromQueue) {
  return new CI3DScreenTutorial(&owner, name, page, fromQueue);
}

// The cosine takes a from 1 to 0 and back in about 1.26 seconds. At 0 seconds a is 1 and the
// colour 0xFFFF0000, opaque red; at a = 0 it is 0x00505050, a fully transparent grey.
uint32_t CI3DScreenTutorial::PulseColour(float seconds) {
  const float a = (std::cos(5.0f * seconds) + 1.0f) / 2.0f;
  auto part = [](float v) { return uint32_t(std::clamp(int(v), 0, 255)); };
  const uint32_t alpha = part(255.0f * a), red = part(255.0f * a + 80.0f * (1.0f - a)), grey = part(80.0f * (1.0f - a));
  return alpha << 24 | red << 16 | grey << 8 | grey;
}

void CI3DScreenTutorial::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  AddTexture("saveload", 3);
  // BuildPage takes m_Textures[1] as the picture sheet, so the sheet has to be created second.
  CreateTexture(256, 256, 32);

  CTextReader* texts = m_pOwner->Host().GetTexts();
  m_Lines.clear();
  if (!texts || !texts->OpenText(("tutorial " + m_Name).c_str())) {
    m_pOwner->RequestPop(0);
    return;
  }
  do {
    CString line;
    texts->ReadLine(line, 0);
    TrimRightChars(line, "\r\n");
    if (FirstWord(line).rfind("##", 0) != 0) m_Lines.push_back(line);
  } while (texts->NextLine());
  texts->CloseText();

  m_PageStarts.clear();
  std::vector<CString> headingKeys;
  for (size_t i = 0; i < m_Lines.size(); ++i) {
    if (i == 0 || FirstWord(m_Lines[i]) != "#screen") continue;
    m_PageStarts.push_back(i);
    headingKeys.push_back(i + 1 < m_Lines.size() ? FirstWord(m_Lines[i + 1]) : CString());
  }
  if (m_PageStarts.empty()) {
    m_pOwner->RequestPop(0);
    return;
  }
  const CString titleKey = m_Lines.empty() ? CString() : FirstWord(m_Lines[0]);
  m_Title = TutorText(texts, titleKey, titleKey);
  m_Pages.clear();
  for (const CString& key : headingKeys) m_Pages.push_back(TutorText(texts, key, key));
  // The page asked for may lie beyond the hint's end: index 7 in a hint of three pages becomes 2,
  // the last one.
  m_Page = std::clamp(m_Page, 0, int(m_Pages.size()) - 1);
  m_Time = 0;
  BuildPage();
}

CString CI3DScreenTutorial::DescribeForScript() {
  CString about = m_Name + " page " + std::to_string(m_Page + 1) + " of " + std::to_string(m_Pages.size());
  if (m_Page >= 0 && size_t(m_Page) < m_Pages.size()) about += ": " + m_Title + " / " + m_Pages[size_t(m_Page)];
  return about;
}

void CI3DScreenTutorial::BuildPage() {
  // These vectors hold bare pointers to figures that DeleteFigures is about to destroy, so they
  // are emptied along with them.
  m_PulsingFrames.clear();
  m_Pictures.clear();
  m_Indents.clear();
  DeleteSurfaces();
  DeleteHotspots();
  DeleteFigures();
  if (m_Page < 0 || size_t(m_Page) >= m_PageStarts.size()) {
    m_pOwner->RequestPop(0);
    return;
  }
  // Skips the "#screen" line and its heading. With another "#screen" right behind it, begin passes
  // end and the loops below do not run.
  const size_t begin = m_PageStarts[size_t(m_Page)] + 2;
  const size_t end = size_t(m_Page) + 1 < m_PageStarts.size() ? m_PageStarts[size_t(m_Page) + 1] : m_Lines.size();

  // The box: the page's own "#position" (a page without one gets the
  // default box, not a later page's).
  int left = 200, top = 50, right = 600, bottom = 560, lines = 1;
  bool fixed = false;
  for (size_t i = begin; i < end; ++i) {
    const std::vector<CString> words = Words(m_Lines[i]);
    if (words.empty() || words[0] != "#position") continue;
    // Three numbers set the place and leave the height to be measured; a fourth gives the number
    // of text lines and fixes the height. Fewer than three leave the default box.
    if (words.size() >= 4) {
      left = std::atoi(words[1].c_str());
      top = std::atoi(words[2].c_str());
      right = std::atoi(words[3].c_str());
      if (words.size() >= 5) {
        lines = std::atoi(words[4].c_str());
        fixed = true;
      }
    }
    break;
  }
  right = std::max(right, left + 300);
  // 110 is the header's 55 plus the footer's 55: top 50 with 10 lines gives 50 + 110 + 160 = 320.
  // A free box starts with one line here and gets its real bottom after the measuring pass.
  bottom = std::min(top + 110 + kLineHeight * lines, top + 600);
  const int width = right - left;

  // The panel, frame and button figures are added now but get their geometry further down, once
  // the bottom of the box is known.
  CI3DFigure* panel = Flat(AddFigure(nullptr), m_FromQueue ? 0xFF282313u : 0xFF211B11u);
  CI3DFigure* frame = AddFigure(nullptr);
  if (frame && m_FromQueue) frame->m_TextureOffset[1] = 0.02734375f;
  CI3DFigure* previous = AddFigure(nullptr);
  if (previous) previous->m_Visible = m_Page > 0;
  Grey(previous);
  CI3DFigure* close = AddFigure(nullptr);
  if (!LastPage()) Grey(close);
  CI3DFigure* next = AddFigure(nullptr);
  if (next) next->m_Visible = !LastPage();

  CI3DSurface* header = AddSurface(new CI3DSurface(m_pOwner, left, top, right, top + 55, 5, true));
  header->DrawText(m_Pages[size_t(m_Page)].c_str(), {0, 8, width, 30}, 2, kHeadColour, plat::kTextCenter, true);
  const CString counted = m_Title + " (" + std::to_string(m_Page + 1) + "/" + std::to_string(m_Pages.size()) + ")";
  header->DrawText(counted.c_str(), {0, 30, width, 50}, 1, kHeadColour, plat::kTextCenter, true);

  std::vector<SParagraph> paragraphs;
  for (size_t i = begin; i < end; ++i) {
    const std::vector<CString> words = Words(m_Lines[i]);
    if (words.empty()) continue;
    if (words[0] == "#rectangle" && words.size() >= 5) {
      // Starts from the running time, so a new page picks the pulse up where it stands. The four
      // numbers are used as they are, not relative to the box.
      CI3DFigure* pulse = Flat(AddFigure(nullptr), PulseColour(m_Time));
      if (pulse) {
        pulse->BuildStrip(kDepth, kScale, float(std::atoi(words[1].c_str())), float(std::atoi(words[2].c_str())),
                          float(std::atoi(words[3].c_str())), float(std::atoi(words[4].c_str())), 5, 0, 0, 256, 256);
        pulse->m_pTexture = nullptr;
        m_PulsingFrames.push_back(pulse);
      }
    } else if (words[0] == "#text") {
      SParagraph paragraph;
      paragraph.picture = words.size() >= 2 ? words[1] : CString();
      if (i + 1 < end) paragraph.key = FirstWord(m_Lines[i + 1]);
      paragraphs.push_back(paragraph);
    }
  }

  // Paragraphs: a free box is measured first and then drawn at its height.
  CTextReader* texts = m_pOwner->Host().GetTexts();
  CTexture* sheet = m_Textures.size() > 1 ? m_Textures[1] : nullptr;
  for (int pass = fixed ? 1 : 0; pass < 2; ++pass) {
    const bool measuring = pass == 0;
    CI3DSurface* surface = AddSurface(new CI3DSurface(m_pOwner, left, top + 55, right, bottom - 55, 5, true));
    int y = 0, placed = 0;
    m_Indents.clear();
    for (const SParagraph& paragraph : paragraphs) {
      // The first sixteen pictures of a page take their place in both passes
      // (a fixed box shows none, but keeps their indent).
      const bool picture = !paragraph.picture.empty() && placed < kMaxPictures;
      if (picture) ++placed;
      if (picture && measuring) {
        const int cell = placed - 1;
        // Sixteen cells fill the 256 by 256 sheet, four to a column: the sixth picture, cell 5,
        // lands at 64, 64.
        const int cellX = (cell / 4) * 64, cellY = (cell % 4) * 64;
        const CString name = "tutorial_" + paragraph.picture;
        CopyPictureIntoTexture(this, sheet, name.c_str(), kCell, kCell, kCell, kCell, cellX, cellY);
        if (CI3DFigure* figure = AddFigure(nullptr)) {
          figure->BuildQuad(kDepth, kScale, 0, 0, 64, 64, 0, 0, 64, 64);
          figure->m_pTexture = sheet;
          figure->m_TextureOffset[0] = float(cellX) / 256.0f;
          figure->m_TextureOffset[1] = float(cellY + 64) / 256.0f;
          figure->SetScreenPosition(float(left + 47), float(top + 95 + y), kDepth);
          m_Pictures.push_back(figure);
        }
      }
      const int indent = picture ? 90 : 15;
      m_Indents.push_back(indent);
      const CString text = TutorText(texts, paragraph.key, "");
      const int needed = surface->DrawTextBlock(text.c_str(), {indent, y, width - 30, y + kLineHeight}, 100, 1,
                                                kTextColour, kTextFormat, true);
      // The block's result is counted in lines, so the same call serves for measuring and drawing:
      // three lines take 48, raised to 80 beside a picture.
      int height = kLineHeight * needed;
      if (picture) height = std::max(height, kPictureHeight);
      y += height;
    }
    if (measuring) {
      // The trial surface is the last one added; it goes, and the next pass makes one of the right
      // height. The picture figures stay, which is why only the measuring pass makes them.
      RemoveSurface(int(m_Surfaces.size()) - 1);
      bottom = top + 110 + y;
    }
  }
  m_Box = {left, top, right, bottom};

  if (panel) panel->BuildQuad(kDepth, kScale, float(left), float(top), float(right), float(bottom), 0, 0, 256, 256);
  if (panel) panel->m_pTexture = nullptr;
  if (frame)
    frame->BuildStrip(kDepth, kScale, float(left - 5), float(top - 5), float(right + 5), float(bottom + 5), 5, 2, 245,
                      180, 240);

  // Three buttons of 50 leave width - 150, shared out as one unit at each edge and two between
  // neighbours. At width 400 the unit is 41 and the buttons start 41, 173 and 305 from the left
  // edge.
  const int unit = (width - 150) / 6;
  const int buttonTop = bottom - 30, buttonBottom = bottom - 10;
  const struct {
    CI3DFigure* figure;
    int x;
    int texTop;
  } buttons[] = {{previous, left + unit, 51}, {close, left + 3 * unit + 50, 93}, {next, left + 5 * unit + 100, 72}};
  for (const auto& button : buttons) {
    // A button gets its hotspot even when its figure is hidden, which keeps the spot constants
    // valid as indexes; OnLButtonDown checks the page before it acts.
    AddHotspot()->SetRect(button.x, buttonTop, button.x + 50, buttonBottom);
    if (button.figure)
      button.figure->BuildQuad(kDepth, kScale, float(button.x), float(buttonTop), float(button.x + 50),
                               float(buttonBottom), 2, button.texTop, 52, button.texTop + 20);
  }
  m_Hotspots[kCloseSpot]->SetTooltipById(30100);

  CI3DSurface* footer = AddSurface(new CI3DSurface(m_pOwner, left, bottom - 55, right, bottom, 5, true));
  if (m_Page > 0) {
    footer->DrawText(m_Pages[size_t(m_Page - 1)].c_str(), {0, 5, width / 3, 25}, 0, kHeadColour, plat::kTextCenter,
                     true);
    m_Hotspots[kPreviousSpot]->SetTooltipById(30101);
  }
  if (const char* key = FindKeyBinding(kTutorialAction)) {
    CString label;
    FindInterfaceText("show_tutorial_key", label);
    footer->DrawText((label + " " + key).c_str(), {width / 3, 5, 2 * width / 3, 25}, 0, kHeadColour, plat::kTextCenter,
                     true);
  }
  if (!LastPage()) {
    footer->DrawText(m_Pages[size_t(m_Page + 1)].c_str(), {2 * width / 3, 5, width, 25}, 0, kHeadColour,
                     plat::kTextCenter, true);
    m_Hotspots[kNextSpot]->SetTooltipById(30102);
  }
}

void CI3DScreenTutorial::Close() {
  m_PulsingFrames.clear();
  m_Pictures.clear();
  DeleteSurfaces();
  DeleteHotspots();
  DeleteFigures();
}

void CI3DScreenTutorial::Update() {
  CI3DScreen::Update();
  m_Time += GetTimeSeconds();
  const uint32_t colour = PulseColour(m_Time);
  for (CI3DFigure* frame : m_PulsingFrames) frame->m_UnlitDiffuse = colour;
}

bool CI3DScreenTutorial::Draw() {
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  // Nearly transparent texels of the pictures still show.
  const uint32_t reference = device ? device->GetRenderState(plat::kRsAlphaRef) : 0;
  if (device) device->SetRenderState(plat::kRsAlphaRef, 1);
  const bool drawn = CI3DScreen::Draw();
  // Put back, so that whatever is drawn next finds the threshold it had before.
  if (device) device->SetRenderState(plat::kRsAlphaRef, reference);
  return drawn;
}

void CI3DScreenTutorial::ChangePage(int step) {
  PlayInterfaceSound(kPageSound, false);
  m_Page += step;
  BuildPage();
}

// A hint from the queue leaves its page in a single field of the owner, any other under its own
// name in the table.
void CI3DScreenTutorial::CloseHint() {
  PlayInterfaceSound(kCloseSound, false);
  if (m_FromQueue)
    m_pOwner->m_CurrentTutorialPage = m_Page;
  else
    m_pOwner->m_TutorialTable[m_Name] = m_Page;
  m_pOwner->RequestPop(0);
}

void CI3DScreenTutorial::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonDown(keys, x, y);
  // HotspotAt gives an index, so nothing here refers to the hotspots that ChangePage deletes and
  // rebuilds.
  switch (HotspotAt(x, y)) {
    case kPreviousSpot:
      if (m_Page > 0) ChangePage(-1);
      break;
    case kNextSpot:
      if (!LastPage()) ChangePage(1);
      break;
    case kCloseSpot: CloseHint(); break;
    default: break;
  }
}

void CI3DScreenTutorial::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  // 13 is Enter and 27 Escape. Enter steps through the pages and closes on the last one; Escape
  // and the tutorial key close from any page.
  if (key == 13) {
    if (LastPage())
      CloseHint();
    else
      ChangePage(1);
  } else if (key == 27 || m_pOwner->Host().KeyAction(flags & 0x1FF) == kTutorialAction) {
    CloseHint();
  } else {
    return;
  }
  m_Handled = 1;
}
