/*
 * Draws one figure in lit, unlit or constant-coloured form and reports the screen pixels it
 * covered. Both drawing entries first test the bounds against the view and step the texture atlas,
 * then settle the colour arrays, then draw. The lit entry goes through the owner's geometry
 * container when there is one, else through a mesh description built from the figure's own
 * streams. Colours, texture offset and the on-screen bit live in the figure, so one draw's
 * lighting serves later ones while the valid bit stays set. An object matrix has to be on the
 * processor's stack before lighting, because the lights are moved into the figure's frame with its
 * inverse.
 */
#include "render/FigureHalf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ClientHalfManager.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/StringUtils.h"
#include "objects/Object3D.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/DrawTypes.h"
#include "render/Figure.h"
#include "render/GeometryContainer.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"
#include "world/WorldClient.h"

CFigureClientSpecific::~CFigureClientSpecific() {
  m_Flags = 0;
  m_Figure = nullptr;
}

// Leaves the back pointer alone, so a half already attached to a figure stays attached.
int CFigureClientSpecific::Create() {
  m_Flags = 0;
  m_Factors[0] = m_Factors[1] = m_Factors[2] = 1.0f;
  return 1;
}

// With the back pointer gone, both draws, the atlas step and the bounds box return at their null
// tests. The last rectangle and the factors keep their values.
void CFigureClientSpecific::Destroy() {
  m_Figure = nullptr;
  m_Flags = 0;
}

void CFigureClientSpecific::AnimateTexture(float t) {
  if (!m_Figure) return;
  // A time outside the integers has no frame: the atlas stays where it is.
  if (!(t > -2147483520.0f && t < 2147483520.0f)) return;
  // The cast is defined only because the test above let the value through; a NaN fails that test
  // too. The masks below wrap the frame into the atlas, also for negative times: -1 & 7 is 7, the
  // last cell.
  const int32_t n = int32_t(t);
  float* offset = m_Figure->m_TextureOffset;
  switch (m_Figure->m_SurfaceKind) {
    // Eight cells, four to a row, with the second row at v 0.5. Frame 13 gives c = 5, so the
    // offset is (0.25, 0.5).
    case 13: {
      const int32_t c = n & 7;
      offset[0] = float(c % 4) * 0.25f;
      offset[1] = c < 4 ? 0.0f : 0.5f;
      break;
    }
    // Sixteen cells, four to a row, with v counting down from 1. Frame 6 gives column 2 and row 1,
    // so the offset is (0.5, 0.75).
    case 14: {
      const int32_t c = n & 15;
      offset[0] = float(c % 4) * 0.25f;
      offset[1] = 1.0f - float(c / 4) * 0.25f;
      break;
    }
    // Thirty-two cells, eight to a row, with v again counting down from 1. Frame 45 wraps to c =
    // 13, column 5 and row 1, so the offset is (0.625, 0.75).
    case 16: {
      const int32_t c = n & 31;
      offset[0] = float(c % 8) * 0.125f;
      offset[1] = 1.0f - float(c / 8) * 0.25f;
      break;
    }
    default: break;
  }
}

namespace {

// The owner's geometry container, through which the figure is drawn as the
// part of its name; null when the owner holds none.
CGeometryContainer* ContainerOf(const CFigure& figure) {
  CObject3D* owner = figure.GetOwner();
  return owner ? owner->m_Geometry : nullptr;
}

// The world's frame number, plus the fraction of the current step when the world is a client one.
// Without a world the time is 0, which selects cell 0 of an atlas.
float ClientFrameTime(const CGameBase& half) {
  CWorldBase* world = half.GetWorld();
  if (!world) return 0;
  const auto* client = dynamic_cast<CWorldClient*>(world);
  return float(world->m_FrameNumber) + (client ? client->m_StepFraction : 0.0f);
}

// Prefers the pipeline of the device's geometry processor and falls back to the global one, so a
// null device is accepted.
ITLPipeline* PipelineOf(CDXDirect3D* device) {
  CDXGeometryProcessor* processor = device ? device->GetGeometryProcessor() : nullptr;
  return processor && processor->GetPipeline() ? processor->GetPipeline() : GetTLPipeline();
}

// Colour arrays of four entries per normal block, filled with one colour each.
void FillUnlit(CFigure& figure) {
  const int32_t n = figure.m_Normals.count * 4;
  figure.m_Diffuse.SetSize(n);
  figure.m_Specular.SetSize(n);
  for (int32_t i = 0; i < n; ++i) {
    figure.m_Diffuse[i] = figure.m_UnlitDiffuse;
    figure.m_Specular[i] = figure.m_UnlitSpecular;
  }
}

// The mesh description of the figure's own streams.
SMeshDesc MeshOf(CFigure& figure, const float* positions, uint8_t alpha, uint32_t flags) {
  // The description borrows every pointer, so the figure's arrays and `positions` must stay alive
  // and unresized until the draw returns. Positions come separately because they may be a
  // displaced copy.
  SMeshDesc mesh;
  mesh.positions = positions;
  mesh.positionBlockCount = figure.m_Positions.count;
  mesh.normals = figure.m_Normals.data;
  mesh.normalBlockCount = figure.m_Normals.count;
  // The smaller of the two sizes, so that neither colour array is read past its end.
  mesh.colourCount = std::min(figure.m_Diffuse.GetSize(), figure.m_Specular.GetSize());
  mesh.diffuse = figure.m_Diffuse.GetData();
  mesh.specular = figure.m_Specular.GetData();
  mesh.texCoords = reinterpret_cast<const float*>(figure.m_TexCoords.data);
  mesh.texCoordCount = figure.m_TexCoords.count;
  mesh.corners = reinterpret_cast<const uint16_t*>(figure.m_Corners.data);
  mesh.cornerCount = figure.m_Corners.count;
  mesh.vertexWords = figure.m_Pairs.data;
  mesh.vertexWordCount = figure.m_Pairs.count;
  mesh.indices = figure.m_Indices.data;
  mesh.indexCount = figure.m_Indices.count;
  mesh.uShift = figure.m_TextureOffset[0];
  mesh.vShift = figure.m_TextureOffset[1];
  mesh.alpha = alpha;
  mesh.flags = flags;
  return mesh;
}

// Rectangles after a draw that asked for one: empty when nothing was drawn.
void TakeRect(int result, const CDXDirect3D& device, plat::Rect& own, plat::Rect* caller) {
  // Result 2 means nothing was drawn; the device's last rectangle is not taken then, as it would
  // not describe this figure.
  own = result == 2 ? plat::Rect{0, 0, 0, 0} : device.m_LastScreenRect;
  if (caller) *caller = own;
}

}  // namespace

int DrawMeshWithSpecular(CDXDirect3D* device, bool twoPass, CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
                         const SMeshDesc& mesh) {
  // A two-pass draw leaves the specular state untouched. For a one-pass draw the state is switched
  // off again below, so it does not carry over to the next mesh. The device must not be null.
  const bool specularState = !twoPass && (mesh.flags & kGeometryDrawSpecular);
  auto setSpecular = [device](uint32_t value) {
    const plat::DxResult result = device->GetDevice()->SetRenderState(kRenderStateSpecular, value);
    if (result != plat::kDxOk) FatalDXError(int32_t(result), "Can't set render state %u.\n", kRenderStateSpecular);
  };
  if (specularState) setSpecular(1);
  const int result = twoPass ? device->DrawMeshTwoPass(first, second, mesh) : device->DrawMesh(mesh);
  if (specularState) setSpecular(0);
  return result;
}

bool CFigureClientSpecific::PrepareDraw(CDXDirect3D* device, int* classification) {
  CDXGeometryProcessor* processor = device ? device->GetGeometryProcessor() : nullptr;
  *classification = processor ? processor->ClassifyBounds(m_Figure->m_Volume) : 1;
  // Class 2 is wholly outside the view and ends the draw; class 1 makes the callers ask for
  // clipping. Without a processor the class is 1, so an untested figure is clipped rather than
  // dropped. The callers check the figure pointer beforehand.
  if (*classification == 2) return false;
  const int32_t kind = m_Figure->m_SurfaceKind;
  // Kind 15 gets the flag as well, but AnimateTexture has no case for it, so its offset stays as
  // it is.
  if (kind >= 13 && kind <= 16) {
    m_Flags |= kSurfaceAnimated;
    AnimateTexture(ClientFrameTime(*this));
  }
  return true;
}

// The average is finished in a first pass before any colour changes, so the result does not depend
// on the order of the entries. Shifts 16, 8 and 0 pick red, green and blue. With two reds of 100
// and 200 the average is 150, and they become 130 and 170.
void SmoothCrownColours(uint32_t* colours, int32_t count) {
  if (count <= 0) return;
  float sum[3] = {0, 0, 0};
  const float weight = 1.0f / float(count);
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += float((colours[i] >> (16 - 8 * c)) & 0xFF) * weight;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t out = colours[i] & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const float v = float((colours[i] >> (16 - 8 * c)) & 0xFF);
      const long moved = std::lround(v + (sum[c] - v) * 0.6f);
      out |= uint32_t(std::clamp(moved, 0L, 255L)) << (16 - 8 * c);
    }
    colours[i] = out;
  }
}

// Each pair is copied as one 32-bit word. Five pairs give (5 + 3) / 4 * 4 = 8 entries, with
// entries 5 to 7 repeating entry 4. A count of zero or less empties `out` without reading `pairs`,
// which may then be null.
void PadLightingPairs(const void* pairs, int32_t count, CAArray<uint32_t>& out) {
  const int32_t padded = count <= 0 ? 0 : (count + 3) / 4 * 4;
  out.SetSize(padded);
  if (padded == 0) return;
  std::memcpy(out.GetData(), pairs, sizeof(uint32_t) * size_t(count));
  for (int32_t i = count; i < padded; ++i) out[i] = out[count - 1];
}

// Fills the figure's diffuse and specular arrays. The lights serve as working storage: their
// placed positions and colours are rewritten for this figure and material, so they hold only until
// the next figure is lit. The placing must therefore come before the lighting calls below.
void CFigureClientSpecific::LightColours(CDXDirect3D* device, CLight* const* lights, int32_t lightCount,
                                         const CMaterial& material, uint8_t alpha) {
  CFigure& figure = *m_Figure;
  CGeometryContainer* container = ContainerOf(figure);
  // The lights go into the figure's frame: the inverse of the object's
  // matrix. A singular matrix (a part scaled flat) keeps the world frame.
  float inverse[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  CDXGeometryProcessor* processor = device ? device->GetGeometryProcessor() : nullptr;
  if (processor) {
    float object[4][4];
    std::memcpy(object, processor->GetTop(CDXGeometryProcessor::kStackObject), sizeof(object));
    // Inverted into a separate array, so that `inverse` remains the identity when the inversion
    // fails.
    float inverted[4][4];
    if (InvertAffine3x4(inverted, object)) std::memcpy(inverse, inverted, sizeof(inverse));
  }
  const float coefficient = g_GameSettings.m_ObjectsLightingCoeff;
  for (int32_t i = 0; i < lightCount; ++i) {
    CLight* light = lights[i];
    if (!light) continue;
    const float local[3] = {light->m_LocalPosition.x, light->m_LocalPosition.y, light->m_LocalPosition.z};
    float placed[3];
    TransformPoint3x4(placed, inverse, local);
    light->m_Position = {placed[0], placed[1], placed[2]};
    light->UpdateColor(material, coefficient);
  }
  ITLPipeline* pipeline = PipelineOf(device);
  if (CLight* sun = g_Visualizator ? g_Visualizator->GetLight() : nullptr) {
    // The sun is a direction, so only the 3x3 part of the inverse is applied and the translation
    // is left out. The record's direction is negated first: (0, 0, -1) becomes (0, 0, 1), pointing
    // towards the light.
    const Vec3& d = sun->m_Record.direction;
    const Vec3 toward = {-d.x, -d.y, -d.z};
    sun->m_FigureDirection = {inverse[0][0] * toward.x + inverse[0][1] * toward.y + inverse[0][2] * toward.z,
                              inverse[1][0] * toward.x + inverse[1][1] * toward.y + inverse[1][2] * toward.z,
                              inverse[2][0] * toward.x + inverse[2][1] * toward.y + inverse[2][2] * toward.z};
    sun->UpdateColor(material, coefficient);
    pipeline->SetLight(sun);
  }
  if (container) {
    container->LightPart(figure.m_Name, lights, lightCount, material, alpha, figure.m_Diffuse, figure.m_Specular);
  } else {
    // Both arrays must be sized before the call, since the pipeline gets raw pointers to them.
    // There are four slots to a normal block, so 3 blocks give 12 colours.
    const int32_t slots = figure.m_Normals.count * 4;
    figure.m_Diffuse.SetSize(slots);
    figure.m_Specular.SetSize(slots);
    CAArray<uint32_t> pairs;
    PadLightingPairs(figure.m_Pairs.data, figure.m_Pairs.count, pairs);
    const float emissive[3] = {material.m_Desc.emissive.r, material.m_Desc.emissive.g, material.m_Desc.emissive.b};
    pipeline->LightVertices(figure.m_Positions.data, figure.m_Positions.count, figure.m_Normals.data,
                            figure.m_Normals.count, figure.m_Diffuse.GetData(),
                            reinterpret_cast<const STLLightingPair*>(pairs.GetData()), pairs.GetSize(), lights,
                            lightCount, emissive);
  }
  // Runs after either lighting path, as it works on finished diffuse colours. The name is compared
  // without regard to case, and the specular colours are not smoothed.
  if (g_GameSettings.m_FloraSpecialLight != 0 && EqualNoCase(figure.m_Name.c_str(), "crown"))
    SmoothCrownColours(figure.m_Diffuse.GetData(), figure.m_Diffuse.GetSize());
  // Without specular in the material, red, green and blue become 0 and only alpha remains in the
  // top byte: alpha 0x80 gives 0x80000000. Both lighting paths fill this array, so it must be
  // overwritten after them.
  if (!(material.m_Flags & CMaterial::kUseSpecular))
    for (uint32_t& colour : figure.m_Specular) colour = uint32_t(alpha) << 24;
  // From here on the lit draw reuses these colours. Nothing in the half clears the bit, so a
  // change of light, material, alpha or placement shows only after it has been cleared elsewhere.
  figure.m_Flags |= CFigure::kColoursValid;
}

int CFigureClientSpecific::DrawLit(CDXDirect3D* device, CLight* const* lights, int32_t lightCount, CMaterial* material,
                                   uint8_t alpha, plat::Rect* rect, CTexture* texture1, CTexture* texture2) {
  if (!m_Figure) return 1;
  CFigure& figure = *m_Figure;
  // Cleared before the early returns, so a figure that is hidden or outside the view counts as off
  // the screen.
  figure.m_Flags &= ~CFigure::kOnScreen;
  if (figure.m_Flags & CFigure::kHidden) return 1;
  int classification = 0;
  if (!PrepareDraw(device, &classification)) return 1;
  CGeometryContainer* container = ContainerOf(figure);
  // Unlit colours are refilled at every draw, so a changed unlit colour shows at once. Otherwise
  // lighting runs only while the valid bit is clear, with a plain material standing in for a null
  // one and a negative light count taken as 0.
  if (figure.m_Flags & CFigure::kUnlit) {
    if (container)
      container->FillColors(figure.m_Name, figure.m_UnlitDiffuse, figure.m_UnlitSpecular, figure.m_Diffuse,
                            figure.m_Specular);
    else
      FillUnlit(figure);
  } else if (!(figure.m_Flags & CFigure::kColoursValid)) {
    static const CMaterial kPlain;
    LightColours(device, lights, std::max(lightCount, 0), material ? *material : kPlain, alpha);
  }
  uint32_t flags = classification == 1 ? SMeshDesc::kClip : 0;
  if (rect) flags |= SMeshDesc::kScreenRect;
  if (material && (material->m_Flags & CMaterial::kUseSpecular)) flags |= kGeometryDrawSpecular;
  CDXDirectDrawSurface* first = texture1 ? texture1->GetSurface() : nullptr;
  CDXDirectDrawSurface* second = texture2 ? texture2->GetSurface() : nullptr;
  // Two passes need both textures. With one or none a one-pass draw is made and neither surface is
  // used.
  const bool twoPass = texture1 && texture2;
  if (container) {
    const float u = figure.m_TextureOffset[0], v = figure.m_TextureOffset[1];
    int result;
    // Vertex offsets select the displaced variants, which get the offsets themselves; the
    // container finds the mesh by the figure's name.
    if (!figure.m_VertexOffsets.IsEmpty())
      result = twoPass ? container->DrawDisplacedTwoPass(figure.m_Name, flags, first, second, figure.m_Diffuse,
                                                         figure.m_Specular, figure.m_VertexOffsets, u, v)
                       : container->DrawDisplaced(figure.m_Name, flags, figure.m_Diffuse, figure.m_Specular,
                                                  figure.m_VertexOffsets, u, v);
    else
      result = twoPass ? container->DrawTwoPass(figure.m_Name, flags, first, second, figure.m_Diffuse,
                                                figure.m_Specular, u, v)
                       : container->Draw(figure.m_Name, flags, figure.m_Diffuse, figure.m_Specular, u, v);
    if (rect) {
      // The container keeps the rectangle in the part's view; a name without a view yields an
      // empty one.
      const SPartView* view = container->FindView(figure.m_Name);
      m_Rect = view ? view->screen : plat::Rect{0, 0, 0, 0};
      *rect = m_Rect;
    }
    if (result != 2) figure.m_Flags |= CFigure::kOnScreen;
  } else if (device && figure.m_Positions.count > 0) {
    // Must outlive the draw: when the figure has vertex offsets, the mesh description points into
    // this array.
    CAArray<float> scratch;
    const SMeshDesc mesh = MeshOf(figure, figure.OffsetPositions(scratch), alpha, flags);
    const int result = DrawMeshWithSpecular(device, twoPass, first, second, mesh);
    if (rect) {
      TakeRect(result, *device, m_Rect, rect);
      if (result != 2) figure.m_Flags |= CFigure::kOnScreen;
    }
  }
  DrawBoundsBox(g_Visualizator);
  return 1;
}

int CFigureClientSpecific::Draw(CDXDirect3D* device, uint8_t alpha, plat::Rect* rect) {
  if (!m_Figure) return 1;
  CFigure& figure = *m_Figure;
  if (figure.m_Flags & CFigure::kHidden) return 1;
  figure.m_Flags &= ~CFigure::kOnScreen;
  int classification = 0;
  if (!PrepareDraw(device, &classification)) return 1;
  uint32_t flags = 0;
  // Three sources of colour, in this order: the unlit pair, the device's constant colour when
  // nothing has been lit, or the arrays left by the last lighting. This entry never lights and
  // draws the figure's own streams even when the owner has a container.
  if (figure.m_Flags & CFigure::kUnlit)
    FillUnlit(figure);
  else if (!(figure.m_Flags & CFigure::kColoursValid))
    flags = SMeshDesc::kConstantColour;
  if (classification == 1) flags |= SMeshDesc::kClip;
  if (rect) flags |= SMeshDesc::kScreenRect;
  if (device && figure.m_Positions.count > 0) {
    CAArray<float> scratch;
    const int result = device->DrawMesh(MeshOf(figure, figure.OffsetPositions(scratch), alpha, flags));
    if (rect) TakeRect(result, *device, m_Rect, rect);
    if (result != 2) figure.m_Flags |= CFigure::kOnScreen;
  }
  DrawBoundsBox(g_Visualizator);
  return 1;
}

void CFigureClientSpecific::DrawBoundsBox(CVisualizatorD3D* renderer) {
  CWorldBase* world = GetWorld();
  if (!renderer || !m_Figure || !world || !(world->m_Flags & kWorldShowsBounds)) return;
  const SBoundingVolume& v = m_Figure->m_Volume;
  const Vec3 m = v.BoxMin(), M = v.BoxMax();
  // Sixteen points that, joined in order, trace the twelve edges.
  const Vec3 points[16] = {{M.x, m.y, m.z}, {M.x, M.y, m.z}, {M.x, M.y, M.z}, {M.x, m.y, M.z},
                           {m.x, m.y, M.z}, {m.x, M.y, M.z}, {M.x, M.y, M.z}, {M.x, M.y, m.z},
                           {m.x, M.y, m.z}, {m.x, M.y, M.z}, {m.x, M.y, m.z}, {m.x, m.y, m.z},
                           {m.x, m.y, M.z}, {m.x, m.y, m.z}, {M.x, m.y, m.z}, {M.x, m.y, M.z}};
  // Three edges meet at each corner of a box, so one unbroken line cannot trace them all without
  // going back. The sixteen points make fifteen segments: twelve edges, three of them walked
  // twice.
  SLineStrip3D strip;
  for (const Vec3& p : points) strip.AddPoint(p);
  strip.m_Colour = 0xFFFF0000u;
  renderer->DrawVertexList(strip);
}

// The maker only allocates the half; the back pointer comes later, from
// CFigure::Set3DClientSpecific.
void InstallFigureClientHalf() {
  CClientSpecificManager::SetHalfFactory(CFigureClientSpecific::kKind,
                                         []() -> CGameBase* { return new CFigureClientSpecific; });
}
