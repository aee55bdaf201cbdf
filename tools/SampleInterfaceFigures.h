#pragma once
// The small models the interface's panels place over their pictures: the
// heads of the party's faces, the items' plates (quick, quest and loot items,
// the armour), the sword's button and the panels' arrow. Each takes its picture from the panel's own
// texture, so its texture coordinates follow what the panel sets as the
// figure's offset.
#include <string>
#include <vector>

#include "tools/MeshBuilder.h"
#include "tools/ResWriter.h"

// The head figures' names: "infa" + model + build + head number + "face".
const std::vector<std::string>& SampleHeadFigures();

// The head: a box whose front (+z; up is +y) shows the 128 x 128 quarter of
// the faces' texture that ends at the panel's offset, upright once the panel
// turns it half round x.
CMeshBuilder BuildSampleHead();
// The item plate: a flat box whose two faces show the 64 x 64 cell that ends
// at the panel's offset, upright both when turned half round z (the skills'
// buttons, the back face) and half round x (the quick items, the front face).
// `cell`: the side of the square shown, in parts of the texture (0.5 for
// the armour's 128 x 128).
CMeshBuilder BuildSampleItemPlate(float cell = 0.25f);

// Adds every one of them to the figures' archive; false when one is refused.
bool AddSampleInterfaceFigures(CResWriter& figures);
