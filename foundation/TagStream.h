#pragma once
// CTagStream: the tagged block stream of the rule databases, the party roster
// and the shop. Data is a tree of fields (one-byte tag, length, data); a
// field's data can itself be a sequence of fields (a block). The same
// serialise routine writes and reads: the stream's reading flag decides.
// Absent fields read as zeros, so records can gain fields without breaking
// old files. CFundament objects can be written by reference: each is stored
// once with its class id and re-created on reading through the class registry.
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"

class CSave;
class CMemorySave;

class CTagStream {
 public:
  using Factory = CFundament* (*)();

  // Top-level fields that Close writes.
  static constexpr uint8_t kTagRoot = 1;
  static constexpr uint8_t kTagObjectTable = 0;
  static constexpr uint8_t kTagObjects = 2;
  // Field of the object records that holds the format version.
  static constexpr uint8_t kTagVersion = 2;
  // A top-level field longer than this is refused on reading.
  static constexpr uint32_t kMaxTopLevelField = 10000000;
  // Objects re-created from one stream at most.
  static constexpr int kMaxObjects = 65536;

  // The root block is added here, not by a member initializer list, which
  // g++ 12 warns of falsely as read before it is set.
  CTagStream() { m_Blocks.emplace_back(SBlock{255, 0, 0, 1}); }
  CTagStream(const CTagStream&) = delete;
  CTagStream& operator=(const CTagStream&) = delete;
  ~CTagStream();

  // Starts a pass. Reading loads the stream's fields from the source and
  // re-creates the referenced objects; version 1 means "the stored one".
  void Open(CSave& source, bool reading, int32_t version = 1);
  // Writing: writes the three top-level fields into the destination.
  // Reading: deletes the objects that ReadObjectRef did not hand out.
  void Close(CSave& destination);
  // Ends a reading pass (nothing to write).
  void Close();

  bool IsReading() const { return m_Reading; }
  // Reading: what was found wrong with the data since Open (a field that
  // runs past its block or the end), empty when nothing was. The fields
  // before the damage stay readable; Close keeps the text.
  const CString& GetDamage() const { return m_Damage; }
  int32_t GetVersion() const { return m_Version; }

  void SerializeField(uint8_t tag, void* data, int n);
  template <class T>
  void Serialize(uint8_t tag, T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "fields are plain bytes");
    SerializeField(tag, &value, static_cast<int>(sizeof(T)));
  }
  void SerializeString(uint8_t tag, CString& text);
  void SerializeStdString(uint8_t tag, std::string& text) { SerializeString(tag, text); }
  void SerializeMemorySave(uint8_t tag, CMemorySave& stream);

  // Reading: false (and nothing entered) when the block is absent.
  bool BeginBlock(uint8_t tag);
  void EndBlock();
  int CountTags(uint8_t tag) const;
  // Reading: the stored length of the field (at the current occurrence), or
  // -1 when it is absent.
  int GetFieldLength(uint8_t tag) const;
  // Which occurrence of a tag the next lookups in the current block take (from 1).
  void SetOccurrence(int k) { m_Blocks.back().occurrence = k; }
  int GetOccurrence() const { return m_Blocks.back().occurrence; }

  // Writes the object's number in this stream as a 4-byte field and lists
  // the object on its first reference (a null object is written as 0).
  void WriteObjectRef(uint8_t tag, CFundament* object);
  // The object re-created for the stored number, or null. The caller takes
  // over the object: Close no longer deletes it.
  CFundament* ReadObjectRef(uint8_t tag);

  // The program-wide class registry.
  static void RegisterClass(const std::type_info& type, int32_t classId, Factory factory);
  template <class T>
  static void RegisterClass(int32_t classId) {
    RegisterClass(typeid(T), classId, []() -> CFundament* { return new T(); });
  }
  static void UnregisterClass(int32_t classId);
  // -1 when the object's class is not registered.
  static int32_t GetClassId(const CFundament& object);
  static CFundament* CreateObject(int32_t classId);

 private:
  struct SFieldView {
    uint32_t offset;  // of the data in the main buffer
    uint32_t length;
  };
  struct SBlock {
    uint8_t tag;
    uint32_t offset;
    uint32_t length;
    int occurrence;
    // The last field found in this block while reading: records are read in
    // order, so the next occurrence of the same tag is looked for from there
    // instead of from the block's start.
    mutable uint8_t foundTag = 0;
    mutable int foundOccurrence = 0;
    mutable uint64_t foundNext = 0;
    mutable SFieldView found{0, 0};
  };

  void ResetState();
  void DeleteUnclaimed();
  // Reads the field at p (before end) and moves p past it; false when no
  // whole field is left.
  bool NextField(uint64_t& p, uint64_t end, uint8_t& tag, SFieldView& field) const;
  bool FindField(const SBlock& block, uint8_t tag, int occurrence, SFieldView& field) const;
  void AppendField(uint8_t tag, const void* data, uint32_t n);
  static bool LoadTopLevelField(CSave& source, uint8_t tag, std::vector<uint8_t>& out);
  // Empty when the source's top-level fields end exactly at its end.
  static CString CheckTopLevelFields(CSave& source);
  static void WriteTopLevelField(CSave& destination, uint8_t tag, const uint8_t* data, uint32_t n);

  std::vector<uint8_t> m_Table;
  std::vector<uint8_t> m_Buffer;
  std::vector<SBlock> m_Blocks;
  int32_t m_Version = 1;
  bool m_Reading = false;
  bool m_Open = false;
  mutable CString m_Damage;
  // Writing: each listed object's number. Reading: the objects by number.
  std::unordered_map<const CFundament*, int32_t> m_Numbers;
  std::unordered_map<int32_t, CFundament*> m_Objects;
  std::vector<CFundament*> m_List;
  std::unordered_set<const CFundament*> m_Claimed;
};
