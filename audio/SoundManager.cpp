/*
 * Plays sound effects on a fixed set of channels. A play call works out volume and pan,
 * AllocateChannel finds or frees a channel, LoadSample fetches the bytes through a cache, and
 * StartChannel hands them to the mixer. Looping sounds that lose or miss a channel wait in
 * m_Pending under a handle that stays valid until RestorePending brings them back. Segment drives
 * this over time: it frees ended channels, restores waiting loops, advances stream slots and then
 * tries ambient sounds. Until Open succeeds, the play calls return -1.
 */
#include "audio/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "platform/Crt.h"
#include "platform/Time.h"

namespace {

// Length in seconds, or 0 when the data cannot be parsed or has no usable rate.
float SampleDuration(const std::vector<uint8_t>& memory) {
  plat::WavInfo info;
  if (!plat::ParseWav(memory.data(), memory.size(), info) || info.rate <= 0) return 0;
  double samples;
  if (info.formatTag == plat::kWavFormatImaAdpcm) {
    // Bytes of packed ADPCM do not convert to samples by bit width, so the parsed frame count is
    // used.
    samples = info.frames;
  } else {
    const int bitsTimesChannels = info.bits * info.channels;
    if (bitsTimesChannels == 0) return 0;
    // 176400 bytes of 16-bit stereo give 176400 * 8 / 32 = 44100 frames, one second at 44100 Hz.
    samples = double(info.dataBytes) * 8 / bitsTimesChannels;
  }
  return float(samples / info.rate);
}

}  // namespace

// Takes ownership of both objects; a null one is replaced by the standard implementation, so the
// other methods use m_Mixer without a check.
CSoundManager::CSoundManager(std::unique_ptr<ISoundMixer> mixer, std::unique_ptr<IMusicDecoder> decoder)
    : m_Mixer(std::move(mixer)), m_Decoder(std::move(decoder)) {
  if (!m_Mixer) m_Mixer = std::make_unique<CPlatformSoundMixer>();
  if (!m_Decoder) m_Decoder = std::make_unique<CMp3MusicDecoder>();
  Reset();
}

CSoundManager::~CSoundManager() { Destroy(); }

int CSoundManager::Create() {
  Reset();
  return 1;
}

// Releases nothing: the channels' sample numbers are simply overwritten. Destroy therefore gives
// samples back and stops the stream thread before it calls this.
void CSoundManager::Reset() {
  for (SSoundChannel& ch : m_Channels) ch = SSoundChannel();
  for (float& v : m_ListenerPos) v = 0;
  m_ListenerDir[0] = 1;
  m_ListenerDir[1] = m_ListenerDir[2] = 0;
  for (SAmbientSoundSlot& s : m_Ambient) s = SAmbientSoundSlot();
  m_LastAmbientPass = 0;
  for (SSoundStreamSlot& s : m_StreamSlots) s = SSoundStreamSlot();
  m_NextHandle = 0;
  m_Opened = 0;
  m_ReverbEnabled = 0;
  for (float& v : m_Reverb) v = 0;
  m_SfxVolume = m_SpeechVolume = 100;
  m_Music.state = 0;
  m_Music.position = 0;
  m_Music.switchPosition = -1;
  m_Music.loopPosition = kStreamAtEnd;
  m_Music.pendingName.clear();
  m_Music.pendingType = 0;
  m_Music.fader = SVolumeFader();
  m_Music.oncePending = false;
  m_Music.onceDeadline = 0;
  m_Music.held.clear();
  {
    std::lock_guard<plat::Mutex> name(m_Music.nameLock);
    m_Music.currentName.clear();
    m_Music.onceShown = false;
    m_Music.onceName.clear();
  }
}

int CSoundManager::Open(void* /*window*/, int reverb, int /*device*/, int /*rate*/, int /*bits*/) {
  // Also drops archives, stream folder and markers, so they have to be set again after each Open.
  Destroy();
  m_ReverbEnabled = reverb;
  if (!m_Mixer->OpenOutput()) return 0;
  m_OutputOpen = 1;
  // Without a music stream Open still succeeds, and effects play alone.
  if (OpenMusicStream() && m_StreamThreadEnabled) {
    m_StreamStop = 0;
    m_StreamThreadStarted =
        m_StreamThread.Start([this] { StreamThread(); }, plat::ThreadPriority::kTimeCritical, "sound stream");
  }
  for (SSoundChannel& ch : m_Channels) {
    ch = SSoundChannel();
    ch.sample = m_Mixer->AllocateSample();
  }
  m_Opened = 1;
  return 1;
}

void CSoundManager::Destroy() {
  // Comes first, because the thread reads the music file, the folder and the markers that are
  // closed further down.
  StopStreamThread();
  // Samples were given pointers into cache memory, so they are ended before the cache is cleared.
  for (SSoundChannel& ch : m_Channels) {
    if (ch.sample >= 0) {
      m_Mixer->EndSample(ch.sample);
      m_Mixer->ReleaseSample(ch.sample);
    }
    ch = SSoundChannel();
  }
  m_Pending.clear();
  m_Cache.clear();
  m_CacheIndex.clear();
  m_CacheBytes = 0;
  CloseMusicStream();
  if (m_OutputOpen) m_Mixer->CloseOutput();
  m_OutputOpen = 0;
  ReleaseArchives();
  m_MusicFile.Close();
  m_Markers.Close();
  m_StreamFolder.clear();
  // Last, since it wipes the sample numbers and flags that the steps above rely on.
  Reset();
}

// --- archives --------------------------------------------------------------

int CSoundManager::SetStreamFolder(const char* folder, const char* markersPath) {
  if (!m_Opened) return 1;
  // The stream thread reads both while it opens a track.
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  m_StreamFolder = folder ? folder : "";
  // The folder ends in a backslash from here on, so a track name can be appended directly.
  if (m_StreamFolder.empty() || m_StreamFolder.back() != '\\') m_StreamFolder += '\\';
  // The folder is kept even when the markers fail to open and 0 is returned.
  return markersPath && m_Markers.Open(markersPath) ? 1 : 0;
}

void CSoundManager::ReleaseArchives() { m_Archives.clear(); }

int CSoundManager::AddArchive(const char* path) {
  // Before Open nothing is added although the result is 1.
  if (!m_Opened) return 1;
  auto archive = std::make_unique<CMappedResource>();
  if (!path || !archive->OpenResource(path, 0)) return 0;
  m_Archives.push_back(std::move(archive));
  return 1;
}

void CSoundManager::ListFiles(CStringArray& names, const char* pattern) const {
  names.clear();
  if (!m_Opened) return;
  for (const auto& archive : m_Archives) {
    CStringArray part;
    archive->ListEntryNames(part, pattern);
    names.insert(names.end(), part.begin(), part.end());
  }
}

// Archives are searched in the order they were added, so the first one holding a name wins.
// `archive` tells the caller which one has to close the entry.
void* CSoundManager::FindInArchives(const char* name, int* size, CMappedResource** archive) {
  for (const auto& a : m_Archives) {
    if (void* bytes = a->GetEntry(name, size)) {
      if (archive) *archive = a.get();
      return bytes;
    }
  }
  return nullptr;
}

// --- volumes and positions -------------------------------------------------

int CSoundManager::ComputeVolume(int heightFade, int group, int volume, float listenerHeight) const {
  float v = float(volume);
  // Full volume up to a listener height of 30, silence from 70, linear between: at 40 the factor
  // is 1 - 10/40 = 0.75.
  if (heightFade) {
    if (listenerHeight >= 70)
      v = 0;
    else if (listenerHeight > 30)
      v = v * (1 - (listenerHeight - 30) / 40);
  }
  v = v * float(group == 1 ? m_SpeechVolume : m_SfxVolume);
  // Two percentages become the mixer's 0 to 127: 100 * 100 * 0.0127 = 127, and with the factor
  // 0.75 above it is 95.
  return std::clamp(plat::RoundToInt(v * 0.0127f), 0, 127);
}

// Maps -100..100 to 0..127 with 0 landing on 63. Without reversed stereo the sign is flipped, so
// pan 100 gives 0 and -100 gives 127.
int CSoundManager::MixerPan(int pan) const { return ((m_ReverseStereo ? pan : -pan) + 100) * 127 / 200; }

namespace {

// Volume and pan of a sound at `pos` heard from the listener. Keeps `pan`
// when the sound lies beyond its far distance.
template <class Volume>
void Positioned(const float pos[3], float nearDist, float farDist, const float lpos[3], const float dir[3],
                Volume volumeAt, int32_t& volume, int32_t& pan) {
  // Distance is measured on the ground plane; height acts only through the fade in ComputeVolume.
  const float dx = pos[0] - lpos[0];
  const float dy = pos[1] - lpos[1];
  const float d2 = dx * dx + dy * dy;
  const float d = std::sqrt(d2);
  if (farDist <= nearDist) {
    // No fall-off range: full inside near, silent outside.
    if (!(d < nearDist)) {
      volume = 0;
      return;
    }
    volume = volumeAt(100);
  } else {
    // An unplaceable point (NaN from a peer's position) is silent too.
    if (!(d2 <= farDist * farDist)) {
      volume = 0;
      return;
    }
    if (d < nearDist) {
      volume = volumeAt(100);
    } else {
      // Infinite distances (from a peer's values) give no number: silent.
      const float fraction = (d - nearDist) / (farDist - nearDist);
      if (!(fraction <= 1.0f)) {
        volume = 0;
        return;
      }
      // With near 10 and far 30, a sound at distance 15 has fraction 0.25 and gets volume 75
      // before the group volume is applied.
      volume = volumeAt(100 - plat::RoundToInt(fraction * 100));
    }
  }
  // The absolute value treats front and back alike, so pan shows only how far to the side a sound
  // lies.
  const float a = std::fabs(dx * dir[0] + dy * dir[1]);
  // Rounding can push `a` just above `d`, where acos has no result, and d == 0 would divide by
  // zero; both are centred.
  if (a > d || d == 0) {
    pan = 0;
  } else {
    // Straight ahead or behind gives 0, directly to the side gives 100; the next line makes it
    // negative for one side.
    pan = plat::RoundToInt(std::acos(a / d) * 100 / (float(M_PI) / 2));
    if (dy * dir[0] > dx * dir[1]) pan = -pan;
  }
}

}  // namespace

// Positioned sounds start from volume 100 with the height fade on; baseVolume and heightFade count
// only for flat ones.
void CSoundManager::Update3D(SSoundChannel& ch) {
  const float h = m_ListenerPos[2];
  Positioned(
      ch.position, ch.nearDist, ch.farDist, m_ListenerPos, m_ListenerDir,
      [&](int v) { return ComputeVolume(1, ch.group, v, h); }, ch.volume, ch.pan);
}

void CSoundManager::ApplyVolume(SSoundChannel& ch) {
  m_Mixer->SetSampleVolume(ch.sample, ch.volume);
  m_Mixer->SetSamplePan(ch.sample, MixerPan(ch.pan));
}

// A flat sound keeps the pan its caller gave, while a positioned one gets volume and pan from the
// listener.
void CSoundManager::Recompute(SSoundChannel& ch) {
  if (ch.flat)
    ch.volume = ComputeVolume(ch.heightFade, ch.group, ch.baseVolume, m_ListenerPos[2]);
  else
    Update3D(ch);
}

void CSoundManager::SetSfxVolume(int v) {
  if (!m_Opened) return;
  m_SfxVolume = std::clamp(v, 0, 100);
  // This loop is also how SetSpeechVolume and SetListener refresh what is playing: they call in
  // with the unchanged effects volume. Pending sounds are skipped, as RestorePending recomputes
  // them.
  for (SSoundChannel& ch : m_Channels) {
    if (!ch.playing) continue;
    Recompute(ch);
    ApplyVolume(ch);
  }
}

void CSoundManager::SetSpeechVolume(int v) {
  if (!m_Opened) return;
  m_SpeechVolume = std::clamp(v, 0, 100);
  SetSfxVolume(m_SfxVolume);
}

void CSoundManager::SetReverb(float level, float reflection, float decay) {
  if (!m_Opened) return;
  // The values reach a sound in StartChannel, so those already playing keep their old reverb.
  m_Reverb[0] = level;
  m_Reverb[1] = reflection;
  m_Reverb[2] = decay;
}

void CSoundManager::GetListener(float position[3], float direction[3]) const {
  std::copy(m_ListenerPos, m_ListenerPos + 3, position);
  std::copy(m_ListenerDir, m_ListenerDir + 3, direction);
}

bool CSoundManager::HasSound(const char* name) {
  if (!name) return false;
  for (const auto& a : m_Archives)
    if (a->HasEntry(name)) return true;
  return false;
}

void CSoundManager::SetListener(const float position[3], const float direction[3]) {
  if (!m_Opened) return;
  std::copy(position, position + 3, m_ListenerPos);
  // The length covers x and y only, the two parts panning uses: (3, 4) becomes (0.6, 0.8). A
  // direction without them falls back to +x instead of dividing by zero.
  const float len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
  if (len == 0) {
    m_ListenerDir[0] = 1;
    m_ListenerDir[1] = m_ListenerDir[2] = 0;
  } else {
    for (int i = 0; i < 3; ++i) m_ListenerDir[i] = direction[i] / len;
  }
  SetSfxVolume(m_SfxVolume);
}

// --- channels --------------------------------------------------------------

bool CSoundManager::ChannelFinished(const SSoundChannel& ch) { return m_Mixer->SampleEnded(ch.sample); }

void CSoundManager::EndChannel(SSoundChannel& ch) {
  // The guard makes the use count drop once per start, and ch.cache refers to a cache entry only
  // while `playing` is set. The mixer sample stays with the channel for the next sound.
  if (!ch.playing) return;
  --ch.cache->useCount;
  m_Mixer->EndSample(ch.sample);
  ch.playing = 0;
  ch.handle = -1;
}

// Keeps what is needed to start the sound again. The looping flag is not stored, because both
// callers pass looping sounds only and RestorePending sets it.
int32_t CSoundManager::AddPending(const SSoundChannel& ch, int32_t handle, int32_t resume) {
  auto p = std::make_unique<SPendingSound>();
  p->name = ch.name;
  p->volume = ch.volume;
  p->baseVolume = ch.baseVolume;
  p->pan = ch.pan;
  p->priority = ch.priority;
  p->group = ch.group;
  p->duration = ch.duration;
  p->flat = ch.flat;
  p->heightFade = ch.heightFade;
  std::copy(ch.position, ch.position + 3, p->position);
  p->nearDist = ch.nearDist;
  p->farDist = ch.farDist;
  p->handle = handle;
  p->resumePosition = resume;
  m_Pending[handle] = std::move(p);
  return handle;
}

int CSoundManager::AllocateChannel(int priority) {
  int victim = -1;
  for (int i = 0; i < kSoundChannels; ++i) {
    if (!m_Channels[i].playing) return i;
    // The strict comparison picks the first of equally low channels. With priorities 5, 2, 2 a new
    // sound of 3 takes the second channel, while one of 2 gets none.
    if (victim < 0 || m_Channels[i].priority < m_Channels[victim].priority) victim = i;
  }
  SSoundChannel& ch = m_Channels[victim];
  if (ch.priority >= priority) return -1;
  // Must come before EndChannel, which clears the handle and stops the sample whose position is
  // saved here.
  if (ch.looping) AddPending(ch, ch.handle, m_Mixer->SamplePosition(ch.sample));
  EndChannel(ch);
  return victim;
}

void CSoundManager::StartChannel(SSoundChannel& ch, int32_t resumePosition) {
  if (ch.looping) m_Mixer->SetSampleLoopCount(ch.sample, 0);
  ApplyVolume(ch);
  if (m_ReverbEnabled) m_Mixer->SetSampleReverb(ch.sample, m_Reverb[0], m_Reverb[1], m_Reverb[2]);
  if (resumePosition) m_Mixer->SetSamplePosition(ch.sample, resumePosition);
  m_Mixer->StartSample(ch.sample);
}

int32_t CSoundManager::PlaySound(const char* name, int priority, int volume, int pan, int loop, int heightFade,
                                 int group, int decode) {
  if (!m_Opened || !name) return -1;
  SSoundChannel setup;
  setup.name = name;
  setup.baseVolume = volume;
  setup.pan = pan;
  setup.priority = priority;
  setup.looping = loop ? 1 : 0;
  setup.group = group;
  setup.flat = 1;
  setup.heightFade = heightFade;
  setup.volume = ComputeVolume(heightFade, group, volume, m_ListenerPos[2]);
  // A one-shot at volume 0 is not started, but a loop is, since SetSoundVolume may raise it later.
  return BeginSound(setup, volume == 0 && !loop, decode);
}

// Takes a channel for the sound, or keeps a looping one pending; `silent`
// sounds get the channel but do not start.
int32_t CSoundManager::BeginSound(const SSoundChannel& setup, bool silent, int decode) {
  const int c = AllocateChannel(setup.priority);
  // Waiting loops draw from the same counter as LoadSample, so handles of playing and pending
  // sounds do not collide.
  if (c < 0) return setup.looping ? AddPending(setup, m_NextHandle++, 0) : -1;
  SSoundChannel& ch = m_Channels[c];
  m_Mixer->InitSample(ch.sample);
  // Copying `setup` overwrites the whole channel, so the mixer's sample number is carried across
  // it.
  const int sample = ch.sample;
  ch = setup;
  ch.sample = sample;
  if (silent) return -1;
  // On failure `playing` is still unset, so the channel counts as free for the next sound.
  if (!LoadSample(ch, setup.name.c_str(), decode)) return -1;
  StartChannel(ch, 0);
  return ch.handle;
}

int32_t CSoundManager::PlaySound3D(const char* name, int priority, const float position[3], float nearDist,
                                   float farDist, int loop, int group) {
  if (!m_Opened || !name) return -1;
  SSoundChannel setup;
  setup.name = name;
  setup.priority = priority;
  setup.looping = loop ? 1 : 0;
  setup.group = group;
  std::copy(position, position + 3, setup.position);
  setup.nearDist = nearDist;
  setup.farDist = farDist;
  // Computed before a channel is sought, so a one-shot out of earshot returns -1, while a loop
  // starts silent and can fade in as the listener approaches.
  Update3D(setup);
  return BeginSound(setup, setup.volume == 0 && !loop, 0);
}

SSoundChannel* CSoundManager::FindChannel(int32_t handle) {
  if (!m_Opened || handle < 0) return nullptr;
  for (SSoundChannel& ch : m_Channels) {
    if (!ch.playing || ch.handle != handle) continue;
    // A sound that has run out is ended here, so callers get null for it even before the next
    // Segment.
    if (ChannelFinished(ch)) {
      EndChannel(ch);
      return nullptr;
    }
    return &ch;
  }
  return nullptr;
}

SPendingSound* CSoundManager::FindPending(int32_t handle) {
  if (!m_Opened) return nullptr;
  auto it = m_Pending.find(handle);
  return it == m_Pending.end() ? nullptr : it->second.get();
}

int CSoundManager::SetSoundVolume(int32_t handle, int volume, int pan) {
  if (SSoundChannel* ch = FindChannel(handle)) {
    // Turns a positioned sound into a flat one; from now on the listener's place no longer changes
    // its pan.
    ch->flat = 1;
    ch->baseVolume = volume;
    ch->pan = pan;
    Recompute(*ch);
    ApplyVolume(*ch);
    return 1;
  }
  // A waiting loop takes the change too and comes back with it.
  if (SPendingSound* p = FindPending(handle)) {
    p->flat = 1;
    p->baseVolume = volume;
    p->pan = pan;
    p->volume = ComputeVolume(p->heightFade, p->group, volume, m_ListenerPos[2]);
    return 1;
  }
  return 0;
}

int CSoundManager::SetSoundPosition(int32_t handle, const float position[3], float nearDist, float farDist) {
  if (SSoundChannel* ch = FindChannel(handle)) {
    // The reverse of SetSoundVolume: the sound follows the listener again and its base volume is
    // ignored.
    ch->flat = 0;
    ch->heightFade = 0;
    std::copy(position, position + 3, ch->position);
    ch->nearDist = nearDist;
    ch->farDist = farDist;
    Update3D(*ch);
    ApplyVolume(*ch);
    return 1;
  }
  if (SPendingSound* p = FindPending(handle)) {
    p->flat = 0;
    p->heightFade = 0;
    std::copy(position, position + 3, p->position);
    p->nearDist = nearDist;
    p->farDist = farDist;
    const float h = m_ListenerPos[2];
    const int group = p->group;
    Positioned(
        p->position, nearDist, farDist, m_ListenerPos, m_ListenerDir,
        [&](int v) { return ComputeVolume(1, group, v, h); }, p->volume, p->pan);
    return 1;
  }
  return 0;
}

int32_t CSoundManager::StopSound(int32_t handle) {
  // Each path returns -1, so a caller can assign the result over its stored handle.
  if (!m_Opened || handle < 0) return -1;
  for (SSoundChannel& ch : m_Channels) {
    if (ch.playing && ch.handle == handle) {
      EndChannel(ch);
      return -1;
    }
  }
  m_Pending.erase(handle);
  return -1;
}

void CSoundManager::StopAll(int stopMusic) {
  if (!m_Opened) return;
  for (SSoundChannel& ch : m_Channels) EndChannel(ch);
  m_Pending.clear();
  // Numbering starts again at 0, so a handle kept from before could name a new sound; callers must
  // drop theirs.
  m_NextHandle = 0;
  if (stopMusic) StopMusicStream(4);
}

void CSoundManager::PauseAll() {
  if (!m_Opened) return;
  // `playing` stays set during the pause, which is how ResumeAll knows the samples to continue.
  for (SSoundChannel& ch : m_Channels)
    if (ch.playing) m_Mixer->StopSample(ch.sample);
  if (m_Music.output >= 0) m_Mixer->StopSample(m_Music.output);
}

void CSoundManager::ResumeAll() {
  if (!m_Opened) return;
  for (SSoundChannel& ch : m_Channels)
    if (ch.playing) m_Mixer->ResumeSample(ch.sample);
  if (m_Music.output >= 0) m_Mixer->ResumeSample(m_Music.output);
}

// --- sample cache ----------------------------------------------------------

void CSoundManager::FreeCacheNode(SoundCacheList::iterator it) {
  m_CacheBytes -= it->size;
  // A later entry of the same name (a decoded copy) may own the index entry.
  auto index = m_CacheIndex.find(it->name);
  if (index != m_CacheIndex.end() && index->second == it) m_CacheIndex.erase(index);
  // Erased last, as the lines above still read the entry's size and name.
  m_Cache.erase(it);
}

// Binds the named sound to the channel and gives it a fresh handle. When 0 is returned, the
// channel is not marked as playing and holds no use of the cache.
int CSoundManager::LoadSample(SSoundChannel& ch, const char* name, int decode) {
  const uint32_t now = plat::GetTickMs();
  SoundCacheList::iterator node;
  // A decode request skips the lookup and makes its own copy.
  auto hit = decode ? m_CacheIndex.end() : m_CacheIndex.find(name);
  if (hit != m_CacheIndex.end()) {
    node = hit->second;
    node->lastUse = now;
    ++node->useCount;
    // Keeps the list in order of last use. Splicing leaves iterators valid, so the channels'
    // `cache` members still point at their entries.
    m_Cache.splice(m_Cache.begin(), m_Cache, node);
    ++m_CacheHits;
  } else {
    int size = 0;
    CMappedResource* archive = nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(FindInArchives(name, &size, &archive));
    if (!bytes) {
      LogChannel(kLogAnyCategory) << "Sound \"" << name << "\" is missing." << std::endl;
      return 0;
    }
    SSoundLRU entry;
    if (!decode) {
      auto it = m_Cache.end();
      // Walks from the least recently used end and stops once the new sound fits the budget and
      // the entry reached was used recently. Entries in use are stepped over, so the budget can be
      // exceeded. If the last entry is stale and the one before it is playing, the first is freed,
      // the second is kept and the walk goes on.
      while (it != m_Cache.begin()) {
        auto cur = std::prev(it);
        if (int64_t(m_CacheBytes) + size < kSoundCacheBudget && now - cur->lastUse < kSoundCacheKeepMs) break;
        if (cur->useCount <= 0)
          FreeCacheNode(cur);
        else
          it = cur;
      }
      entry.memory.assign(bytes, bytes + std::max(size, 0));
      // The bytes have been copied into the cache entry, so the archive's view is closed at once.
      archive->CloseFile(const_cast<uint8_t*>(bytes));
    } else {
      const int ok = m_Mixer->DecodeMp3(bytes, size_t(std::max(size, 0)), entry.memory);
      archive->CloseFile(const_cast<uint8_t*>(bytes));
      if (!ok) return 0;
      entry.decoded = 1;
    }
    entry.name = name;
    entry.lastUse = now;
    entry.size = int32_t(entry.memory.size());
    entry.useCount = 1;
    m_CacheBytes += entry.size;
    if (decode) {
      // Decoded copies go to the old end, where the walk above meets them first once they are
      // unused.
      m_Cache.push_back(std::move(entry));
      node = std::prev(m_Cache.end());
    } else {
      m_Cache.push_front(std::move(entry));
      node = m_Cache.begin();
    }
    m_CacheIndex[name] = node;
  }
  if (!m_Mixer->SetSampleFile(ch.sample, node->memory.data(), node->memory.size())) {
    // Gives back the use taken above; the entry itself stays cached.
    --node->useCount;
    return 0;
  }
  ch.duration = SampleDuration(node->memory);
  ch.name = name;
  ch.cache = node;
  ch.playing = 1;
  ch.handle = m_NextHandle++;
  return 1;
}

// --- the frame -------------------------------------------------------------

void CSoundManager::RestorePending() {
  for (SSoundChannel& ch : m_Channels) {
    if (m_Pending.empty()) return;
    if (ch.playing) continue;
    auto best = m_Pending.begin();
    // A free channel goes to the waiting loop of highest priority.
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
      if (it->second->priority > best->second->priority) best = it;
    // Taken out of the map before the erase, because its fields are read below. If loading then
    // fails, the sound is gone for good.
    std::unique_ptr<SPendingSound> p = std::move(best->second);
    m_Pending.erase(best);
    m_Mixer->InitSample(ch.sample);
    const int sample = ch.sample;
    ch = SSoundChannel();
    ch.sample = sample;
    ch.name = p->name;
    ch.baseVolume = p->baseVolume;
    ch.pan = p->pan;
    ch.priority = p->priority;
    ch.group = p->group;
    ch.looping = 1;
    ch.flat = p->flat;
    ch.heightFade = p->heightFade;
    std::copy(p->position, p->position + 3, ch.position);
    ch.nearDist = p->nearDist;
    ch.farDist = p->farDist;
    // Volumes or the listener may have changed while the sound waited.
    Recompute(ch);
    if (!LoadSample(ch, p->name.c_str(), 0)) continue;
    // LoadSample has just assigned a new handle; the old one is put back so the caller's copy
    // still works.
    ch.handle = p->handle;
    StartChannel(ch, p->resumePosition);
  }
}

int CSoundManager::Segment() {
  if (!m_Opened) return 0;
  // Ended channels are freed first, so waiting loops can take them before stream and ambient
  // sounds ask for one.
  for (SSoundChannel& ch : m_Channels)
    if (ch.playing && ChannelFinished(ch)) EndChannel(ch);
  RestorePending();
  for (SSoundStreamSlot& slot : m_StreamSlots) {
    if (!slot.active) continue;
    // A current sound that is waiting for a channel still counts, so the stream does not run ahead
    // of it.
    if (FindChannel(slot.current) || FindPending(slot.current)) continue;
    if (!PlayNextInSlot(slot)) {
      slot.active = 0;
      slot.handle = -1;
    }
  }
  AmbientPass();
  CString musicFault;
  {
    std::lock_guard<plat::Mutex> n(m_Music.nameLock);
    // Swapped out under the lock and logged after it, so the stream thread is not held up by the
    // log.
    musicFault.swap(m_Music.fault);
  }
  if (!musicFault.empty()) LogChannel(kLogConsole) << "Music track " << musicFault << std::endl;
  return 0;
}

void CSoundManager::AmbientPass() {
  const uint32_t now = plat::GetTickMs();
  // The unsigned difference stays right when the tick counter wraps.
  if (now - m_LastAmbientPass < kAmbientPassMs) return;
  m_LastAmbientPass = now;
  for (SAmbientSoundSlot& slot : m_Ambient) {
    if (!slot.active) continue;
    const float dx = slot.position[0] - m_ListenerPos[0];
    const float dy = slot.position[1] - m_ListenerPos[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    int32_t minI = slot.minInterval, maxI = slot.maxInterval;
    if (d >= slot.nearDist) {
      // Leaves out the far edge, where the divisor below would reach zero or turn negative.
      if (d > slot.farDist - 0.001f) continue;
      // Distance makes sounds rarer, not quieter. With near 10, far 50 and distance 30, f is 40 /
      // 20 = 2, so an interval of 1000 to 3000 ms becomes 2000 to 6000.
      const float f = (slot.farDist - slot.nearDist) / (slot.farDist - d);
      if (f > 255) continue;
      minI = plat::RoundToInt(minI * f);
      maxI = plat::RoundToInt(maxI * f);
    }
    const int64_t e = int64_t(now - slot.lastPlayed);
    if (e < minI) continue;
    if (e < maxI) {
      // Between the two limits a sound plays with a chance of one in k per pass, here 4000 / 100 =
      // 40; from maxI on it plays without a draw.
      const int32_t k = (maxI - minI) / 100;
      if (k > 1) {
        const uint32_t r = Random();
        if (r % uint32_t(k) != 0) continue;
      }
    }
    slot.lastPlayed = now;
    size_t index = 0;
    if (slot.names.size() > 1) index = Random() % slot.names.size();
    // Volume 50 to 100 and pan 0 to 100 are random and the sound is flat: the slot's position
    // decides only how often it plays.
    const int volume = 50 + int(Random() % 51);
    const int pan = int(Random() % 101);
    PlaySound(slot.names[index].c_str(), 1, volume, pan, 0, 0, 0, 0);
  }
}

// --- ambient slots -----------------------------------------------------------

int CSoundManager::AddAmbientSlot(const CStringArray& names, const float position[3], float nearDist, float farDist,
                                  int minInterval, int maxInterval) {
  if (!m_Opened || names.empty()) return -1;
  for (int i = 0; i < kAmbientSlots; ++i) {
    SAmbientSoundSlot& s = m_Ambient[i];
    if (s.active) continue;
    s.active = 1;
    s.names = names;
    std::copy(position, position + 3, s.position);
    s.nearDist = nearDist;
    s.farDist = farDist;
    s.minInterval = minInterval;
    s.maxInterval = maxInterval;
    // Counting from now keeps the slot silent for at least its minimum interval.
    s.lastPlayed = plat::GetTickMs();
    return i;
  }
  return -1;
}

int CSoundManager::SetAmbientSlot(int index, const float position[3], float nearDist, float farDist, int minInterval,
                                  int maxInterval) {
  if (!m_Opened || index < 0 || index >= kAmbientSlots || !m_Ambient[index].active) return -1;
  SAmbientSoundSlot& s = m_Ambient[index];
  // Names and the last play time are kept, so the new intervals count from the previous sound.
  std::copy(position, position + 3, s.position);
  s.nearDist = nearDist;
  s.farDist = farDist;
  s.minInterval = minInterval;
  s.maxInterval = maxInterval;
  return -1;
}

int CSoundManager::RemoveAmbientSlot(int index) {
  if (!m_Opened || index < 0 || index >= kAmbientSlots) return -1;
  m_Ambient[index] = SAmbientSoundSlot();
  return -1;
}

// --- stream slots ----------------------------------------------------------

int CSoundManager::PlayNextInSlot(SSoundStreamSlot& slot) {
  const int32_t count = int32_t(slot.names.size());
  if (count == 0) return 0;
  int32_t index;
  int loop = 0;
  if (slot.selector) {
    // With a selector, `next` holds the index chosen last, -1 at first, and `repeat` counts the
    // calls. A negative answer or an index past the list ends the stream; a flag bit in the answer
    // asks for looping.
    const int32_t chosen = slot.selector(slot.next, slot.repeat);
    ++slot.repeat;
    if (chosen < 0) return 0;
    loop = (chosen & kStreamSelectLoop) ? 1 : 0;
    index = chosen & ~kStreamSelectLoop;
    if (index >= count) return 0;
    slot.next = index;
  } else {
    // Without a selector `repeat` is the number of sounds left. A negative value is not counted
    // down, so the stream runs on; 2 with three names plays the first two and ends.
    if (slot.repeat == 0) return 0;
    if (slot.shuffle)
      index = int32_t(Random() % uint32_t(count));
    else
      index = slot.next % count;
  }
  const int32_t h = PlaySound3D(slot.names[size_t(index)].c_str(), slot.priority, slot.position, slot.nearDist,
                                slot.farDist, loop, 0);
  // No free channel, a missing file or a non-looping sound out of earshot ends the stream.
  if (h == -1) return 0;
  slot.current = h;
  if (!slot.selector) {
    slot.next = (index + 1) % count;
    if (slot.repeat > 0) --slot.repeat;
  }
  return 1;
}

int32_t CSoundManager::PlayStream(const CStringArray& names, int priority, const float position[3], float nearDist,
                                  float farDist, int shuffle, int repeat, StreamSelector selector) {
  if (!m_Opened || names.empty()) return -1;
  for (int i = 0; i < kStreamSlots; ++i) {
    SSoundStreamSlot& s = m_StreamSlots[i];
    if (s.active) continue;
    ++s.generation;
    s.active = 1;
    s.names = names;
    s.current = -1;
    std::copy(position, position + 3, s.position);
    s.nearDist = nearDist;
    s.farDist = farDist;
    s.priority = priority;
    s.shuffle = shuffle;
    s.selector = selector;
    s.repeat = selector ? 0 : repeat;
    s.next = selector ? -1 : 0;
    // The low byte holds the slot and the rest its generation: slot 3 in generation 2 gives 515.
    // The mask keeps the handle positive, and reuse changes it, so an old handle no longer fits.
    s.handle = i + (s.generation & 0x7fffff) * 256;
    if (!PlayNextInSlot(s)) {
      s.active = 0;
      s.handle = -1;
      return -1;
    }
    return s.handle;
  }
  return -1;
}

SSoundStreamSlot* CSoundManager::StreamSlotOf(int32_t slotHandle) {
  const int index = slotHandle & 0xFF;
  if (slotHandle < 0 || index >= kStreamSlots) return nullptr;
  SSoundStreamSlot& s = m_StreamSlots[index];
  // A stopped slot holds -1, which cannot equal the non-negative handle tested here.
  return s.handle == slotHandle ? &s : nullptr;
}

int CSoundManager::SetStreamSlotPosition(int32_t slotHandle, const float position[3]) {
  SSoundStreamSlot* s = m_Opened ? StreamSlotOf(slotHandle) : nullptr;
  if (!s) return 0;
  std::copy(position, position + 3, s->position);
  // Moves the sound now playing or waiting; later ones take the position stored in the slot.
  SetSoundPosition(s->current, s->position, s->nearDist, s->farDist);
  return 1;
}

int CSoundManager::SetStreamSlot(int32_t slotHandle, const float position[3], float nearDist, float farDist,
                                 int repeat) {
  SSoundStreamSlot* s = m_Opened ? StreamSlotOf(slotHandle) : nullptr;
  if (!s) return 0;
  std::copy(position, position + 3, s->position);
  s->nearDist = nearDist;
  s->farDist = farDist;
  // Takes effect when the current sound ends; without a selector, 0 makes that sound the last.
  s->repeat = repeat;
  SetSoundPosition(s->current, s->position, nearDist, farDist);
  return 1;
}

int32_t CSoundManager::StopStream(int32_t slotHandle) {
  SSoundStreamSlot* s = m_Opened ? StreamSlotOf(slotHandle) : nullptr;
  if (!s) return -1;
  // Cleared along with the sound, or Segment would find the sound gone and start the next one.
  s->active = 0;
  s->handle = -1;
  StopSound(s->current);
  s->current = -1;
  return -1;
}
