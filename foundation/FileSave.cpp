/*
 * Implements the CSave byte stream over a C stdio file and frames whole streams as length-prefixed
 * blocks. Transfers pass through Switch, which remembers the last direction in m_LastOp; the calls
 * that reposition the file reset it. Failures gather in ok, which a later good transfer does not
 * set back, so a caller can check it once after a run of calls.
 */
#include "foundation/FileSave.h"

#include <cstring>
#include <vector>

#include "platform/Files.h"

CFileSave::~CFileSave() { Close(); }

bool CFileSave::Open(std::string_view path, OpenMode openMode, uint64_t maxBytes) {
  Close();
  static const char* const kModes[] = {"rb", "w+b", "r+b"};
  m_File = plat::OpenStdFile(path, kModes[openMode], maxBytes);
  m_LastOp = LastOp::kNone;
  ok = m_File != nullptr;
  return m_File != nullptr;
}

void CFileSave::Close() {
  if (m_File) std::fclose(m_File);
  m_File = nullptr;
  m_LastOp = LastOp::kNone;
}

void CFileSave::Switch(LastOp next) {
  if (m_LastOp != LastOp::kNone && m_LastOp != next) std::fseek(m_File, 0, SEEK_CUR);
  m_LastOp = next;
}

uint32_t CFileSave::Read(void* buffer, uint32_t n) {
  size_t got = 0;
  if (m_File && n > 0) {
    Switch(LastOp::kRead);
    got = std::fread(buffer, 1, n, m_File);
  }
  if (got < n) {
    ok = 0;
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - got);
  }
  return static_cast<uint32_t>(got);
}

void CFileSave::Write(const void* buffer, uint32_t n) {
  if (n == 0) return;
  if (!m_File) {
    ok = 0;
    return;
  }
  Switch(LastOp::kWrite);
  if (std::fwrite(buffer, 1, n, m_File) != n) ok = 0;
}

void CFileSave::Seek(uint32_t position) {
  if (!m_File) return;
  std::fseek(m_File, static_cast<long>(position), SEEK_SET);
  m_LastOp = LastOp::kNone;
}

uint32_t CFileSave::GetSize() {
  if (!m_File) return 0;
  long at = std::ftell(m_File);
  std::fseek(m_File, 0, SEEK_END);
  long size = std::ftell(m_File);
  std::fseek(m_File, at, SEEK_SET);
  m_LastOp = LastOp::kNone;
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

uint32_t CFileSave::GetPosition() {
  if (!m_File) return 0;
  long at = std::ftell(m_File);
  return at < 0 ? 0 : static_cast<uint32_t>(at);
}

void CFileSave::Clear() {
  ok = 1;
  Seek(0);
}

void CFileSave::WriteBlock(CSave& source) {
  uint32_t n = source.GetSize();
  // 2n leaves the low bit clear and fits 16 bits, as 2 * 30000 is 60000. The long form sets that
  // bit: 40000 bytes give 80001, or 0x13881.
  if (n <= kMaxShortBlock) {
    Write<uint16_t>(static_cast<uint16_t>(2 * n));
  } else {
    Write<uint32_t>(2 * n + 1);
  }
  source.Seek(0);
  std::vector<uint8_t> bytes(n);
  if (n > 0) {
    source.Read(bytes.data(), n);
    Write(bytes.data(), n);
  }
}

int CFileSave::ReadBlock(CSave& target) {
  uint16_t low = 0;
  if (!Read(low)) return 0;
  uint32_t value = low;
  // An odd low half marks the long form: 0x3881 with a high half of 1 makes 0x13881, and the shift
  // gives 40000.
  if (value & 1) {
    uint16_t high = 0;
    if (!Read(high)) return 0;
    value |= static_cast<uint32_t>(high) << 16;
  }
  uint32_t n = value >> 1;
  // Testing at > size first keeps size - at from wrapping below zero.
  uint32_t at = GetPosition(), size = GetSize();
  // The length is trusted only as far as the file reaches.
  if (at > size || n > size - at) {
    ok = 0;
    return 0;
  }
  // Reached only once the length fits, so a bad prefix leaves target untouched.
  target.Clear();
  target.Seek(0);
  if (n > 0) {
    std::vector<uint8_t> bytes(n);
    if (Read(bytes.data(), n) != n) return 0;
    target.Write(bytes.data(), n);
  }
  return 1;
}
