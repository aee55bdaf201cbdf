#pragma once
// Turning a read scene into a fake unit's model: texture coordinates moved
// into their place on a texture sheet (a mapping file of "Ini's\"), the
// texture and material codes read from material names, and the node
// hierarchy resolved into the scene tree that poses the unit's figures.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "render/Scene.h"
#include "render/SceneMesh.h"

// The texture of a texture type (each pair held once).
struct STextureNameRespect {
  int32_t textureType = 0;
  CString name;
};
// The material a texture type is drawn with (each pair held once).
struct STextureMaterialRespect {
  int32_t textureType = 0;
  int32_t materialType = 0;
};

// "name.texture.material": the texture and material type codes of the last
// two parts (any case); another number of parts gives 1 and 21. An unknown
// part is fatal.
int ParseMaterialName(const CString& name, int32_t& textureCode, int32_t& materialCode);

// Moves every figure's texture coordinates into the rectangle the mapping
// file gives each material's texture on its sheet (each coordinate once per
// figure), and sets the figures' codes from their last material name; the
// pairs met are added to the two lists. 0 when the mapping file lists no
// sections (nothing is changed); a mapping file that does not open is fatal.
// `warn`: incomplete mapping values are also shown in a warning box.
int CorrectMappings(const char* mappingPath, std::vector<std::unique_ptr<CFakeFigure>>& figures,
                    const std::vector<std::unique_ptr<CMaterial>>& materials,
                    std::vector<STextureMaterialRespect>& textureMaterials,
                    std::vector<STextureNameRespect>& textureNames, bool warn);

// Rest transforms from the first keys, figures moved into their nodes'
// frames, the node tree built from the top-level node with its keys made
// parent-relative for frames 0 to `lastFrame`, and every node's per-frame
// placements sized (at least one, the rest pose). Failures are fatal.
int ResolveNodesAMF(std::vector<std::unique_ptr<CFakeFigure>>& figures, std::vector<SObjectNode>& nodes,
                    int32_t lastFrame, SSceneTree& tree);

// A scene made ready for a fake unit's figures: meshes welded, moved into
// their nodes' frames, packed, with normals, corner tables and bounds; the
// tree; a placement track per mesh (of the node of its name, else empty);
// the texture pairs the mapping met.
struct SSceneModel {
  SScene scene;
  SSceneTree tree;
  std::vector<std::vector<SScenePlacement>> tracks;
  std::vector<STextureMaterialRespect> textureMaterials;
  std::vector<STextureNameRespect> textureNames;
};

// The model of a scene file's bytes. The mapping file (when the scene path
// contains ".amf") is `mappingPath`, or without one the scene path's own (see
// SceneMappingPath). 0 when the bytes are refused (the model is then empty);
// a scene with more than one top-level object is fatal.
int BuildSceneModel(const void* data, size_t size, const CString& scenePath, const char* mappingPath, bool warn,
                    SSceneModel& model);

// The mapping file of a scene path: a leading "scenes\" becomes "Ini's\" and
// everything from ".amf" on becomes ".reg"; empty without ".amf".
CString SceneMappingPath(const CString& scenePath);
