/*
 * Flattens the keys in list order; the zero word makes each key nine 4-byte fields.
 */
#include "tools/CameraPathWriter.h"

#include "tools/ByteWriter.h"

std::vector<uint8_t> WriteCameraPath(const std::vector<SCameraPathKeyText>& keys) {
  CByteWriter out;
  for (const SCameraPathKeyText& k : keys) {
    out.PutFloat(k.time);
    out.PutU32(0);
    for (float v : {k.x, k.y, k.z, k.w, k.qx, k.qy, k.qz}) out.PutFloat(v);
  }
  return out.Bytes();
}
