#pragma once
// A recording device with a geometry processor whose stacks put game
// positions on the pixels they name (see MeshFixture.h), for tests of what
// the mesh paths and draw operations hand to the device.
#include "DXTestFixture.h"
#include "MeshFixture.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"

class RecordingMeshTest : public DXLayerTest {
 protected:
  void SetUp() override {
    device = MakeDevice();
    gp = new CDXGeometryProcessor(GetTLPipeline());
    device->SetGeometryProcessor(gp);
    meshtest::PixelStacks(*gp, 800, 600);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GetTLPipeline()->SetProjection(identity);  // particle sizes in clip units
    rec.draws.clear();
    rec.log.clear();
  }

  CPtr<CDXDirect3D> device;
  CPtr<CDXGeometryProcessor> gp;
};
