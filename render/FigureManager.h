#pragma once
// The figure manager: the keyed owner of figures and animation objects, and
// the loader of what a figure or a skeleton needs. It opens the figure
// archives ("figures.res", "menus.res" of the resources folder), finds figure
// data by name there or in a model's own archives, caches models (parts,
// bones, animations of one model: render/ModelResourceEntry.h), reads
// skeleton link lists and the main and escape menus' button rectangles.
//
// Where things are looked for: a model's own archives when the model exists
// (its ".mod" entry was found), else loose entries of the manager's archives
// named folder + name + ".fig" (a figure), name + ".lnk" (a skeleton), model +
// node + ".bon" (bones), model + node + animation + ".ast" (a track).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/ResourceManager.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "render/BoundingVolume.h"

class CAnimationNode;
class CAnimationSystem2;
class CAnimationTrack;
class CFigure;
class CGeometryContainer;
class CGeometryManager;
class CWorldBase;
class CModelResourceEntry;
struct SADEntry;

// Kinds the figure manager makes.
constexpr int32_t kFigureMapLoadedKind = 65;  // positions and normals copied, the rest in place
constexpr int32_t kFigureLoadedKind = 66;     // everything copied
constexpr int32_t kI3DFigureKind = 67;
constexpr int32_t kSkyFigureKind = 68;
constexpr int32_t kAnimationTrackKind = 12299;
constexpr int32_t kAnimationNodeKind = 12300;
constexpr int32_t kAnimationSystemKind = 12301;

// A button rectangle of the menus, in 800 x 600 layout coordinates.
struct SMenuRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The main menu's and the escape menu's button rectangles, in this order.
struct SMenuRects {
  SMenuRect newGame, loadGame, exitGame, options, credits, multiplayer;      // "MainMenu"
  SMenuRect escSaveGame, escLoadGame, escResumeGame, escExitMM, escOptions;  // "EscMenu"
};
extern SMenuRects g_MenuRects;

class CFigureManager : public CResourceManager {
 public:
  // Kept for the objects that name them through the manager.
  static constexpr int32_t kAnimationSystemKind = ::kAnimationSystemKind;

  CFigureManager();
  ~CFigureManager() override;

  // Opens "figures.res" and "menus.res" of the resources folder and reads
  // the menu rectangles from "menus.reg" of either (missing: fatal) when
  // one of them opened.
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CFigureManager"; }
  int GetClassId() const override { return 40; }
  const char* GetResourceName() const override { return "figures"; }
  const char* GetCategory() const { return GetResourceName(); }

  CGameBase* CreateByKind(int32_t kind) override;
  // Figures (kinds 65 to 68) get a client half from the world's
  // client-specific manager when it makes one.
  CGameBase* CreateObject(int32_t kind, int32_t key) override;

  // A new, unloaded figure: kind 66 when copying, else 65.
  CFigure* CreateFigure(const char* folder, const char* name, int copying);
  // Loads the figure's data: the model's part of the figure's name, else the
  // entry folder + name + ".fig". Missing or damaged data is fatal (naming
  // the entry), unless the host of a network game named it: then 0 and the
  // caller ends the connection (SetNamedByHost).
  int LoadFigure(CFigure* figure, CModelResourceEntry* model, float a, float b, float c);
  // Whether the figure's data is there (the model's part, else the entry
  // folder + name + ".fig"); nothing is read.
  int HasFigure(CModelResourceEntry* model, const char* folder, const char* name);
  // A loaded interface figure of "name.fig", or null when it is missing.
  CFigure* CreateI3DFigure(const char* name);
  // Only the header bounds of a figure into the volume (bits 0 and 1 set,
  // its other bits kept); 0 when the figure is missing or damaged.
  int GetFigureBounds(SBoundingVolume& volume, CModelResourceEntry* model, const char* folder, const char* name,
                      float a, float b, float c);
  // The cached model of the name, or a new one, or null without ".mod".
  CModelResourceEntry* GetModel(const char* name);
  // The skeleton of the model into the animation system, replacing the
  // nodes it had: the model's skeleton entry, else the entry name + ".lnk";
  // one node per link in file order, then the root; no figure name, no
  // nodes. A missing or damaged skeleton is fatal, unless a host or a save
  // named the figure: then a missing one is refused (0, counted in
  // GetRefusedLoads); a manager without archives gives no nodes. A model without its ".bon" keeps its skeleton, and
  // that file is named once on the console, whichever world's manager loads
  // it.
  int LoadSkeleton(CAnimationSystem2* system, const char* modelName);
  // The node's bone offset blended with its morph parameters: the model's
  // bone entry of the node's name, else the entry model + node + ".bon". 0
  // (the offset kept) when missing or neither 72 nor 96 bytes long.
  int LoadBones(CModelResourceEntry* model, CAnimationNode* node);
  // The entry model + node + animation + ".ast" read into the track, used in
  // place; 0 without an animation or an entry. Counts that pass the entry
  // leave the track empty.
  int LoadTrack(CAnimationNode* node, CAnimationTrack* track, const SADEntry* animation);
  // Every node's current track from the model's animation of the entry's
  // name. A null entry empties the tracks (1); 0 when the model or its
  // animation is missing.
  int LoadAnimation(CAnimationSystem2* system, const char* modelName, const SADEntry* animation);
  // Reads the menus' button rectangles from "menus.reg".
  int LoadMenuRects(SMenuRects& rects);

  // A unit's figure made ahead of its units (a zone entry makes one per
  // unit look it expects): the container of the model, the part names and
  // the three figure values from the world's geometry manager, held here so
  // that the units loading it later share it. 0 without a geometry manager
  // or a container.
  int CreateUnitFigure(const CString& model, const CStringArray& parts, float a, float b, float c);
  // Lets go of the unit figures made ahead (the next zone entry makes its own).
  void ReleaseUnitFigures();
  const std::vector<CSmartPtr<CGeometryContainer>>& GetUnitFigures() const { return m_UnitFigures; }

  // While set, a figure, skeleton or model that the host of a network game
  // (or a save) names and this client lacks is refused instead of fatal.
  void SetNamedByHost(bool named) { m_NamedByHost = named; }
  bool IsNamedByHost() const { return m_NamedByHost; }
  // How many figure loads were refused so; a caller compares before and after.
  int GetRefusedLoads() const { return m_RefusedLoads; }

 private:
  std::unordered_map<CString, CPtr<CModelResourceEntry>> m_Models;
  std::vector<CSmartPtr<CGeometryContainer>> m_UnitFigures;
  bool m_NamedByHost = false;
  int m_RefusedLoads = 0;
};

// While it lives, what the world's figure and geometry managers load was
// named by outside input (a host, a save) when `named`: content this game
// lacks is refused, not fatal.
class CNamedContentScope {
 public:
  CNamedContentScope(CWorldBase* world, bool named);
  ~CNamedContentScope();
  CNamedContentScope(const CNamedContentScope&) = delete;
  CNamedContentScope& operator=(const CNamedContentScope&) = delete;

 private:
  CFigureManager* m_Figures = nullptr;
  CGeometryManager* m_Geometry = nullptr;
};
