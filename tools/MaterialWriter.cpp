/*
 * Packs a material's name, four colours and power into one byte string; the name must stay under
 * 65536 bytes, or its 16-bit length no longer matches it.
 */
#include "tools/MaterialWriter.h"

#include "tools/ByteWriter.h"

std::string MatEntry(const std::string& name, const SMaterialDesc& desc) {
  CByteWriter out;
  out.PutU16(static_cast<uint16_t>(name.size()));
  out.PutBytes(name.data(), name.size());
  const SColorValue* colours[] = {&desc.diffuse, &desc.ambient, &desc.specular, &desc.emissive};
  for (const SColorValue* c : colours) {
    out.PutFloat(c->r);
    out.PutFloat(c->g);
    out.PutFloat(c->b);
    out.PutFloat(c->a);
  }
  out.PutFloat(desc.power);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}
