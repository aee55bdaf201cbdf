// Loading the cursor's shapes from the texture archives (apart from the
// cursor itself, which needs no texture manager).
#include <memory>
#include <ostream>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "interface/I3DCursor.h"
#include "render/Texture.h"

void CI3DCursor::LoadShapes(CDXDirectDraw* directDraw, bool threaded, bool small, bool systemMemory) {
  Init(directDraw, threaded ? 2 : 1, small);
  for (const SShapeName& shape : kShapes) LoadShape(shape.name, shape.hotX, shape.hotY, systemMemory);
  StartThread();
}

void CI3DCursor::Reload(bool threaded, bool small, bool systemMemory) {
  CPtr<CDXDirectDraw> directDraw = m_pDirectDraw;
  Shutdown();
  LoadShapes(directDraw, threaded, small, systemMemory);
}

void CI3DCursor::LoadShape(const char* name, int32_t hotX, int32_t hotY, bool systemMemory) {
  const CString entry = CString(m_Small ? "sm_" : "") + name + ".mmp";
  int size = 0;
  void* picture = g_pTextureManager ? g_pTextureManager->GetTexture(entry.c_str(), &size) : nullptr;
  const bool made = picture && size > 0 && AddShape(picture, size_t(size), hotX, hotY, systemMemory);
  if (g_pTextureManager) g_pTextureManager->FlushAll();
  if (made) return;
  // The game's archives hold every shape: one missing is a broken install,
  // told by name rather than shown as an invisible pointer.
  if (g_pTextureManager && (!picture || size <= 0))
    FatalError("Can't find cursor picture \"%s\" in %s.\n", entry.c_str(),
               g_pTextureManager->DescribeArchives().c_str());
  // One that is there but makes no surface is a failed picture load, which
  // ends the game as well.
  if (g_pTextureManager && m_pDirectDraw)
    FatalError("Can't load picture to surface.\nCursor picture \"%s\" in %s is damaged.\n", entry.c_str(),
               g_pTextureManager->DescribeArchives().c_str());
  LogChannel(kLogEvent) << "Cursor picture " << entry << " unreadable or nothing to draw on: the shape draws nothing"
                        << std::endl;
  auto shape = std::make_unique<SCursorShape>();
  shape->hotX = hotX * m_CursorWidth / 48;
  shape->hotY = hotY * m_CursorHeight / 48;
  AddShape(std::move(shape));
}
