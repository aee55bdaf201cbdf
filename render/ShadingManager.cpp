/*
 * Turns stage descriptions into device state blocks and keeps the resulting effects until they are
 * deleted. Register records as many leading stages as the device allows into a first block and
 * gives each stage left over a block of its own, holding at most its blend. The constructor reads
 * the device's capabilities first, because Register splits by them. m_Entries holds the effects
 * while m_Defaults has plain pointers to the same objects, so DeleteEffectBlocks clears both.
 * Lookups compare effect pointers and give null or false for an effect without an entry.
 */
#include "render/ShadingManager.h"

#include <algorithm>

#include "foundation/FatalError.h"
#include "render/DXDirect3D.h"

// The reference is good until the next stage is added, which may move the records.
SStageRecord& SShadingDescription::AddStage() { return stages.emplace_back(); }

bool SShadingDescription::operator==(const SShadingDescription& other) const {
  if (stages.size() != other.stages.size()) return false;
  for (size_t i = 0; i < stages.size(); ++i) {
    const SStageRecord& a = stages[i];
    const SStageRecord& b = other.stages[i];
    if (a.enabled != b.enabled || a.colorOp != b.colorOp || a.colorArg1 != b.colorArg1 || a.colorArg2 != b.colorArg2 ||
        a.alphaOp != b.alphaOp || a.alphaArg1 != b.alphaArg1 || a.alphaArg2 != b.alphaArg2 || a.blend != b.blend ||
        a.srcBlend != b.srcBlend || a.destBlend != b.destBlend)
      return false;
  }
  return true;
}

namespace {

// An enabled record of `op` (texture, current) whose alpha is disabled
// (texture, current), with its pass blend.
SStageRecord TextureStage(uint32_t op, uint32_t arg1, uint32_t srcBlend, uint32_t destBlend, bool blend) {
  SStageRecord record;
  record.enabled = 1;
  record.colorOp = op;
  record.colorArg1 = arg1;
  record.colorArg2 = plat::kTaCurrent;
  record.alphaOp = plat::kTopDisable;
  record.alphaArg1 = plat::kTaTexture;
  record.alphaArg2 = plat::kTaCurrent;
  record.blend = blend ? 1 : 0;
  record.srcBlend = srcBlend;
  record.destBlend = destBlend;
  return record;
}

SStageRecord DisabledStage() { return SStageRecord(); }

}  // namespace

// In 1 to 5 the blend of a texture stage repeats its operation, for when the stage becomes a pass.
// In 1, modulate is matched by source * destination + destination * 0. In 5, modulate2x is matched
// by destination colour and source colour as factors, which adds the product twice.
SShadingDescription CShadingManager::DescribeDefault(int32_t number) {
  using namespace plat;
  SShadingDescription description;
  std::vector<SStageRecord>& s = description.stages;
  switch (number) {
    case 1: s = {DisabledStage(), TextureStage(kTopModulate, kTaTexture, kBlendDestColor, kBlendZero, true)}; break;
    case 2:
      s = {DisabledStage(),
           TextureStage(kTopModulate, kTaTexture | kTaAlphaReplicate, kBlendZero, kBlendSrcAlpha, true)};
      break;
    case 3: s = {DisabledStage(), TextureStage(kTopAdd, kTaTexture, kBlendOne, kBlendOne, true)}; break;
    case 4:
      s = {DisabledStage(), TextureStage(kTopBlendTextureAlpha, kTaTexture, kBlendSrcAlpha, kBlendInvSrcAlpha, true)};
      break;
    case 5: {
      SStageRecord first = DisabledStage();
      first.blend = 1;
      first.srcBlend = kBlendOne;
      first.destBlend = kBlendZero;
      s = {first, TextureStage(kTopAdd, kTaTexture, kBlendOne, kBlendOne, true),
           TextureStage(kTopModulate2x, kTaTexture, kBlendDestColor, kBlendSrcColor, true)};
      break;
    }
    // No blend is set, so a stage split off from these gets an empty state block.
    case 6:
    case 7:
      s = {DisabledStage(),
           TextureStage(number == 6 ? kTopBumpEnvMap : kTopBumpEnvMapLuminance, kTaTexture, 0, 0, false),
           TextureStage(kTopAdd, kTaTexture, 0, 0, false)};
      break;
    default:  // 0 and 8: no stages
      break;
  }
  return description;
}

CShadingManager::CShadingManager(CDXDirect3D* device, bool oneStage) : m_pDevice(device) {
  plat::DxResult result = device->GetDevice()->GetCaps(&m_Caps);
  if (result != plat::kDxOk) {
    m_Caps = plat::DeviceCaps();
    FatalDXError(result, "Can't get device caps\n");
  }
  for (int32_t number = 0; number < kDefaultCount; ++number) Register(DescribeDefault(number), number, oneStage);
}

// Each call erases the entry of the effect it is given, which is what ends the loop.
CShadingManager::~CShadingManager() {
  while (!m_Entries.empty()) DeleteEffectBlocks(m_Entries.back().effect);
}

CShadingEffect* CShadingManager::Register(const SShadingDescription& description, int32_t index, bool oneStage) {
  // A taken default number is refused before any block is recorded.
  if (index >= 0 && index < kDefaultCount && m_Defaults[index] != nullptr)
    FatalError("Can't register default effect %d\n Already exist", index);

  plat::IDevice* device = m_pDevice->GetDevice();
  const int32_t n = int32_t(description.stages.size());
  // k is the number of stages in the first pass. Three stages on a device with two textures give k
  // = 2 and two passes; with oneStage k is 1 and there are three passes.
  int32_t k;
  if (oneStage)
    k = n < 2 ? n : 1;
  else
    k = std::min(n, int32_t(m_Caps.maxSimultaneousTextures));

  plat::DxResult result = device->BeginStateBlock();
  if (result != plat::kDxOk) FatalDXError(result, "Can't begin state block\n");
  for (int32_t i = 0; i < k; ++i) {
    const SStageRecord& record = description.stages[size_t(i)];
    // Skipped before the operation check, so a disabled record does not shorten the first pass.
    if (record.enabled == 0) continue;
    uint32_t colourCap = plat::TextureOpCap(record.colorOp);
    uint32_t alphaCap = plat::TextureOpCap(record.alphaOp);
    // Checked before anything of stage i is recorded, so the block holds just stages below the new
    // k. If stage 2 asks for an unsupported operation, k becomes 2 and the stages from 2 on become
    // passes.
    if ((m_Caps.textureOpCaps & colourCap) == 0 || (m_Caps.textureOpCaps & alphaCap) == 0) {
      k = i;
      break;
    }
    const uint32_t stage = uint32_t(i);
    m_pDevice->SetTextureStageState(stage, plat::kTssColorOp, record.colorOp);
    m_pDevice->SetTextureStageState(stage, plat::kTssColorArg1, record.colorArg1);
    m_pDevice->SetTextureStageState(stage, plat::kTssColorArg2, record.colorArg2);
    m_pDevice->SetTextureStageState(stage, plat::kTssAlphaOp, record.alphaOp);
    m_pDevice->SetTextureStageState(stage, plat::kTssAlphaArg1, record.alphaArg1);
    m_pDevice->SetTextureStageState(stage, plat::kTssAlphaArg2, record.alphaArg2);
  }
  // The stage after the first pass's ends the program (the device has eight).
  if (uint32_t(k) < plat::kMaxTextureStages) {
    m_pDevice->SetTextureStageState(uint32_t(k), plat::kTssColorOp, plat::kTopDisable);
    m_pDevice->SetTextureStageState(uint32_t(k), plat::kTssAlphaOp, plat::kTopDisable);
  }
  // There is a first pass even for a description without stages, such as defaults 0 and 8: its
  // block just disables stage 0.
  std::vector<uint32_t> passes(1, 0);
  result = device->EndStateBlock(&passes[0]);
  if (result != plat::kDxOk) FatalDXError(result, "Can't end state block\n");

  // A later pass records its blend factors alone; the stage's operation and arguments are not set
  // here.
  for (int32_t i = k; i < n; ++i) {
    const SStageRecord& record = description.stages[size_t(i)];
    result = device->BeginStateBlock();
    if (result != plat::kDxOk) FatalDXError(result, "Can't begin state block\n");
    if (record.blend != 0) {
      result = device->SetRenderState(plat::kRsSrcBlend, record.srcBlend);
      if (result == plat::kDxOk) result = device->SetRenderState(plat::kRsDestBlend, record.destBlend);
      if (result != plat::kDxOk) FatalDXError(result, "Can't set pass blend\n");
    }
    uint32_t handle = 0;
    result = device->EndStateBlock(&handle);
    if (result != plat::kDxOk) FatalDXError(result, "Can't end state block\n");
    passes.push_back(handle);
  }

  // The local pointer holds the effect until the entry does, so the plain pointer returned stays
  // valid as long as the entry is kept.
  CPtr<CShadingEffect> effect = new CShadingEffect(std::move(passes), k, index);
  if (index >= 0 && index < kDefaultCount) m_Defaults[index] = effect;
  m_Entries.push_back({description, effect});
  return effect;
}

const CShadingManager::SEntry* CShadingManager::FindEntry(const IShadingEffect* effect) const {
  if (effect == nullptr) return nullptr;
  for (const SEntry& entry : m_Entries)
    if (entry.effect == effect) return &entry;
  return nullptr;
}

// The pointer is looked up before it is followed, so an unknown or already removed effect is
// ignored, while DeleteEffectBlocks reads through it at once.
void CShadingManager::Remove(CShadingEffect* effect) {
  if (FindEntry(effect) != nullptr) DeleteEffectBlocks(effect);
}

void CShadingManager::DeleteEffectBlocks(CShadingEffect* effect) {
  // The entry holds the effect: keep it alive until its blocks are gone.
  CPtr<CShadingEffect> held = effect;
  plat::IDevice* device = m_pDevice->GetDevice();
  for (uint32_t handle : effect->m_Passes) {
    plat::DxResult result = device->DeleteStateBlock(handle);
    if (result != plat::kDxOk) FatalDXError(result, "Can't delete state block %d\n", int(handle));
  }
  // Someone may still hold the effect; with the list empty it no longer offers deleted handles.
  effect->m_Passes.clear();
  // The pointer test keeps an effect from clearing a slot that belongs to another with the same
  // index.
  if (effect->m_Index >= 0 && effect->m_Index < kDefaultCount && m_Defaults[effect->m_Index] == effect)
    m_Defaults[effect->m_Index] = nullptr;
  std::erase_if(m_Entries, [effect](const SEntry& entry) { return entry.effect == effect; });
}

CShadingEffect* CShadingManager::Find(const IShadingEffect* effect) const {
  const SEntry* entry = FindEntry(effect);
  return entry != nullptr ? static_cast<CShadingEffect*>(entry->effect) : nullptr;
}

CShadingEffect* CShadingManager::GetDefault(int32_t number) const {
  if (number < 0 || number >= kDefaultCount) return nullptr;
  return m_Defaults[number];
}

bool CShadingManager::GetDescription(const IShadingEffect* effect, SShadingDescription* out) const {
  const SEntry* entry = FindEntry(effect);
  if (entry == nullptr) return false;
  *out = entry->description;
  return true;
}

// A number out of range becomes a null effect, which GetDescription answers with false, leaving
// out untouched.
bool CShadingManager::GetDefaultDescription(int32_t number, SShadingDescription* out) const {
  return GetDescription(GetDefault(number), out);
}
