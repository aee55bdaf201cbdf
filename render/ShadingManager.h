#pragma once
// Shading effects: multi-texture programs for the device's texture stages,
// recorded once as state blocks and replayed for every draw that uses them.
// The shading manager builds effects from descriptions (stage records),
// keeps nine built-in defaults by number, and splits a program into passes
// when the device cannot run all its stages at once (or when told to use one
// stage per pass). A shader (SShader) is an effect with the textures of each
// stage; the device draws the meshes of the effect path with its current one.
#include <cstdint>
#include <vector>

#include "foundation/ObjectBase.h"
#include "platform/Display.h"

class CDXDirect3D;
class CTextureRef;

// One texture stage of a description. A disabled record sets no state but
// still takes its stage; the blend is used when the record becomes a pass of
// its own and its blend flag is set.
struct SStageRecord {
  uint8_t enabled = 0;
  uint32_t colorOp = 0;
  uint32_t colorArg1 = 0;
  uint32_t colorArg2 = 0;
  uint32_t alphaOp = 0;
  uint32_t alphaArg1 = 0;
  uint32_t alphaArg2 = 0;
  uint8_t blend = 0;
  uint32_t srcBlend = 0;
  uint32_t destBlend = 0;
};

// What an effect is made from: one record per stage, stage 0 first.
struct SShadingDescription {
  std::vector<SStageRecord> stages;

  // A new record at the end (both bytes 0).
  SStageRecord& AddStage();
  bool operator==(const SShadingDescription& other) const;
};

class IShadingEffect : public CRefCount {
 public:
  virtual int32_t GetIndex() const = 0;
};

class CShadingEffect : public IShadingEffect {
 public:
  CShadingEffect(std::vector<uint32_t> passes, int32_t firstPassStages, int32_t index)
      : m_Passes(std::move(passes)), m_FirstPassStages(firstPassStages), m_Index(index) {}
  int32_t GetIndex() const override { return m_Index; }

  // The state block of each pass, the first pass first.
  const std::vector<uint32_t>& GetPasses() const { return m_Passes; }
  int32_t GetPassCount() const { return int32_t(m_Passes.size()); }
  // How many stages the first pass runs.
  int32_t GetFirstPassStages() const { return m_FirstPassStages; }

 private:
  friend class CShadingManager;
  std::vector<uint32_t> m_Passes;
  int32_t m_FirstPassStages;
  int32_t m_Index;
};

class IShadingManager : public CRefCount {
 public:
  virtual CShadingEffect* Register(const SShadingDescription& description, int32_t index, bool oneStage) = 0;
  virtual void Remove(CShadingEffect* effect) = 0;
  virtual void DeleteEffectBlocks(CShadingEffect* effect) = 0;
  virtual CShadingEffect* Find(const IShadingEffect* effect) const = 0;
  virtual CShadingEffect* GetDefault(int32_t number) const = 0;
  virtual bool GetDescription(const IShadingEffect* effect, SShadingDescription* out) const = 0;
  virtual bool GetDefaultDescription(int32_t number, SShadingDescription* out) const = 0;
};

class CShadingManager : public IShadingManager {
 public:
  static constexpr int32_t kDefaultCount = 9;

  // Reads the device's capabilities and registers the nine defaults with the
  // one-stage flag (the renderer passes "DrawingTarget" != 0).
  CShadingManager(CDXDirect3D* device, bool oneStage);
  ~CShadingManager() override;

  // Records the description's passes and keeps the effect (the manager
  // holds it; the result is not counted for the caller). An index below 9
  // is a default number, which must be free.
  CShadingEffect* Register(const SShadingDescription& description, int32_t index, bool oneStage) override;
  void Remove(CShadingEffect* effect) override;
  // Deletes the effect's state blocks and forgets it.
  void DeleteEffectBlocks(CShadingEffect* effect) override;
  CShadingEffect* Find(const IShadingEffect* effect) const override;
  // None for a number above 8 or an empty entry.
  CShadingEffect* GetDefault(int32_t number) const override;
  bool GetDescription(const IShadingEffect* effect, SShadingDescription* out) const override;
  bool GetDefaultDescription(int32_t number, SShadingDescription* out) const override;

  // The description of default effect `number` (0..8).
  static SShadingDescription DescribeDefault(int32_t number);
  const plat::DeviceCaps& GetCaps() const { return m_Caps; }

 private:
  struct SEntry {
    SShadingDescription description;
    CPtr<CShadingEffect> effect;
  };
  const SEntry* FindEntry(const IShadingEffect* effect) const;

  CPtr<CDXDirect3D> m_pDevice;
  plat::DeviceCaps m_Caps;
  CShadingEffect* m_Defaults[kDefaultCount] = {};
  // In registration order.
  std::vector<SEntry> m_Entries;
};
