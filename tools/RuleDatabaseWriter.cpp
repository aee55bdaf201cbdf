/*
 * Turns rule databases into byte vectors by running their own serialise routines over a tag stream
 * in memory. The functions for the single databases only choose which routine runs; WriteTagStream
 * opens the stream, passes it to that routine, closes it and returns the bytes.
 */
#include "tools/RuleDatabaseWriter.h"

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "rules/QuestDatabase.h"

std::vector<uint8_t> WriteTagStream(const std::function<void(CTagStream&)>& body) {
  CMemorySave out;
  CTagStream stream;
  // The false selects writing. The stream is closed before the buffer is read, and the bytes are
  // copied because `out` ends with this function.
  stream.Open(out, false);
  body(stream);
  stream.Close(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

std::vector<uint8_t> WriteLeverDatabase(CLeverDatabase& database) {
  return WriteTagStream([&](CTagStream& stream) { database.Write(stream, CLeverDatabase::kSection); });
}

std::vector<uint8_t> WritePerkDatabase(CPerkDatabase& database) {
  return WriteTagStream([&](CTagStream& stream) { database.Serialize(stream); });
}

std::vector<uint8_t> WriteUnitDatabase(CUnitDatabase& database) {
  return WriteTagStream([&](CTagStream& stream) { database.Serialize(stream); });
}

std::vector<uint8_t> WriteAckDatabase(CAckDatabase& database) {
  return WriteTagStream([&](CTagStream& stream) { database.Serialize(stream); });
}

std::vector<uint8_t> WriteQuestDatabase(CQuestDatabase& database, bool quests, bool briefings) {
  return WriteTagStream([&](CTagStream& stream) {
    // With both flags false the stream is opened and closed with no table in it.
    if (quests) database.SerializeQuests(stream);
    if (briefings) database.SerializeBriefings(stream);
  });
}
