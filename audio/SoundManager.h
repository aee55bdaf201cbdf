#pragma once
// The game's sound output: effects and speech on 15 mixer channels, flat or
// placed in the world, a least-recently-used sample cache, looping sounds
// kept alive when they lose their channel, ambient and stream slots, and the
// music stream with its own worker thread.
//
// Everything except the stream round runs on the main thread. The stream
// thread fills the music buffers under the stream lock; the name lock guards
// only the current track name, so the main thread reads it without waiting
// for a round. The mixer's thread writes nothing here but the per-voice end
// flags it keeps itself.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/GameBase.h"
#include "foundation/Isaac.h"
#include "foundation/MMIOResource.h"
#include "foundation/MappedResource.h"
#include "foundation/RegFile.h"
#include "foundation/Types.h"
#include "platform/Threads.h"
#include "audio/SoundMixer.h"

constexpr int kSoundChannels = 15;
constexpr int kAmbientSlots = 16;
constexpr int kStreamSlots = 8;
constexpr int32_t kSoundCacheBudget = 0x800000;  // bytes
constexpr uint32_t kSoundCacheKeepMs = 60000;
constexpr uint32_t kAmbientPassMs = 100;
constexpr uint32_t kStreamRoundMs = 100;
// Longest the main thread waits for the stream thread.
constexpr uint32_t kStreamWaitMs = 500;
constexpr int32_t kStreamAtEnd = 0x7fffffff;
constexpr float kFaderStep = 0.010416667f;  // 1/96: 9.6 s at the round's pace
// Bit of a selector's answer that makes the chosen sound loop.
constexpr int32_t kStreamSelectLoop = 0x40000000;

struct SSoundLRU {
  std::vector<uint8_t> memory;  // a WAV image (copied or decoded)
  CString name;
  uint32_t lastUse = 0;
  int32_t size = 0;
  int32_t useCount = 0;
  int32_t decoded = 0;
};
using SoundCacheList = std::list<SSoundLRU>;

struct SSoundChannel {
  CString name;
  int sample = -1;
  int32_t volume = 0;      // applied, 0..127
  int32_t baseVolume = 0;  // caller's, 0..100
  int32_t pan = 0;         // -100..100
  int32_t priority = 0;
  int32_t playing = 0;
  int32_t looping = 0;
  int32_t group = 0;  // 0 effects, 1 speech
  float duration = 0;
  int32_t flat = 0;
  int32_t heightFade = 0;
  float position[3] = {0, 0, 0};
  float nearDist = 0, farDist = 0;
  int32_t handle = -1;
  SoundCacheList::iterator cache;  // valid while playing
};

struct SPendingSound {
  CString name;
  int32_t volume = 0, baseVolume = 0, pan = 0, priority = 0, group = 0;
  float duration = 0;
  int32_t flat = 0, heightFade = 0;
  float position[3] = {0, 0, 0};
  float nearDist = 0, farDist = 0;
  int32_t handle = -1;
  int32_t resumePosition = 0;  // bytes; 0 = from the start
};

struct SAmbientSoundSlot {
  int32_t active = 0;
  CStringArray names;
  float position[3] = {0, 0, 0};
  float nearDist = 0, farDist = 0;
  int32_t minInterval = 0, maxInterval = 0;
  uint32_t lastPlayed = 0;
};

// Picks the next sound of a stream slot from the previous index (-1 before
// the first) and the number chosen so far; negative ends the slot, and
// kStreamSelectLoop in the answer makes the sound loop.
using StreamSelector = int32_t (*)(int32_t previous, int32_t chosen);

struct SSoundStreamSlot {
  int32_t active = 0;
  CStringArray names;
  int32_t current = -1;  // sound handle
  float position[3] = {0, 0, 0};
  float nearDist = 0, farDist = 0;
  int32_t repeat = 0;
  int32_t next = 0;
  int32_t priority = 0;
  int32_t shuffle = 0;
  StreamSelector selector = nullptr;
  int32_t generation = 0;
  int32_t handle = -1;
};

struct SVolumeFader {
  int32_t volume = 100;
  int32_t output = 127;
  float factor = 1;
  float step = kFaderStep;
  int32_t mode = 0;  // 0 steady, 1 fading in, 2 fading out
  int32_t fadedOut = 0;
  uint32_t restoreTime = 0;

  void Reset();
  void Recompute();
  void FadeIn(float s = kFaderStep);
  void FadeOut(float s = kFaderStep);
  // One tick at `now`; true when the output may have changed.
  void Tick(uint32_t now);
};

// A music request held behind a track started to play once.
struct SMusicRequest {
  enum Kind { kPlay, kStop, kOnce } kind = kPlay;
  CString name;
  int32_t type = 0;
};

struct SMusicStream {
  std::atomic<int32_t> state{0};  // 0 idle, 1 playing, 2 change pending
  int output = -1;                // the stream voice
  std::unique_ptr<IMusicDecoderStream> stream;
  int32_t bufferSize = 0;
  int32_t framesPerBuffer = 0;
  std::vector<uint8_t> buffers[3];
  int32_t half[2] = {0, 1};
  int32_t prepared = 2;
  int32_t position = 0;
  int32_t switchPosition = -1;
  int32_t loopPosition = kStreamAtEnd;
  int32_t bytesPerFrame = 4;
  // The format the mixer was last given: it plays each buffer in one format.
  int rate = 44100, channels = 2, bits = 16;
  // A change inside a buffer found the new track in another format: the old
  // track's part closed with silence, and the change opens the next buffer.
  bool changeAtStart = false;
  uint8_t silence = 0;
  SVolumeFader fader;
  CString currentName;  // under the name lock
  CString pendingName;
  CAArray<int> switchMarkers;
  CAArray<int> loopMarkers;
  plat::Mutex nameLock;
  int32_t pendingType = 0;
  int32_t fileSize = 0;
  int32_t readPosition = 0;
  // A track started to play once (transition 4, then transition 1 as soon as
  // it plays) whose change no round has made yet, and the requests made
  // since, run in order after it (under the stream lock).
  bool oncePending = false;
  std::atomic<uint32_t> onceDeadline{0};  // tick past which the change is given up; 0 none
  std::vector<SMusicRequest> held;
  // The name the main thread sees meanwhile: the last track started to play
  // once (under the name lock, like the current name).
  bool onceShown = false;
  CString onceName;
  // Why the last track opened could not be played, for the main thread to
  // name (under the name lock); empty when there is nothing to tell.
  CString fault;
};

class CSoundManager : public CGameBase {
 public:
  // Null backends: the platform mixer on the sound device and its MP3 decoder.
  explicit CSoundManager(std::unique_ptr<ISoundMixer> mixer = nullptr,
                         std::unique_ptr<IMusicDecoder> decoder = nullptr);
  ~CSoundManager() override;

  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CSoundManager"; }
  int GetClassId() const override { return 14; }

  // The window and device index have no use here (one output device); the
  // rate is clamped to 44100 and the output is always 16-bit stereo.
  int Open(void* window, int reverb, int device, int rate, int bits);
  int IsOpened() const { return m_Opened; }
  // "Reverse Stereo" of the settings.
  void SetReverseStereo(int on) { m_ReverseStereo = on; }
  int GetReverseStereo() const { return m_ReverseStereo; }
  // Tests drive the stream rounds themselves; must be set before Open.
  void SetStreamThreadEnabled(int on) { m_StreamThreadEnabled = on; }
  bool StreamThreadRunning() const { return m_StreamThreadStarted; }

  int SetStreamFolder(const char* folder, const char* markersPath);
  void ReleaseArchives();
  int AddArchive(const char* path);
  void ListFiles(CStringArray& names, const char* pattern) const;
  // The entry's bytes from the first archive that holds it (give them back to
  // `archive`), or null.
  void* FindInArchives(const char* name, int* size, CMappedResource** archive);

  void SetSfxVolume(int v);
  void SetSpeechVolume(int v);
  int GetSfxVolume() const { return m_SfxVolume; }
  int GetSpeechVolume() const { return m_SpeechVolume; }
  void SetReverb(float level, float reflection, float decay);
  void SetListener(const float position[3], const float direction[3]);
  // The listener's position and its forward vector as last set.
  void GetListener(float position[3], float direction[3]) const;
  // Whether a sound of that name is in one of the archives.
  bool HasSound(const char* name);

  int32_t PlaySound(const char* name, int priority, int volume, int pan, int loop, int heightFade, int group,
                    int decode);
  int32_t PlaySound3D(const char* name, int priority, const float position[3], float nearDist, float farDist, int loop,
                      int group);
  int SetSoundVolume(int32_t handle, int volume, int pan);
  int SetSoundPosition(int32_t handle, const float position[3], float nearDist, float farDist);
  int32_t StopSound(int32_t handle);
  SSoundChannel* FindChannel(int32_t handle);
  SPendingSound* FindPending(int32_t handle);
  // Whether the sound still plays on a channel or waits for one.
  bool IsPlaying(int32_t handle) { return FindChannel(handle) || FindPending(handle); }
  void StopAll(int stopMusic);
  void PauseAll();
  void ResumeAll();

  int AddAmbientSlot(const CStringArray& names, const float position[3], float nearDist, float farDist, int minInterval,
                     int maxInterval);
  int SetAmbientSlot(int index, const float position[3], float nearDist, float farDist, int minInterval,
                     int maxInterval);
  int RemoveAmbientSlot(int index);

  int32_t PlayStream(const CStringArray& names, int priority, const float position[3], float nearDist, float farDist,
                     int shuffle, int repeat, StreamSelector selector);
  int SetStreamSlotPosition(int32_t slotHandle, const float position[3]);
  int SetStreamSlot(int32_t slotHandle, const float position[3], float nearDist, float farDist, int repeat);
  int32_t StopStream(int32_t slotHandle);

  // The per-frame update, called by the client world; answers 0 like the
  // default step.
  int Segment() override;

  // Volume 0..127 of a sound of volume 0..100.
  int ComputeVolume(int heightFade, int group, int volume, float listenerHeight) const;
  // The mixer's pan 0..127 of a pan -100..100.
  int MixerPan(int pan) const;

  // --- music stream ------------------------------------------------------
  int PlayMusicStream(const char* name, int type);
  int StopMusicStream(int type);
  CString GetMusicStreamName();
  int SetStreamVolume(int v);
  void MusicFadeOut();
  void MusicFadeIn();
  int32_t GetMusicStreamState() const { return m_Music.state.load(); }
  // Plays `name` once: starts it at once (transition 4) and asks for the
  // music to end with it (transition 1) in the stream round that makes the
  // change, so the main thread never waits for a round. Until then the
  // stream name is `name`, and requests made meanwhile (but an immediate
  // stop, which drops it all) run after it in order; a change that no round
  // makes within kStreamWaitMs is given up at the next request, as a caller
  // that waits that long for it and then asks for the end would find it.
  // 1, or 0 when there is no music (1 while closed).
  int PlayMusicStreamOnce(const char* name);
  // Waits, at most kStreamWaitMs, until the stream rounds have made the
  // changes asked for so far (the pending state left, nothing held behind a
  // track played once); true when they have. For tests and tools: the game
  // never waits for the stream thread.
  bool WaitStreamChange();
  // One round of the stream thread: fader tick and buffer filling.
  void StreamRound();

  // For tests and the benchmark.
  ISoundMixer& Mixer() { return *m_Mixer; }
  const SSoundChannel& Channel(int i) const { return m_Channels[i]; }
  const SoundCacheList& Cache() const { return m_Cache; }
  int32_t CacheBytes() const { return m_CacheBytes; }
  size_t PendingCount() const { return m_Pending.size(); }
  const SAmbientSoundSlot& AmbientSlot(int i) const { return m_Ambient[i]; }
  const SSoundStreamSlot& StreamSlot(int i) const { return m_StreamSlots[i]; }
  const SMusicStream& Music() const { return m_Music; }
  uint32_t CacheHits() const { return m_CacheHits; }
  // The state the sound picks draw from: the client world hands its own, so
  // that what is heard never moves the rules' sequence. Null: a state of the
  // manager's own.
  void SetRandomState(SIsaacState* state) { m_Random = state ? state : &m_OwnRandom; }
  SIsaacState& RandomState() { return *m_Random; }

 private:
  uint32_t Random() { return IsaacNext(*m_Random); }
  void Reset();
  int AllocateChannel(int priority);
  void EndChannel(SSoundChannel& ch);
  bool ChannelFinished(const SSoundChannel& ch);
  void Update3D(SSoundChannel& ch);
  void ApplyVolume(SSoundChannel& ch);
  void Recompute(SSoundChannel& ch);
  int LoadSample(SSoundChannel& ch, const char* name, int decode);
  void FreeCacheNode(SoundCacheList::iterator it);
  void StartChannel(SSoundChannel& ch, int32_t resumePosition);
  int32_t BeginSound(const SSoundChannel& setup, bool silent, int decode);
  int32_t AddPending(const SSoundChannel& ch, int32_t handle, int32_t resume);
  void RestorePending();
  int PlayNextInSlot(SSoundStreamSlot& slot);
  void AmbientPass();
  SSoundStreamSlot* StreamSlotOf(int32_t slotHandle);

  int OpenMusicStream();
  void CloseMusicStream();
  void StopStreamThread();
  void StreamThread();
  int32_t ReadStreamData(void* dest, int32_t bytes, int32_t offset);
  void FillStreamBuffer();
  int32_t Decode(uint8_t* dest, int32_t frames);
  void StartPendingTrack(uint8_t* dest, int32_t frames, bool atBufferStart);
  void LoadMarkers(const char* name);
  void ApplyFader();
  // Under the stream lock.
  void RequestChange(const CString& name, int type);
  void RequestStop(int type);
  bool RequestOnce(const CString& name);
  void RunHeld();
  void RunHeldIfExpired();
  void DropHeld();

  std::unique_ptr<ISoundMixer> m_Mixer;
  std::unique_ptr<IMusicDecoder> m_Decoder;
  int m_OutputOpen = 0;

  CMMIOResource m_MusicFile;
  CString m_StreamFolder;
  CRegFile m_Markers;
  std::vector<std::unique_ptr<CMappedResource>> m_Archives;

  SMusicStream m_Music;
  plat::RecursiveMutex m_StreamLock;
  plat::Thread m_StreamThread;
  plat::Event m_StreamExit{false};
  plat::Event m_StreamWake{false};
  // Set after a round that made a change (for WaitStreamChange).
  plat::Event m_StreamChanged{false};
  uint32_t m_ChangesMade = 0;  // rounds that made a change (under the stream lock)
  std::atomic<int32_t> m_StreamStop{0};
  bool m_StreamThreadStarted = false;
  int m_StreamThreadEnabled = 1;

  SSoundChannel m_Channels[kSoundChannels];
  float m_ListenerPos[3] = {0, 0, 0};
  float m_ListenerDir[3] = {1, 0, 0};
  SAmbientSoundSlot m_Ambient[kAmbientSlots];
  uint32_t m_LastAmbientPass = 0;
  SSoundStreamSlot m_StreamSlots[kStreamSlots];
  int32_t m_NextHandle = 0;

  int32_t m_CacheBytes = 0;
  SoundCacheList m_Cache;  // head = most recently used
  std::unordered_map<std::string, SoundCacheList::iterator> m_CacheIndex;
  uint32_t m_CacheHits = 0;

  std::map<int32_t, std::unique_ptr<SPendingSound>> m_Pending;

  int32_t m_Opened = 0;
  int32_t m_ReverbEnabled = 0;
  int32_t m_ReverseStereo = 0;
  float m_Reverb[3] = {0, 0, 0};
  int32_t m_SfxVolume = 100;
  int32_t m_SpeechVolume = 100;
  SIsaacState m_OwnRandom{};
  SIsaacState* m_Random = &m_OwnRandom;
};

// Fade the music of `sound` (the client world's sound manager) out or in.
void MusicFadeOut(CSoundManager* sound);
void MusicFadeIn(CSoundManager* sound);
