/*
 * Draws a strip of player faces and turns clicks on them into trades or picks. Rebuild asks
 * TownWorld for the session's persons and has AddFace make a head, a picture quarter and a hotspot
 * for each, so face k, hotspot k and m_Players[k] mean the same person. Update fetches the persons
 * again on its own and redraws the two text lines under each face, without touching heads or
 * hotspots. A click is mapped back through the hotspot index.
 */
#include "screens/TownFaces.h"

#include "foundation/Quaternion.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/ItemDraw.h"
#include "objects/UnitDatabase.h"
#include "platform/Text.h"
#include "screens/MissionPanels.h"
#include "screens/ScreenSession.h"
#include "screens/TravelScreenUtil.h"

namespace {

// The order matters: entries 0 to 2 are indexed directly by a person's status, entry 3 serves
// statuses 3 and 4, and the last two are reached through kWeOffer and kTheyOffer.
constexpr const char* kStatusKeys[6] = {"lmp_status_zone",    "lmp_status_base",   "lmp_status_camp",
                                        "lmp_status_connect", "lmp_exch_we_offer", "lmp_exch_they_offer"};
constexpr int kWeOffer = 4, kTheyOffer = 5;
constexpr int32_t kFaceTextureFormat = 32;

}  // namespace

CI3DBaseFaces::CI3DBaseFaces(CInterface3D* owner) : CI3DObject(owner) {
  m_LayoutRect = {464, 0, 800, 160};
  // The surface is 336 wide, room for six faces of 56, and 30 high for two text lines of 15.
  m_pSurface =
      AddSurface(new CI3DSurface(owner, SI3DRect{464, 75, 800, 105}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  for (const char* key : kStatusKeys) {
    CString text;
    FindInterfaceText(key, text);
    m_Status.push_back(text);
  }
}

int CI3DBaseFaces::PickMode() const {
  auto* town = dynamic_cast<CI3DScreenBase*>(m_pOwner->GetTopScreen());
  return town ? town->m_PickMode : 0;
}

void CI3DBaseFaces::Rebuild() {
  // The old sheet goes with the textures, so its pointer is cleared too. The count must return to
  // 0, because AddFace makes a new sheet only when the count divides by four.
  DeleteFigures();
  DeleteHotspots();
  DeleteTextures();
  m_pSheet = nullptr;
  m_FaceCount = 0;
  m_FaceTextures = 0;
  TownWorld().GetSessionPersons(m_Players);
  for (const STownPerson& person : m_Players) {
    CString figure, picture;
    FaceNamesOf(person.prototype, figure, picture);
    AddFace(figure.c_str(), picture.c_str());
    // AddFace has just appended this person's hotspot, so it is the last one.
    m_Hotspots.back()->SetTooltip(person.name.c_str());
  }
}

void CI3DBaseFaces::FaceNamesOf(const CString& name, CString& figure, CString& picture) {
  // Both names are emptied first, so an unknown prototype leaves them empty and AddFace falls back
  // to the flat picture.
  figure.clear();
  picture.clear();
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(name.c_str());
  if (!prototype) return;
  const SUnitKind* kind = g_unitDatabase.GetKind(prototype->kindIndex);
  CI3DObjectFaces::FaceNamesOf(kind ? kind->figureName : CString(), prototype, 0.5f, figure, picture);
}

void CI3DBaseFaces::AddFace(const char* figure, const char* picture) {
  const int k = m_FaceCount;
  if (k % 4 == 0) {
    // Four faces share a texture, one quarter each.
    m_pSheet = CreateTexture(256, 256, kFaceTextureFormat);
    ++m_FaceTextures;
  }
  // Faces 0 to 3 take the quarters at (0,0), (128,0), (0,128) and (128,128). Face 5 is the second
  // on the second sheet and takes (128,0) again.
  const int32_t quarterX = k % 2 ? 128 : 0, quarterY = k % 4 >= 2 ? 128 : 0;
  CopyPictureIntoTexture(this, m_pSheet, picture, 128, 128, 128, 128, quarterX, quarterY);
  const int x = FaceLeft(k);
  CI3DFigure* head = figure && *figure ? AddFigure(figure) : nullptr;
  if (head) {
    // Sized and turned as the mission's faces show a head of this width
    // (0.3 of its model, a half turn and a little more, so that it looks
    // slightly down at the row).
    head->SetScreenPosition(float(x + 28), 32, 7);
    head->SetScale(head->GetScale() * kHeadScale);
    head->PlaceOrientation(QuaternionFromAxisAngle({1, 0, 0}, kHeadTurn));
    head->m_pTexture = m_pSheet;
    // The offsets are fractions of the 256 texel sheet: for face 3 they are 0.5 and 1.0.
    head->m_TextureOffset[0] = float(quarterX) / 256;
    head->m_TextureOffset[1] = float(quarterY + 128) / 256;
  } else if ((head = AddFigure(nullptr))) {
    // Without a head model the face's picture stands in for it; the sheet's
    // rows run upwards from its bottom, as the head's offset reads them.
    head->BuildQuad(7, 100, float(x), 0, float(x + kFaceWidth), 60, quarterX, 256 - quarterY, quarterX + 128,
                    128 - quarterY);
    head->m_pTexture = m_pSheet;
  }
  ++m_FaceCount;
  AddHotspot()->SetRect(x, 0, x + kFaceWidth, 80);
}

void CI3DBaseFaces::Update() {
  ITownWorld& world = TownWorld();
  if (world.HasAgreedExchange()) {
    ScreenSession().SendEnterZone(9);
    return;
  }
  TownWorld().GetSessionPersons(m_Players);
  // Two entries are pushed for each player even when they are empty or there is no surface, so
  // player k's lines stay at 2k and 2k + 1.
  m_LastLines.clear();
  if (m_pSurface) m_pSurface->Clear();
  for (size_t k = 0; k < m_Players.size(); ++k) {
    const STownPerson& person = m_Players[k];
    // This is FaceLeft(k) less the surface's left edge: 744 - 464 = 280 for face 0, 224 for face
    // 1.
    const int x = 280 - kFaceWidth * int(k);
    CString status;
    if (person.status >= 0 && person.status <= 2)
      status = m_Status[size_t(person.status)];
    else if (person.status == 3 || person.status == 4)
      status = m_Status[3];
    CString trade;
    if (person.weOffer) trade = m_Status[kWeOffer];
    // Tested second, so their offer replaces ours when both stand.
    if (person.theyOffer) trade = m_Status[kTheyOffer];
    m_LastLines.push_back(status);
    m_LastLines.push_back(trade);
    if (!m_pSurface) continue;
    const uint32_t format = plat::kTextCenter;
    if (!status.empty()) m_pSurface->DrawText(status.c_str(), {x, 0, x + kFaceWidth, 15}, 0, 0xFFFFFF, format, true);
    if (!trade.empty()) m_pSurface->DrawText(trade.c_str(), {x, 15, x + kFaceWidth, 30}, 0, 0xFFFFFF, format, true);
  }
}

void CI3DBaseFaces::OnLButtonDown(uint32_t, int x, int y) {
  const int k = HotspotAt(x, y);
  // Update may have shortened m_Players since the hotspots were built, so the index is checked
  // against the list as well.
  if (k < 0 || k >= int(m_Players.size())) return;
  m_Handled = 1;
  ITownWorld& world = TownWorld();
  const STownPerson& person = m_Players[size_t(k)];
  if (const int mode = PickMode()) {
    world.SendChatCommand(mode == 1 ? 4 : 5, std::to_string(person.number));
    // One command picks one player; the mode ends with the click.
    if (auto* town = dynamic_cast<CI3DScreenBase*>(m_pOwner->GetTopScreen())) town->m_PickMode = 0;
    return;
  }
  PlayInterfaceSound("buttons\\battle\\on_off.wav", false);
  // GetSessionPersons puts the local player first, and there is no trade with oneself.
  if (k == 0) return;
  if (person.weOffer)
    world.CancelTrade();
  else
    world.ProposeTrade(person.number);
  // The refill invalidates person, which refers into m_Players, so it comes after the last use.
  TownWorld().GetSessionPersons(m_Players);
}

void CI3DBaseFaces::OnMouseMove(uint32_t, int x, int y) {
  // The town screen sets the pick cursor before it passes the move on; over a face that shape is
  // replaced here.
  if (PickMode() && HotspotAt(x, y) >= 0) m_pOwner->Host().SetCursorShape(0);
}
