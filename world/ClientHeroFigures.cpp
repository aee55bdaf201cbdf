// Hero figures the screens build in the client world, the item texture
// names, and the small resources the screens and the console ask for.
#include <cstdio>

#include "foundation/GameSettings.h"
#include "net/ChatServer.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "render/FigureManager.h"
#include "render/Texture.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

// Part names for a hero's figure. A hairNumber of 3 gives hd, bd, hp, hr.03, then lh1 to lh3, rh1
// to rh3, ll1 to ll3 and rl1 to rl3; -1 leaves the hair entry out.
CStringArray HeroPartNames(int32_t hairNumber) {
  CStringArray names = {"hd", "bd", "hp"};
  if (hairNumber != -1) {
    char hair[32];
    std::snprintf(hair, sizeof hair, "hr.%.2d", int(hairNumber));
    names.push_back(hair);
  }
  for (const char* limb : {"lh", "rh", "ll", "rl"})
    for (int i = 1; i <= 3; ++i) names.push_back(CString(limb) + std::to_string(i));
  return names;
}

// Ids run on from firstId in the party's order. The item lists hold plain pointers without a
// reference of their own, so the party must keep its items while the figures are in use. Position,
// orientation and animation are not filled in here.
std::vector<SHeroFigure> HeroFiguresOf(const CParty& party, int32_t firstId) {
  std::vector<SHeroFigure> figures;
  auto take = [](const CItemList& from, std::vector<CItem*>& to) {
    for (const auto& item : from)
      if (item) to.push_back(item.Get());
  };
  for (const CPersonage& hero : party.m_Personages) {
    SHeroFigure figure;
    figure.id = firstId++;
    figure.prototype = hero.prototypeName;
    figure.name = hero.displayName;
    const bool hasUnit = hero.unitKey != -1;
    // A hero with unitKey 5 gets the textures mo5p and mo5s; one without a unit goes by its
    // prototype's index, so index 12 gives prot12p and prot12s.
    const int32_t number = hasUnit ? hero.unitKey : g_unitDatabase.PrototypeIndex(hero.prototypeName.c_str());
    const CString stem = (hasUnit ? "mo" : "prot") + std::to_string(number);
    figure.texture = stem + "p";
    figure.skin = stem + "s";
    for (int i = 0; i < 3; ++i) figure.visual[i] = hero.visual[i];
    take(hero.weapons, figure.weapons);
    take(hero.equipment, figure.armour);
    take(hero.quickItems, figure.quickItems);
    figures.push_back(std::move(figure));
  }
  return figures;
}

// The code packs two numbers, 16 bits each: 0x00020005 is passed on as 2 and 5. The cast to
// unsigned before the shift keeps a negative code from spreading its sign into the upper number.
CString CWorldClient::ArmorTextureName(int32_t code, const CString& prefix) {
  return prefix + FormatArmorName(int(uint32_t(code) >> 16), int(code & 0xFFFF)) + ".mmp";
}

CString CWorldClient::WeaponTextureName(int32_t code, const CString& prefix) {
  return prefix + FormatWeaponName(int(uint32_t(code) >> 16), int(code & 0xFFFF)) + ".mmp";
}

// Builds one unit per hero and hands it to the world at the end of its turn. A unit that can't be
// created or loaded ends the whole call: heroes before it stay in the world, those after it are
// not built.
void CWorldClient::CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour) {
  CMapObjectManager* objects = GetMapObjectManager();
  if (!objects) return;
  for (const SHeroFigure& hero : heroes) {
    const int32_t index = g_unitDatabase.PrototypeIndex(hero.prototype.c_str());
    const SUnitPrototype* prototype = g_unitDatabase.GetPrototype(index);
    const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
    auto* unit = dynamic_cast<CUnit*>(objects->CreateMapObject(kCodeHero, hero.id));
    if (!unit) return;
    unit->AddRef();  // the count the object list takes over
    // The prototype a unit answers with is its user word, as a zone's units
    // are made: a heroine's model is of her prototype, not the first one.
    unit->SetUserWord(index);
    unit->SetSoundPrototype(index);
    unit->SetPrototypeByName(hero.prototype.c_str());
    unit->m_Flags |= kUnitRouteCapped;
    const CStringArray parts = HeroPartNames(prototype ? prototype->hairNumber : -1);
    // An unknown prototype leaves kind null, and this test catches it before the figure name is
    // read.
    if (!kind || !unit->LoadFigure(kind->figureName.c_str(), parts, 1)) {
      unit->Release();  // the last count: the manager lets it go
      return;
    }
    auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
    if (half) half->RegisterLights();
    unit->SetAnimation(hero.animation, 0, 0, 0);
    unit->StopAnimation();
    // The skin name "none" is passed on as an empty string.
    if (half) half->SetTextures(hero.texture, hero.skin == "none" ? CString() : hero.skin);
    unit->FlushUpdate();
    unit->PlacePosition(hero.position);
    unit->PlaceOrientation(hero.orientation);
    for (int i = 0; i < 3; ++i) unit->m_Visual[i] = hero.visual[i];

    // The unit is emptied first, so that it ends up with the hero's own items only.
    unit->DropAllItems();
    for (CItem* weapon : hero.weapons) unit->AddWeapon(weapon);
    // With no weapons, activeWeapon keeps the value it had, as index 0 would point at nothing.
    if (!hero.weapons.empty()) unit->activeWeapon = 0;
    // Unless allArmour is set, items whose armour slot is 0 or less are left off the figure.
    for (CItem* item : hero.armour)
      if (item && (allArmour || item->GetArmorSlot() > 0)) unit->EquipArmor(item);
    for (CItem* item : hero.quickItems) unit->AddQuickItem(item);
    unit->GetSelectState();
    unit->SetName(hero.name.c_str());
    // The reference added right after creation passes to the object list here, so it is not
    // released in this method.
    AddObject(unit);
  }
}

// Null when there is no texture manager, so callers must check the result.
CTexture* CWorldClient::CreateTexture(int32_t format) {
  return m_TextureManager ? m_TextureManager->CreateTexture(format) : nullptr;
}

CMaterial* CWorldClient::CreateMaterial(int32_t id) {
  return m_MaterialManager ? m_MaterialManager->CreateMaterial(id) : nullptr;
}

void CWorldClient::ListManagers() {
  const CBaseManager* managers[] = {m_FigureManager, GetMapObjectManager(), m_TextureManager, m_ParticleManager,
                                    m_LightManager};
  for (const CBaseManager* manager : managers)
    if (manager) SessionServices().ConsolePrint(manager->GetClassName());
}

// Goes by the object's class: those that cast shadows keep their buffers, and objects without a
// client half are passed over.
void CWorldClient::FreeUnusedShadows() {
  for (CMapObject* object : m_ObjectList) {
    if (ObjectCastsShadows(object->GetClassId())) continue;
    if (auto* half = dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D())) half->FreeShadowBuffers();
  }
}

// Tests against what the last draw recorded. Records hold keys, so an object that has left the
// list since then is simply not found. Hits are appended in record order, and out is not cleared
// first.
void CWorldClient::CollectPickedObjects(const int32_t rect[4], std::vector<CMapObject*>& out) {
  for (const SPickRecord& record : m_PickList) {
    CMapObject* object = FindListed(record.key);
    if (!object) continue;
    CObject3DSpecific* half = object->GetHalf3D();
    if (half && half->HitTestRect(rect)) out.push_back(object);
  }
}
