#pragma once
// CI3DBaseFaces: the players' faces along the top right of the town screen in
// a network game, the local player's rightmost, with each player's
// whereabouts and the trade proposals under them. A click on another
// player's face proposes a trade or withdraws it; after "kick" or "ban" it
// picks that player instead. An agreed exchange takes the player into the
// exchange screen.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"
#include "screens/TownScreen.h"

class CI3DBaseFaces : public CI3DObject {
 public:
  static constexpr int kFaceWidth = 56;
  static constexpr float kHeadScale = 0.3f, kHeadTurn = 3.2986722f;
  static constexpr int kRightmost = 744;

  explicit CI3DBaseFaces(CInterface3D* owner);

  void Rebuild();
  // The head figure and face picture of a hero prototype, as the mission's
  // faces name them in the middle build; empty for an unknown prototype.
  static void FaceNamesOf(const CString& prototype, CString& figure, CString& picture);
  void AddFace(const char* figure, const char* picture);
  void Update() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;

  // The left edge of face k in the layout.
  static int FaceLeft(int k) { return kRightmost - kFaceWidth * k; }
  int FaceCount() const { return m_FaceCount; }
  int TextureCount() const { return m_FaceTextures; }
  CTexture* FaceSheet() const { return m_pSheet; }
  const std::vector<STownPerson>& Players() const { return m_Players; }
  // The status texts drawn in the last update, two a player.
  const CStringArray& LastLines() const { return m_LastLines; }

 private:
  int PickMode() const;

  std::vector<STownPerson> m_Players;
  int m_FaceCount = 0;
  int m_FaceTextures = 0;
  // The texture of the last four faces; its quarters hold their pictures.
  CTexture* m_pSheet = nullptr;
  CStringArray m_Status;
  CStringArray m_LastLines;
  CI3DSurface* m_pSurface = nullptr;
};
