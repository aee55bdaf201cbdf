// The music stream player of the sound manager: one track at a time, decoded
// piece by piece on the stream thread into three buffers, two of them held
// by the mixer's stream voice and one prepared ahead.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "audio/SoundManager.h"
#include "platform/Files.h"
#include "platform/Time.h"

// --- fader ------------------------------------------------------------------

void SVolumeFader::Reset() { *this = SVolumeFader(); }

void SVolumeFader::Recompute() {
  const float v = float(volume) * factor * 127 * 0.01f;
  output = std::clamp(int32_t(v + 0.5f), 0, 127);
}

void SVolumeFader::FadeIn(float s) {
  step = s;
  mode = 1;
  fadedOut = 0;
  restoreTime = 0;
}

void SVolumeFader::FadeOut(float s) {
  step = s;
  mode = 2;
  fadedOut = 0;
  restoreTime = 0;
}

void SVolumeFader::Tick(uint32_t now) {
  if (restoreTime && int32_t(now - restoreTime) >= 0) {
    factor = 1;
    mode = 0;
    fadedOut = 0;
    restoreTime = 0;
  } else if (mode == 1) {
    factor += step;
    if (factor >= 1) {
      factor = 1;
      mode = 0;
    }
  } else if (mode == 2) {
    factor -= step;
    if (factor <= 0) {
      factor = 0;
      fadedOut = 1;
      mode = 0;
    }
  }
  Recompute();
}

namespace {
// A tick of 0 means "no restore time".
uint32_t TickAfter(uint32_t ms) {
  const uint32_t t = plat::GetTickMs() + ms;
  return t ? t : 1;
}
}  // namespace

// --- set-up and the thread ---------------------------------------------------

int CSoundManager::OpenMusicStream() {
  SMusicStream& m = m_Music;
  if (!m_Decoder) return 0;
  m.output = m_Mixer->AllocateSample();
  if (m.output < 0) {
    CloseMusicStream();
    return 0;
  }
  m.bufferSize = 2 * m_Mixer->MinimumStreamBufferSize(44100, 2, 16);
  m.bytesPerFrame = 4;
  m.framesPerBuffer = m.bufferSize / m.bytesPerFrame;
  for (std::vector<uint8_t>& b : m.buffers) b.assign(size_t(m.bufferSize), 0);
  if (!m_Mixer->InitStream(m.output, 44100, 2, 16)) {
    CloseMusicStream();
    return 0;
  }
  m_Mixer->SetSampleVolume(m.output, 0);
  m_Mixer->SetSamplePan(m.output, 64);
  m_Mixer->StartSample(m.output);
  m.half[0] = 0;
  m.half[1] = 1;
  m.prepared = 2;
  m.position = 0;
  m.state = 0;
  m.silence = 0;
  m.rate = 44100;
  m.channels = 2;
  m.bits = 16;
  m.changeAtStart = false;
  m.fader.factor = 1;
  m.fader.mode = 0;
  m.fader.fadedOut = 0;
  m.fader.restoreTime = 0;
  m.fader.Recompute();
  return 1;
}

void CSoundManager::CloseMusicStream() {
  SMusicStream& m = m_Music;
  m.stream.reset();
  if (m.output >= 0) {
    m_Mixer->EndSample(m.output);
    m_Mixer->ReleaseSample(m.output);
  }
  m.output = -1;
  for (std::vector<uint8_t>& b : m.buffers) b.clear();
  m.bufferSize = m.framesPerBuffer = 0;
  m_MusicFile.Close();
}

void CSoundManager::StreamThread() {
  uint32_t start = plat::GetTickMs();
  while (!m_StreamStop) {
    const uint32_t now = plat::GetTickMs();
    const uint32_t e = now - start;
    start = now;
    if (e < kStreamRoundMs) m_StreamWake.Wait(kStreamRoundMs - e);
    if (m_StreamStop) break;
    StreamRound();
  }
  m_StreamExit.Set();
}

void CSoundManager::StopStreamThread() {
  if (!m_StreamThreadStarted) return;
  m_StreamStop = 1;
  m_StreamWake.Set();
  // The round is short and the sleep is woken, so the exit comes well inside
  // the bound; the join only reaps the thread.
  m_StreamExit.Wait(kStreamWaitMs);
  m_StreamThread.Join();
  m_StreamThreadStarted = false;
}

bool CSoundManager::WaitStreamChange() {
  // Real time, not the game tick: tests freeze that.
  const auto start = std::chrono::steady_clock::now();
  uint32_t seen;
  {
    std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
    seen = m_ChangesMade;
  }
  for (;;) {
    {
      std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
      if (!m_Music.oncePending && (m_Music.state != 2 || m_ChangesMade != seen)) return true;
    }
    if (!m_StreamThreadStarted) return false;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (spent.count() >= kStreamWaitMs) return false;
    m_StreamChanged.Wait(uint32_t(kStreamWaitMs - spent.count()));
  }
}

void CSoundManager::ApplyFader() {
  if (m_Music.output >= 0) m_Mixer->SetSampleVolume(m_Music.output, m_Music.fader.output);
}

void CSoundManager::StreamRound() {
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  SMusicStream& m = m_Music;
  if (m.output < 0) return;
  const bool wasPending = m.state == 2;
  m.fader.Tick(plat::GetTickMs());
  ApplyFader();
  for (;;) {
    const int half = m_Mixer->StreamBufferReady(m.output);
    if (half < 0 || half > 1) break;
    std::swap(m.half[half], m.prepared);
    m.position += m.framesPerBuffer;
    m_Mixer->StreamLoadBuffer(m.output, half, m.buffers[m.half[half]].data(), m.bufferSize);
    FillStreamBuffer();
  }
  if (!wasPending || m.state == 2) return;
  // What the main thread held behind a track played once runs now, after the
  // whole round, as it would once it saw the change.
  if (m.oncePending) RunHeld();
  ++m_ChangesMade;
  m_StreamChanged.Set();
}

// --- requests ------------------------------------------------------------------

int CSoundManager::PlayMusicStream(const char* name, int type) {
  if (!m_Opened) return 1;
  if (m_Music.output < 0) return 0;
  const CString wanted = name ? name : "";
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  RunHeldIfExpired();
  if (m_Music.oncePending) {
    m_Music.held.push_back({SMusicRequest::kPlay, wanted, type});
    return 1;
  }
  RequestChange(wanted, type);
  return 1;
}

void CSoundManager::RequestChange(const CString& wanted, int type) {
  SMusicStream& m = m_Music;
  if (m.state == 0) {
    type = 4;
  } else {
    CString current;
    {
      std::lock_guard<plat::Mutex> n(m.nameLock);
      current = m.currentName;
    }
    if (!wanted.empty() && wanted == current) {
      m.state = 1;
      m.switchPosition = -1;
      if (m.pendingType == 2) m.fader.FadeIn();
      m.pendingType = 0;
      return;
    }
    if (m.state == 2 && m.pendingName == wanted && m.pendingType >= type) return;
  }
  int32_t at;
  switch (type) {
    case 1: at = kStreamAtEnd; break;
    case 2:
      at = kStreamAtEnd;
      m.fader.FadeOut();
      break;
    case 3: {
      const int count = m.switchMarkers.GetSize();
      if (count == 0) {
        type = 1;
        at = kStreamAtEnd;
        break;
      }
      const int64_t from = int64_t(m.position) + m.framesPerBuffer;
      int32_t found = -1;
      for (int i = 0; i < count; ++i) {
        if (m.switchMarkers[i] >= from) {
          found = m.switchMarkers[i];
          break;
        }
      }
      if (found == -1) found = m.switchMarkers[0];
      if (found == -1) return;  // a first marker of -1: no change at all
      at = found;
      break;
    }
    case 4: at = m.position + m.framesPerBuffer; break;
    default: return;
  }
  m.state = 2;
  m.pendingType = type;
  m.pendingName = wanted;
  m.switchPosition = at;
}

int CSoundManager::StopMusicStream(int type) {
  if (!m_Opened) return 0;
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  SMusicStream& m = m_Music;
  if (type == 4) {
    // Silence at once: a track still waiting to play once never starts.
    DropHeld();
  } else {
    RunHeldIfExpired();
    if (m.oncePending) {
      m.held.push_back({SMusicRequest::kStop, CString(), type});
      return m_Opened;
    }
  }
  if (m.state == 0) return m_Opened;
  if (type == 4) {
    m.stream.reset();
    m.state = 0;
    {
      std::lock_guard<plat::Mutex> n(m.nameLock);
      m.currentName.clear();
    }
    m.fader.FadeOut();
    m.fader.restoreTime = TickAfter(2000);
    return 0;
  }
  RequestChange("", type);
  return m_Opened;
}

void CSoundManager::RequestStop(int type) {
  if (m_Music.state != 0) RequestChange("", type);
}

int CSoundManager::PlayMusicStreamOnce(const char* name) {
  if (!m_Opened) return 1;
  if (m_Music.output < 0) return 0;
  const CString wanted = name ? name : "";
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  SMusicStream& m = m_Music;
  RunHeldIfExpired();
  {
    std::lock_guard<plat::Mutex> n(m.nameLock);
    m.onceName = wanted;
    m.onceShown = true;
  }
  if (m.oncePending) {
    m.held.push_back({SMusicRequest::kOnce, wanted, 4});
    return 1;
  }
  if (!RequestOnce(wanted)) {
    std::lock_guard<plat::Mutex> n(m.nameLock);
    m.onceShown = false;
    m.onceName.clear();
  }
  return 1;
}

// The change to `name` at once; when it is left pending, the stop at its end
// waits for the round that makes it. True when it waits.
bool CSoundManager::RequestOnce(const CString& name) {
  SMusicStream& m = m_Music;
  RequestChange(name, 4);
  if (m.state != 2) {
    RequestStop(1);
    return false;
  }
  m.oncePending = true;
  m.onceDeadline = TickAfter(kStreamWaitMs);
  return true;
}

void CSoundManager::RunHeld() {
  SMusicStream& m = m_Music;
  m.oncePending = false;
  m.onceDeadline = 0;
  RequestStop(1);
  size_t i = 0;
  bool waiting = false;
  while (i < m.held.size() && !waiting) {
    const SMusicRequest r = m.held[i++];
    switch (r.kind) {
      case SMusicRequest::kPlay: RequestChange(r.name, r.type); break;
      case SMusicRequest::kStop: RequestStop(r.type); break;
      case SMusicRequest::kOnce: waiting = RequestOnce(r.name); break;
    }
  }
  m.held.erase(m.held.begin(), m.held.begin() + std::ptrdiff_t(i));
  if (!waiting) {
    std::lock_guard<plat::Mutex> n(m.nameLock);
    m.onceShown = false;
    m.onceName.clear();
  }
}

void CSoundManager::RunHeldIfExpired() {
  SMusicStream& m = m_Music;
  // Given up like a caller that waited kStreamWaitMs for the change and then
  // asked for the end anyway.
  while (m.oncePending && int32_t(plat::GetTickMs() - m.onceDeadline.load()) >= 0) RunHeld();
}

void CSoundManager::DropHeld() {
  SMusicStream& m = m_Music;
  m.oncePending = false;
  m.onceDeadline = 0;
  m.held.clear();
  std::lock_guard<plat::Mutex> n(m.nameLock);
  m.onceShown = false;
  m.onceName.clear();
}

CString CSoundManager::GetMusicStreamName() {
  const uint32_t deadline = m_Music.onceDeadline.load();
  if (deadline && int32_t(plat::GetTickMs() - deadline) >= 0) {
    std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
    RunHeldIfExpired();
  }
  {
    std::lock_guard<plat::Mutex> n(m_Music.nameLock);
    if (m_Music.onceShown) return m_Music.onceName;
  }
  const int32_t state = m_Music.state.load();
  if (state != 1 && state != 2) return CString();
  std::lock_guard<plat::Mutex> n(m_Music.nameLock);
  return m_Music.currentName;
}

int CSoundManager::SetStreamVolume(int v) {
  v = std::clamp(v, 0, 100);
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  m_Music.fader.volume = v;
  m_Music.fader.Recompute();
  ApplyFader();
  return v;
}

void CSoundManager::MusicFadeOut() {
  if (!m_Opened) return;
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  m_Music.fader.FadeOut();
}

void CSoundManager::MusicFadeIn() {
  if (!m_Opened) return;
  std::lock_guard<plat::RecursiveMutex> lock(m_StreamLock);
  m_Music.fader.FadeIn();
}

void MusicFadeOut(CSoundManager* sound) {
  if (sound) sound->MusicFadeOut();
}

void MusicFadeIn(CSoundManager* sound) {
  if (sound) sound->MusicFadeIn();
}

// --- filling ---------------------------------------------------------------------

int32_t CSoundManager::ReadStreamData(void* dest, int32_t bytes, int32_t offset) {
  SMusicStream& m = m_Music;
  if (offset >= 0) {
    if (m_MusicFile.Seek(offset, 0) < 0) return 0;
    m.readPosition = offset;
  }
  const int32_t n = std::min(bytes, m.fileSize - m.readPosition);
  if (n <= 0) return 0;
  const int got = m_MusicFile.Read(dest, n);
  if (got <= 0) return 0;
  m.readPosition += got;
  return got;
}

int32_t CSoundManager::Decode(uint8_t* dest, int32_t frames) {
  SMusicStream& m = m_Music;
  if (!m.stream || frames <= 0) return 0;
  const int32_t want = frames * m.bytesPerFrame;
  int32_t done = 0;
  while (done < want) {
    const int32_t got = m.stream->Process(dest + done, want - done);
    if (got <= 0) break;
    done += std::min(got, want - done);
  }
  return done / m.bytesPerFrame;
}

void CSoundManager::LoadMarkers(const char* name) {
  SMusicStream& m = m_Music;
  m.switchMarkers.RemoveAll();
  m.loopMarkers.RemoveAll();
  if (m_Markers.IsOpen()) {
    m_Markers.GetIntArray(name, "Markers1", m.switchMarkers);
    m_Markers.GetIntArray(name, "Markers2", m.loopMarkers);
  }
  m.loopPosition = m.loopMarkers.GetSize() > 0 ? m.loopMarkers[0] : kStreamAtEnd;
}

// Opens the pending track and decodes its first `frames` frames into `dest`;
// silence and the idle state when it does not open. Inside a buffer, a track
// in another format waits for the next buffer: `dest` gets silence.
void CSoundManager::StartPendingTrack(uint8_t* dest, int32_t frames, bool atBufferStart) {
  SMusicStream& m = m_Music;
  const int32_t bytes = frames * m.bytesPerFrame;
  // The state leaves 2 only once the change is complete: the main thread
  // waits for that.
  m.readPosition = 0;
  std::unique_ptr<IMusicDecoderStream> stream;
  const CString path = m_StreamFolder + m.pendingName;
  // A track that is there but cannot be played is silence too; the main
  // thread names it (this thread does not write the log).
  auto fault = [&](const char* what) {
    std::lock_guard<plat::Mutex> n(m.nameLock);
    m.fault = "\"" + path + "\" " + what + ": silence instead";
  };
  if (!m.pendingName.empty()) {
    int size = 0;
    if (m_MusicFile.Open(path.c_str(), &size)) {
      m.fileSize = size;
      stream = m_Decoder->OpenStream([this](void* d, int32_t b, int32_t o) { return ReadStreamData(d, b, o); });
      if (stream && !((stream->Bits() == 16 || stream->Bits() == 8) &&
                      (stream->Channels() == 1 || stream->Channels() == 2) && stream->Rate() > 0))
        stream.reset();
      if (!stream) fault("is no MP3 track the decoder can play (damaged or cut)");
    } else if (plat::FolderExists(path)) {
      fault("is a folder, not a track");
    } else if (plat::FileExists(path)) {
      // A pipe or a device is refused at the open, which never waits for it.
      fault(("cannot be read (" + plat::GetLastFileError() + ")").c_str());
    }
  }
  if (!stream) {
    std::memset(dest, m.silence, size_t(bytes));
    m.stream.reset();
    m_MusicFile.Close();
    {
      std::lock_guard<plat::Mutex> n(m.nameLock);
      m.currentName.clear();
    }
    m.position = 0;
    m.state = 0;
    return;
  }
  const int rate = stream->Rate(), bits = stream->Bits(), channels = stream->Channels();
  if (!atBufferStart && (rate != m.rate || channels != m.channels || bits != m.bits)) {
    std::memset(dest, m.silence, size_t(bytes));
    m.stream.reset();
    m_MusicFile.Close();
    m.changeAtStart = true;
    return;
  }
  {
    std::lock_guard<plat::Mutex> n(m.nameLock);
    m.currentName = m.pendingName;
  }
  m.state = 1;
  LoadMarkers(m.pendingName.c_str());
  m.switchPosition = -1;
  m.stream = std::move(stream);
  m.silence = bits == 16 ? 0 : 127;
  m.rate = rate;
  m.channels = channels;
  m.bits = bits;
  m_Mixer->SetStreamFormat(m.output, rate, channels, bits);
  // The fader's volume, not full: the old track's last buffer still plays.
  ApplyFader();
  m_Mixer->SetSamplePan(m.output, 64);
  m.bytesPerFrame = channels * bits / 8;
  m.framesPerBuffer = m.bufferSize / m.bytesPerFrame;
  m.stream->Seek(-1);
  const int32_t n = bytes / m.bytesPerFrame;
  const int32_t got = Decode(dest, n);
  if (n > 0 && got == 0) fault("holds no sound the decoder can read (damaged or cut)");
  std::memset(dest + got * m.bytesPerFrame, m.silence, size_t(bytes - got * m.bytesPerFrame));
  m.position = got - m.framesPerBuffer;
}

// `position` is the track frame at the start of the buffer being prepared;
// handing it to the mixer adds a buffer's frames. A loop or a change inside
// the buffer sets it so that the next buffer starts at the right frame, so
// markers stay exact over any number of passes.
void CSoundManager::FillStreamBuffer() {
  SMusicStream& m = m_Music;
  uint8_t* buf = m.buffers[m.prepared].data();
  const int32_t n = m.framesPerBuffer;
  const int32_t bpf = m.bytesPerFrame;
  if (m.state == 0) {
    std::memset(buf, m.silence, size_t(m.bufferSize));
    m.position = 0;
    return;
  }
  enum { kNone, kLoop, kChange } action = kNone;
  const int64_t pos = m.position;
  const int64_t loopAt = m.loopPosition, switchAt = m.switchPosition;
  const bool pending = m.state == 2;
  int32_t n1 = n;
  const bool deferred = std::exchange(m.changeAtStart, false);
  if (pending && deferred) {
    n1 = 0;
    action = kChange;
  } else if (pending && m.pendingType == 2 && m.fader.fadedOut) {
    n1 = 0;
    action = kChange;
    m.fader.restoreTime = TickAfter(4000);
  } else {
    const bool loopHere = pos <= loopAt && loopAt < pos + n;
    const bool switchHere = pending && switchAt >= 0 && pos <= switchAt && switchAt < pos + n;
    if (switchHere && (!loopHere || switchAt <= loopAt)) {
      n1 = int32_t(switchAt - pos);
      action = kChange;
    } else if (loopHere) {
      n1 = int32_t(loopAt - pos);
      // A change waiting beyond the loop point would never come: it happens
      // where the track wraps (a fade-out change waits for the fade).
      action = pending && m.pendingType != 2 && switchAt > loopAt ? kChange : kLoop;
    }
  }
  if (!m.stream) {
    n1 = 0;
    action = kChange;
  } else {
    const int32_t got = Decode(buf, n1);
    if (got < n1) {
      // The track ran out: a change not reached in this pass happens here,
      // otherwise the track starts again.
      n1 = got;
      action = pending && m.pendingType != 2 && switchAt >= pos + got ? kChange : kLoop;
    }
  }
  if (action == kNone) return;
  uint8_t* rest = buf + n1 * bpf;
  const int32_t restFrames = n - n1;
  if (action == kLoop) {
    m.stream->Seek(0);
    const int32_t got = Decode(rest, restFrames);
    std::memset(rest + got * bpf, m.silence, size_t((restFrames - got) * bpf));
    m.position = got - n;
    return;
  }
  StartPendingTrack(rest, restFrames, n1 == 0);
}
