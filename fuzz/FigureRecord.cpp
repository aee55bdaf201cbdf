// Figures from figure files and from saved figure records: both figure
// classes read a file (or refuse it), a copied figure mirrors, saves and
// restores; a restored record is read whole into a figure whose every index
// lies inside its streams, or refused leaving the figure empty. Never a
// crash, hang, unbounded allocation or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/FigureFuzzInput.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/Figure.h"
#include "tools/FigureFiles.h"

namespace {

// Every index a draw follows lies inside its stream.
void CheckDrawable(const CFigure& figure) {
  const int32_t positions = figure.m_Positions.count * 4, normals = figure.m_Normals.count * 4;
  if (figure.m_Diffuse.GetSize() < normals || figure.m_Specular.GetSize() < normals) abort();
  for (int32_t i = 0; i < figure.m_Indices.count; ++i)
    if (figure.m_Indices.data[i] >= figure.m_Corners.count) abort();
  for (int32_t i = 0; i < figure.m_Corners.count; ++i) {
    const SFigCorner& c = figure.m_Corners.data[i];
    if (c.position >= positions || c.normal >= normals || c.texCoord >= figure.m_TexCoords.count) abort();
  }
  for (int32_t i = 0; i < figure.m_Pairs.count; ++i)
    if (figure.m_Pairs.data[i].position >= positions || figure.m_Pairs.data[i].normal >= normals) abort();
}

std::vector<uint8_t> Record(const std::vector<uint8_t>& file) {
  CFigureLoaded figure;
  figure.SetName("crown");
  figure.LoadData(file.data(), file.size(), 0.5f, 0, 1);
  CMemorySave stream;
  figure.SaveTransform(stream);
  std::vector<uint8_t> bytes(stream.GetSize());
  stream.Seek(0);
  stream.Read(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

}  // namespace

// The first byte: 'R' a saved record follows, anything else a figure file.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> single = BuildFigFile(FuzzFigure(1)), eight = BuildFigFile(FuzzFigure(8), '8'),
                             legacy = BuildHeaderlessFigFile(FuzzFigure(6));
  seeds.Add("file", 'F', single.data(), single.size());
  seeds.Add("file", 'F', eight.data(), eight.size());
  seeds.Add("file", 'F', legacy.data(), legacy.size());
  const std::vector<uint8_t> record = Record(eight);
  seeds.Add("record", 'R', record.data(), record.size());
  for (const SSampleSeed& figure : SampleFigureFiles())
    seeds.Add("file", 'F', figure.bytes.data(), figure.bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::vector<uint8_t> body(data + 1, data + size);
  if (data[0] == 'R') {
    CMemorySave stream;
    stream.Write(body.data(), uint32_t(body.size()));
    stream.Seek(0);
    CFigureLoaded figure;
    figure.LoadTransform(stream);
    CheckDrawable(figure);
    if (figure.IsLoaded()) FuzzAccepted("record");
    return 0;
  }
  CFigureLoaded copied;
  CFigureMapLoaded mapped;
  const int read = copied.LoadData(body.data(), body.size(), 0.25f, 0.5f, 0.75f);
  if (mapped.LoadData(body.data(), body.size(), 0.25f, 0.5f, 0.75f) != read) abort();
  if (!read) return 0;
  CheckDrawable(copied);
  CheckDrawable(mapped);
  copied.MirrorX();
  CheckDrawable(copied);
  CMemorySave stream;
  copied.SaveTransform(stream);
  stream.Seek(0);
  CFigureLoaded restored;
  restored.LoadTransform(stream);
  if (!restored.IsLoaded() || restored.m_Indices.count != copied.m_Indices.count) abort();
  CheckDrawable(restored);
  FuzzAccepted("file");
  return 0;
}
