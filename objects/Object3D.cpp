#include "objects/Object3D.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "foundation/BaseManager.h"
#include "foundation/Save.h"
#include "foundation/StringUtils.h"
#include "foundation/Isaac.h"
#include "foundation/FatalError.h"
#include "render/GeometryManager.h"
#include "world/WorldBase.h"
#include "render/FigureManager.h"

Vec3 CObject3D::s_DefaultOffset = {0, 0, 0};

namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strlen(text) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char a = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 32) : text[i];
    const char b = prefix[i] >= 'a' && prefix[i] <= 'z' ? char(prefix[i] - 32) : prefix[i];
    if (a != b) return false;
  }
  return true;
}

bool StartsWith(const CString& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

template <class T>
T LoadLittle(const uint8_t* p) {
  return CSave::FromLittle<T>(p);
}

}  // namespace

uint32_t PartFlagsOfName(const char* name) {
  if (StartsWithNoCase(name, "BASE")) return kPartBridges;
  if (StartsWithNoCase(name, "CROWN")) return kPartCrown;
  if (StartsWithNoCase(name, "EMPTY")) return kPartEmpty;
  return 0;
}

// ---------------------------------------------------------------------------
// CObject3DClientSpecific

int CObject3DClientSpecific::Create() {
  CObject3DSpecific::Create();
  m_ShimmerTime = 0;
  m_Alpha = 1.0f;
  m_Tint = 0.0f;
  m_Tinted = false;
  m_Scale[0] = m_Scale[1] = m_Scale[2] = 1.0f;
  return 1;
}

CFigure* CObject3DClientSpecific::FindPartExact(const char* name) {
  return owner ? owner->FindPartExact(name) : nullptr;
}

CFigure* CObject3DClientSpecific::FindPartById(int32_t id) { return owner ? owner->FindPartById(id) : nullptr; }

int CObject3DClientSpecific::ReloadTextures() {
  SetTextures(m_TextureName, EqualNoCase(m_SkinName.c_str(), "none") ? CString() : m_SkinName);
  return 1;
}

void CObject3DClientSpecific::SetTextures(const CString& texture, const CString& skin) {
  // The material groups take the textures with the renderer.
  m_TextureName = texture;
  m_SkinName = skin;
}

namespace {

float Swing(float time) {
  const float c = std::fmod(time, 30.0f);
  return (c > 15.0f ? 30.0f - c : c) * (1.0f / 15.0f) * 0.5f + 0.2f;
}

}  // namespace

void CObject3DClientSpecific::Shimmer(float dt) {
  m_ShimmerTime += dt;
  m_Alpha = Swing(m_ShimmerTime);
}

void CObject3DClientSpecific::Tint(float dt) {
  m_ShimmerTime += dt;
  m_Tint = Swing(m_ShimmerTime);
  m_Tinted = true;
}

// ---------------------------------------------------------------------------
// .adb tables

CString SAdbRecord::Name() const {
  // The name field ends at the flags word: never read past it.
  size_t n = 0;
  while (n < kNameSize && data[n] != 0) ++n;
  return CString(reinterpret_cast<const char*>(data), n);
}

uint32_t SAdbRecord::Flags() const { return LoadLittle<uint32_t>(data + adb::kFlagsAt); }
int32_t SAdbRecord::Chance() const { return LoadLittle<int32_t>(data + adb::kChanceAt); }

const CAdbTable* CAdbTable::Check(const void* entry, int size) {
  if (!entry || size < int(kHeader)) return nullptr;
  const int32_t count = LoadLittle<int32_t>(static_cast<const uint8_t*>(entry) + adb::kCountAt);
  if (count < 0 || uint64_t(count) * SAdbRecord::kSize > uint64_t(size) - kHeader) return nullptr;
  return static_cast<const CAdbTable*>(entry);
}

int32_t CAdbTable::Count() const { return LoadLittle<int32_t>(Bytes() + adb::kCountAt); }
float CAdbTable::Value(int i) const { return LoadLittle<float>(Bytes() + adb::kValuesAt + 4 * i); }

bool AdbFlagsMatch(uint32_t record, uint32_t wanted) {
  const uint32_t wantedBits = wanted & 0x7FFF;
  if (wantedBits == 0) {
    if (record & 0x7FFF) return false;
  } else if ((record & wantedBits) != wantedBits) {
    return false;
  }
  return (record & ~0x7FFFu) == (wanted & ~0x7FFFu);
}

// ---------------------------------------------------------------------------
// CObject3D

CObject3D::CObject3D() : m_Offset(s_DefaultOffset) {}

CObject3D::~CObject3D() { CObject3D::Destroy(); }

int CObject3D::Create() {
  Place({0, 0, 0}, {1, 0, 0, 0});
  Set3DClientSpecific(nullptr);
  SetGeometry(nullptr);
  m_Reserved[0] = m_Reserved[1] = 0;
  m_Visual[0] = m_Visual[1] = m_Visual[2] = 0;
  m_Bounds = SBounds{};
  m_Volumes.clear();
  m_Offset = s_DefaultOffset;
  return 1;
}

void CObject3D::Destroy() {
  SetGeometry(nullptr);
  ReleaseParticles();
  if (m_Animation) {
    m_Animation->m_Owner = nullptr;
    m_Animation.Release();
  }
  for (CFigure* part : m_Parts) {
    part->SetOwner(nullptr);
    part->Release();
  }
  m_Parts.clear();
  for (CFigure* part : m_PendingParts) part->Release();
  m_PendingParts.clear();
  Set3DClientSpecific(nullptr);
  m_Adb = nullptr;
  m_AdbFetched = false;
}

void CObject3D::SetGeometry(CGeometryContainer* container) {
  if (container) container->AddRef();
  if (m_Geometry) m_Geometry->Release();
  m_Geometry = container;
}

void CObject3D::Set3DClientSpecific(CObject3DSpecific* half) {
  if (m_Half3D) m_Half3D->owner = nullptr;
  m_Half3D = half;
  if (half) half->owner = this;
}

int CObject3D::AttachHalf(CGameBase* half) {
  if (half && half->GetKind() == kHalf3D) Set3DClientSpecific(static_cast<CObject3DSpecific*>(half));
  return 1;
}

void CObject3D::Assign(const CObject3D& other) {
  m_Parts = other.m_Parts;
  for (CFigure* part : m_Parts) part->AddRef();
  Copy(other);
}

int CObject3D::Draw(void* context) { return m_Half3D ? m_Half3D->Draw(context, nullptr) : 1; }
int CObject3D::DrawMeasured(void* context) { return m_Half3D ? m_Half3D->Draw(context, this) : 1; }
int CObject3D::DrawShadow(void* context) { return m_Half3D ? m_Half3D->DrawShadow(context) : 1; }

namespace {

CFigureManager* FigureManagerOf(const CGameBase& object) {
  CWorldBase* world = object.GetWorld();
  return world ? world->GetFigureManager() : nullptr;
}

// STAND-IN until the sample content ships its part figures (only their link
// lists are there): a part or node without figure data gets a box of half
// size 0.5 grown by the first visual value, so units keep their heights and
// sight. With every figure present this is never used.
SBoundingVolume MissingFigureVolume(const float visual[3]) {
  const float h = 0.5f * (1.0f + visual[0]);
  SBoundingVolume volume;
  volume.flags = SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
  volume.radius = VectorLength({h, h, h});
  volume.min = {-h, -h, -h};
  volume.max = {h, h, h};
  return volume;
}

}  // namespace

int CObject3D::LoadFigure(const char* name, const CStringArray& partNames, int loadNow) {
  m_FigureName = name ? name : "";
  CStringArray parts = partNames;
  if (m_Animation) {
    m_Animation->SetVisualParams(m_Visual);
    if (CFigureManager* figures = FigureManagerOf(*this)) figures->LoadSkeleton(m_Animation, m_FigureName.c_str());
  }
  CWorldBase* world = GetWorld();
  auto* geometry = world ? dynamic_cast<CGeometryManager*>(world->GetAttachedObject()) : nullptr;
  if (geometry) {
    CGeometryContainer* container = nullptr;
    if (!parts.empty() || !m_Animation) {
      container = geometry->GetContainer(m_FigureName, parts, m_Visual[0], m_Visual[1], m_Visual[2], false);
    } else {
      for (const CString& node : m_Animation->m_Nodes) parts.push_back(node);
      container = geometry->GetLinkedContainer(m_FigureName, m_Visual[0], m_Visual[1], m_Visual[2], false);
    }
    // Only a network game's host naming a model this client lacks gets none.
    if (!container) return 0;
    SetGeometry(container);
  } else if (m_Animation && parts.empty()) {
    for (const CString& node : m_Animation->m_Nodes) parts.push_back(node);
  }
  LoadFigures(m_FigureName.c_str(), parts, loadNow);
  if ((GetClassId() == 84 || GetClassId() == 80) && m_Animation) {
    m_Animation->SetTime(0);
    m_Animation->Reset();
  }
  UpdateBounds();
  if (loadNow || m_Geometry) m_Flags |= kObjFigureLoaded;
  return 1;
}

int CObject3D::LoadFigures(const char* name, const CStringArray& partNames, int loadNow) {
  CFigureManager* figures = FigureManagerOf(*this);
  if (!figures) FatalError("CObject3D::LoadFigures.\n No valid figure manager.\n");
  CModelResourceEntry* model = figures->GetModel(name);
  for (const CString& part : partNames) LoadPart(part.c_str(), model, loadNow);
  return 1;
}

CFigure* CObject3D::LoadPart(const char* partName, CModelResourceEntry* model, int loadNow) {
  CFigureManager* figures = FigureManagerOf(*this);
  if (!figures) return nullptr;
  const SPartView* view = nullptr;
  if (m_Geometry) {
    view = m_Geometry->HasPart(partName) ? m_Geometry->FindView(partName) : nullptr;
    if (!view) return nullptr;  // the container left it out: no data
  }
  CFigure* part = figures->CreateFigure(m_FigureName.c_str(), partName, m_Flags & kObjFigureFlag);
  if (!part) return nullptr;
  if (view) {
    part->m_SurfaceKind = view->surfaceKind;
    part->m_SurfaceParam = view->surfaceParam;
    part->m_Volume = view->bounds;
  } else if (!figures->HasFigure(model, m_FigureName.c_str(), partName)) {
    part->m_Volume = MissingFigureVolume(m_Visual);
  } else if (loadNow) {
    figures->LoadFigure(part, model, m_Visual[0], m_Visual[1], m_Visual[2]);
  }
  // The name's bits go to the bounds' flag word, which locks and bridges read.
  part->m_Volume.flags |= PartFlagsOfName(partName);
  AddPart(part);
  part->PlacePosition(m_Position);
  part->m_Flags |= kPartMade;
  return part;
}

int CObject3D::SetFigure(const char* name) {
  m_FigureName = name ? name : "";
  if (!m_Animation) return 0;
  m_Animation->SetVisualParams(m_Visual);
  CFigureManager* figures = FigureManagerOf(*this);
  if (figures) figures->LoadSkeleton(m_Animation, m_FigureName.c_str());
  m_Animation->Reset();
  const size_t n = m_Animation->m_Nodes.size();
  m_Volumes.assign(n, SBoundingVolume{});
  m_NodeNames.assign(n, CString());
  if (n == 0 || !figures) return 1;
  CModelResourceEntry* model = figures->GetModel(m_FigureName.c_str());
  Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < n; ++i) {
    const CString& node = m_Animation->m_Nodes[i];
    SBoundingVolume volume;
    if (!figures->GetFigureBounds(volume, model, m_FigureName.c_str(), node.c_str(), m_Visual[0], m_Visual[1],
                                  m_Visual[2]))
      volume = MissingFigureVolume(m_Visual);
    volume.flags |= PartFlagsOfName(node.c_str());
    m_Volumes[i] = volume;
    m_NodeNames[i] = node;
    const Vec3 a = m_Volumes[i].BoxMin(), b = m_Volumes[i].BoxMax();
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  }
  if (GetKind() == 50) {
    lo.x = lo.y = -0.5f;
    hi.x = hi.y = 0.5f;
  }
  m_Bounds.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  m_Bounds.half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  m_Bounds.negHalf = {-m_Bounds.half.x, -m_Bounds.half.y, -m_Bounds.half.z};
  m_Bounds.radius = VectorLength(m_Bounds.half);
  m_Bounds.flags = 3;
  return 1;
}

int CObject3D::ReloadFigure() {
  if (m_Flags & kObjFigureLoaded) return 1;
  CFigureManager* figures = FigureManagerOf(*this);
  CModelResourceEntry* model = figures ? figures->GetModel(m_FigureName.c_str()) : nullptr;
  std::vector<CFigure*> pending;
  pending.swap(m_PendingParts);
  for (CFigure* part : pending) {
    if (figures && !m_Geometry && figures->HasFigure(model, m_FigureName.c_str(), part->m_Name.c_str()))
      figures->LoadFigure(part, model, m_Visual[0], m_Visual[1], m_Visual[2]);
    AddPart(part);
    part->Release();  // the pending list's reference
  }
  if (GetClassId() != 80) {
    for (CFigure* part : m_Parts) part->m_Flags |= kPartStatic;
    m_Flags |= kObjStaticLoaded;
  }
  if (m_Half3D) m_Half3D->ReloadTextures();
  m_Flags |= kObjFigureLoaded;
  return 1;
}

void CObject3D::UpdateBounds() {
  if (m_Parts.empty() && m_PendingParts.empty()) return;
  Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  bool any = false;
  auto widen = [&](const Vec3& at, const SBoundingVolume& v) {
    const Vec3 a = v.BoxMin(), b = v.BoxMax();
    lo = {std::min(lo.x, at.x + a.x), std::min(lo.y, at.y + a.y), std::min(lo.z, at.z + a.z)};
    hi = {std::max(hi.x, at.x + b.x), std::max(hi.y, at.y + b.y), std::max(hi.z, at.z + b.z)};
    any = true;
  };
  for (CFigure* part : m_Parts) {
    const Vec3& p = part->m_Position;
    if (p.x * p.x + p.y * p.y + p.z * p.z > 1e9f) continue;
    widen(p, part->m_Volume);
  }
  for (CFigure* part : m_PendingParts) widen({0, 0, 0}, part->m_Volume);
  if (!any) return;
  m_Bounds.centre = {(lo.x + hi.x) * 0.5f - m_Position.x, (lo.y + hi.y) * 0.5f - m_Position.y,
                     (lo.z + hi.z) * 0.5f - m_Position.z};
  m_Bounds.half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  m_Bounds.negHalf = {-m_Bounds.half.x, -m_Bounds.half.y, -m_Bounds.half.z};
  m_Bounds.radius = VectorLength(m_Bounds.half);
  m_Bounds.flags = 3;
}

int CObject3D::AddPart(CFigure* part) {
  if (!part) return 0;
  if (std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return 1;
  part->AddRef();
  m_Parts.push_back(part);
  part->SetOwner(this);
  if (m_Animation) m_Animation->AttachByName(part);
  return m_Half3D ? m_Half3D->OnPartAdded(part) : 1;
}

int CObject3D::DetachPart(CFigure* part) {
  if (m_Half3D) m_Half3D->OnPartRemoved(part);
  auto it = std::find(m_Parts.begin(), m_Parts.end(), part);
  if (it != m_Parts.end()) {
    m_Parts.erase(it);
    part->SetOwner(nullptr);
  } else {
    auto pending = std::find(m_PendingParts.begin(), m_PendingParts.end(), part);
    if (pending == m_PendingParts.end()) return 0;
    m_PendingParts.erase(pending);
  }
  part->Release();
  return 1;
}

CFigure* CObject3D::FindPartExact(const char* name) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (part->m_Name == name) return part;
  return nullptr;
}

CFigure* CObject3D::FindPartByName(const char* prefix) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (StartsWith(part->m_Name, prefix)) return part;
  return nullptr;
}

CFigure* CObject3D::FindPartById(int32_t id) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (part->GetKey() == id) return part;
  return nullptr;
}

int CObject3D::RemovePartByName(const char* name) {
  CFigure* part = FindPartExact(name);
  return part ? DetachPart(part) : 0;
}

void CObject3D::CollectPartsByPrefix(const char* prefix, std::vector<CFigure*>& list) {
  for (auto* parts : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *parts)
      if (StartsWith(part->m_Name, prefix)) list.push_back(part);
}

int CObject3D::FindNodeName(const char* name) const {
  for (size_t i = 0; i < m_NodeNames.size(); ++i)
    if (m_NodeNames[i] == name) return int(i);
  return -1;
}

void CObject3D::SetPartFlags(uint32_t bits) {
  for (CFigure* part : m_Parts) part->m_Flags |= bits;
}

void CObject3D::ClearPartFlags(uint32_t bits) {
  for (CFigure* part : m_Parts) part->m_Flags &= ~bits;
}

void CObject3D::AddParticle(CParticle* emitter) {
  if (!emitter || std::find(m_Particles.begin(), m_Particles.end(), emitter) != m_Particles.end()) return;
  emitter->AddRef();
  m_Particles.push_back(emitter);
  emitter->AttachTo(this);
}

void CObject3D::RemoveParticle(CParticle* emitter) {
  auto it = std::find(m_Particles.begin(), m_Particles.end(), emitter);
  if (it == m_Particles.end()) return;
  m_Particles.erase(it);
  emitter->AttachTo(nullptr);
  emitter->Release();
}

void CObject3D::ReleaseParticles() {
  std::vector<CParticle*> all;
  all.swap(m_Particles);
  for (CParticle* emitter : all) {
    emitter->AttachTo(nullptr);
    emitter->Release();
  }
}

void CObject3D::SetAnimationSystem(CAnimationSystem2* system) {
  if (m_Animation) m_Animation->m_Owner = nullptr;
  m_Animation = system;
  if (system) system->m_Owner = this;
}

void CObject3D::PlayAnimation(const char* name) {
  if (m_Animation) m_Animation->SetAnimation(name);
}

int CObject3D::SetAnimation(int, const char* name) {
  PlayAnimation(name);
  return 1;
}

void CObject3D::StopAnimation() {
  if (!m_Animation) return;
  m_Animation->SetTime(0);
  m_Animation->Reset();
}

int CObject3D::AttachToNode(CFigure* part) { return m_Animation ? m_Animation->AttachByName(part) : 0; }

Vec3 CObject3D::GetPartPosition(const CFigure& part) {
  float m[3][4];
  m_Orientation.ToRotationMatrix(m);
  const Vec3& p = part.m_Position;
  // Row k is the image of axis k: the turned point is the sum of the rows.
  Vec3 turned = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
  float sx = 1, sy = 1, sz = 1;
  if (m_Half3D) m_Half3D->GetScale(sx, sy, sz);
  return {turned.x * sx + m_Position.x, turned.y * sy + m_Position.y, turned.z * sz + m_Position.z};
}

const CAdbTable* CObject3D::GetAdbTable() {
  if (m_AdbFetched) return m_Adb;
  m_AdbFetched = true;
  CBaseManager* manager = GetManager();
  if (!manager) return nullptr;
  int size = 0;
  const CString name = m_FigureName + ".adb";
  void* entry = manager->GetEntry(name.c_str(), &size);
  m_Adb = CAdbTable::Check(entry, size);
  return m_Adb;
}

const uint8_t* CObject3D::GetAdbRecord(int i) {
  const CAdbTable* table = GetAdbTable();
  const int index = uint8_t(i);
  if (!table || index >= table->Count()) return nullptr;
  return table->Record(index).data;
}

const uint8_t* CObject3D::FindPartSlot(int i) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    if (record.Kind() == 1 && int(record.Index()) == i) return record.data;
  }
  return nullptr;
}

float CObject3D::GetAdbSpeedFactor(float t) {
  if (GetClassId() != 80) return 1.0f;
  const CAdbTable* table = GetAdbTable();
  if (!table || table->Value(1) == 0.0f) return 1.0f;
  const float a = table->Value(0), b = table->Value(1), c = table->Value(2);
  return (a + (c - a) * t) / b;
}

namespace {

size_t RandomIndex(size_t n) { return size_t(RandomBelow(int32_t(n))); }

}  // namespace

const uint8_t* CObject3D::PickOf(std::vector<SAdbRecord>& candidates, bool byChance) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates[0].data;
  if (!byChance) return candidates[RandomIndex(candidates.size())].data;
  const int32_t r = RandomBelow(100);
  const uint8_t* fallback = candidates[RandomIndex(candidates.size())].data;
  std::erase_if(candidates, [r](const SAdbRecord& c) { return c.Chance() < r; });
  if (candidates.empty()) return fallback;
  return candidates[RandomIndex(candidates.size())].data;
}

const uint8_t* CObject3D::PickAdbRecord(uint32_t flags) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  std::vector<SAdbRecord> candidates;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    if (!AdbFlagsMatch(record.Flags(), flags)) continue;
    CFigure* part = FindPartExact(record.Name().c_str());
    if (IsPartShown(part)) candidates.push_back(record);
  }
  return PickOf(candidates, true);
}

const uint8_t* CObject3D::PickAdbRecordExact(uint32_t flags) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  std::vector<SAdbRecord> candidates;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    if ((record.Flags() & ~0x7FFFu) != (flags & ~0x7FFFu)) continue;
    CFigure* part = FindPartExact(record.Name().c_str());
    if (IsPartShown(part)) candidates.push_back(record);
  }
  return PickOf(candidates, false);
}
