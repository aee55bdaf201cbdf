#pragma once
// Writer of material entries (.mat) for "materials.res": a 16-bit name length,
// the name, then the 68-byte material record.
#include <string>

#include "render/Material.h"

std::string MatEntry(const std::string& name, const SMaterialDesc& desc);
