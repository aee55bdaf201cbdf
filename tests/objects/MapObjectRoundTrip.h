#pragma once
// The round trip of a map object's state from the server to clients: a
// server world and client worlds with their specific managers, a server
// object under scripted changes, and per step the update blocks applied to a
// client object of the same key, as the players' send pass and packet reader
// do. Units and special objects reuse it with their own type codes and state
// comparisons. No test framework here, so that benchmarks and fuzz targets
// can use it too.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <deque>
#include <vector>

#include "environment/ParticleManager.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/MemorySave.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/MapObjectHalves.h"
#include "objects/ServerHalfManager.h"
#include "objects/Unit.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "tests/objects/ObjectTestSound.h"
#include "world/WorldBase.h"

// A spell effect record as tests write them.
inline CSpellEffect MakeSpellEffect(int kind, int power = 16, int remaining = 100, uint8_t quiet = 0) {
  CSpellEffect e;
  e.kind = uint8_t(kind);
  e.power = uint8_t(power);
  e.remaining = remaining;
  e.quiet = quiet;
  return e;
}

// Clears what the client halves leave behind outside their worlds (nothing
// now: their emitters live in the client worlds' particle managers).
inline void ClearClientStandIns() {}

// A world for tests: ground height a plane given by a function, the server
// or client specific manager, and on the client a sound manager (a recording
// fake mixer) and object positions stored by MoveObjectInGrid as the client
// world does.
class CObjectTestWorld : public CWorldBase {
 public:
  explicit CObjectTestWorld(bool server) : m_Server(server) {
    if (!server) {
      InstallMapObjectClientHalves();
      sound = std::make_unique<CObjectTestSound>();
      m_SoundManager = sound->manager.get();
    }
    Create();
    CBaseManager* halves = server ? static_cast<CBaseManager*>(new CServerSpecificManager)
                                  : static_cast<CBaseManager*>(new CClientSpecificManager);
    halves->AddRef();
    halves->AttachWorld(this);
    m_SpecificManager = halves;
    if (!server) {
      lights = MakeWorldManager<CLightManager>(this);
      particles = MakeWorldManager<CParticleManager>(this);
    }
  }
  ~CObjectTestWorld() override {
    Destroy();
    DeleteWorldPart(particles);  // after the objects and halves, which hold emitters
    DeleteWorldPart(lights);     // after the objects, which hold their lights
  }
  CLightManager* GetLightManager() override { return lights; }
  // The numbers the world was asked to show, in order.
  struct SHitNumber {
    int32_t objectId, amount, flags;
  };
  std::vector<SHitNumber> hitNumbers;
  void ShowHitNumbers(int32_t objectId, int32_t amount, int32_t flags) override {
    hitNumbers.push_back({objectId, amount, flags});
  }
  CParticleManager* GetParticleManager() override { return particles; }
  // The emitters of the world's particle manager, in creation order.
  std::vector<CParticle*> Emitters() {
    std::vector<CParticle*> list;
    if (particles)
      for (CGameBase* object : particles->GetInstanceList()) list.push_back(static_cast<CParticle*>(object));
    return list;
  }

  const char* GetClassName() const override { return "CObjectTestWorld"; }
  int GetClassId() const override { return 0; }
  int IsServer() override { return m_Server ? 1 : 0; }
  float GetCellHeight(float x, float y) override { return GetGroundHeight(x, y); }
  float GetGroundHeight(float x, float y) override { return ground ? ground(x, y) : 0.0f; }
  float GetCellWalkHeight(float x, float y) override { return GetGroundHeight(x, y); }
  float GetWalkHeight(float x, float y) override { return GetGroundHeight(x, y); }
  void MoveObjectInGrid(CGameBase* object, const Vec3& position) override {
    if (!m_Server)
      if (auto* placed = dynamic_cast<CBase3D*>(object)) placed->PlacePosition(position);
  }

  CMapObject* Make(int32_t code, int32_t key = -1) { return GetMapObjectManager()->CreateMapObject(code, key); }

  std::function<float(float, float)> ground;
  std::unique_ptr<CObjectTestSound> sound;  // client worlds only
  CLightManager* lights = nullptr;          // client worlds only
  CParticleManager* particles = nullptr;    // client worlds only

 private:
  bool m_Server;
};

// A client world with texture and material managers for the 3D half.
class CMaterialWorld : public CObjectTestWorld {
 public:
  CMaterialWorld() : CObjectTestWorld(false) {
    textures = MakeWorldManager<CTextureManager>(this);
    materials = MakeWorldManager<CMaterialManager>(this);
  }
  ~CMaterialWorld() override {
    Destroy();  // the objects' halves hold textures and materials
    DeleteWorldPart(materials);
    DeleteWorldPart(textures);
  }
  CTextureManager* GetTextureManager() override { return textures; }
  CMaterialManager* GetMaterialManager() override { return materials; }
  CTextureManager* textures = nullptr;
  CMaterialManager* materials = nullptr;
};

// One server object and its copies on clients that join at any step.
class CMapObjectRoundTrip {
 public:
  struct SClient {
    std::unique_ptr<CObjectTestWorld> world;
    CMapObject* object = nullptr;
    int lastResult = 1;
    // The effects' remaining steps as this client last received them: the
    // server does not send its countdown.
    std::vector<int32_t> sentRemaining;
  };

  explicit CMapObjectRoundTrip(int32_t code) : m_Code(code), server(true) {
    object = server.Make(code);
    if (object) {
      object->AddRef();
      object->FlushUpdate();  // the server rebases a new object
    }
  }
  ~CMapObjectRoundTrip() {
    for (SClient& c : clients)
      if (c.object) c.object->Release();
    clients.clear();
    if (object) object->Release();
  }

  // A client that receives the object with the next step.
  SClient& Join() {
    clients.push_back(SClient{std::make_unique<CObjectTestWorld>(false), nullptr, 1, {}});
    return clients.back();
  }

  // One server step: frame number up, the server half's step, the send pass
  // for a dirty object, and every client's creation or update. 1 when every
  // applied block was accepted and consumed to its end.
  int Step() {
    ++server.m_FrameNumber;
    object->Segment();
    const bool sent = (object->m_Flags & kObjDirty) != 0;
    if (sent) {
      object->FlushUpdateAndNotify();
    }
    int ok = 1;
    for (SClient& c : clients) {
      if (c.object && sent && (object->GetHistory().StepMask() & 8)) RememberSentEffects(c);
      if (!c.object) {
        c.lastResult = Create(c);
      } else if (sent) {
        c.lastResult = Apply(*c.object, 1, object->GetHistory().StepBlock());
      } else {
        continue;
      }
      if (!c.lastResult) ok = 0;
    }
    return ok;
  }

  // The creation message's fields, then the rebase and the full-state block.
  int Create(SClient& c) {
    c.object = c.world->Make(m_Code, object->GetKey());
    if (!c.object) return 0;
    c.object->AddRef();
    c.object->m_Flags = object->m_Flags & ~kObjDirty;
    c.object->SetUserWord(object->GetUserWord());
    std::memcpy(c.object->m_Visual, object->m_Visual, sizeof(object->m_Visual));
    c.object->SetScriptName(object->m_ScriptName.c_str());
    c.object->SetFigureName(object->m_FigureName.c_str());
    // A unit's creation message also carries its name and sound prototype.
    if (auto* unit = dynamic_cast<CUnit*>(object)) {
      auto* copy = static_cast<CUnit*>(c.object);
      copy->SetName(unit->name.c_str());
      copy->SetSoundPrototype(unit->soundPrototype);
    }
    c.object->FlushUpdate();
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    RememberSentEffects(c);
    CMemorySave copy(object->BuildFullState());
    copy.Seek(0);
    const int result = c.object->ApplyFullState(copy);
    return result && copy.GetPosition() == copy.GetSize() ? 1 : 0;
  }

  // Applies a copy of the block as a packet reader would; the block must be
  // consumed to its end.
  static int Apply(CMapObject& target, int flag, CMemorySave& block) {
    CMemorySave copy(block);
    copy.Seek(0);
    const int result = target.ApplyUpdateFrom(flag, copy);
    return result && copy.GetPosition() == copy.GetSize() ? 1 : 0;
  }

  // The differences between the server object and a client's copy, as
  // text; empty when equal. Heights compare with the client's ground added.
  std::string Differences(const SClient& c) const {
    std::ostringstream out;
    const CMapObject& s = *object;
    const CMapObject& k = *c.object;
    if (std::memcmp(&s.m_Stats, &k.m_Stats, sizeof(s.m_Stats)) != 0) out << "stats; ";
    for (int i = 0; i < 3; ++i)
      if (s.m_Visual[i] != k.m_Visual[i]) out << "visual " << i << "; ";
    if ((s.m_Flags ^ k.m_Flags) & kObjNoShadow) out << "shadow flag; ";
    const float ground = c.world->GetGroundHeight(s.m_Position.x, s.m_Position.y);
    if (s.m_Position.x != k.m_Position.x || s.m_Position.y != k.m_Position.y ||
        s.m_Position.z + ground != k.m_Position.z)
      out << "position; ";
    if (std::memcmp(&s.m_Orientation, &k.m_Orientation, sizeof(s.m_Orientation)) != 0) out << "orientation; ";
    if (s.m_Effects.size() != k.m_Effects.size()) {
      out << "effect count " << s.m_Effects.size() << " vs " << k.m_Effects.size() << "; ";
    } else {
      for (size_t i = 0; i < s.m_Effects.size(); ++i) {
        const CSpellEffect& a = s.m_Effects[i];
        const CSpellEffect& b = k.m_Effects[i];
        // The remaining steps as last sent: the server does not send its countdown.
        const int32_t sent = i < c.sentRemaining.size() ? c.sentRemaining[i] : -1;
        if (a.kind != b.kind || a.power != b.power || (sent & 0xFFFF) != b.remaining || a.quiet != b.quiet)
          out << "effect " << i << "; ";
      }
    }
    if (extraCompare) out << extraCompare(s, k);
    return out.str();
  }

  // Further comparisons of the derived classes (units' channels).
  std::function<std::string(const CMapObject&, const CMapObject&)> extraCompare;

  void RememberSentEffects(SClient& c) {
    c.sentRemaining.clear();
    for (const CSpellEffect& e : object->m_Effects) c.sentRemaining.push_back(e.remaining);
  }

  int32_t m_Code;
  CObjectTestWorld server;
  CMapObject* object = nullptr;
  std::deque<SClient> clients;  // references to clients stay valid as more join
};
