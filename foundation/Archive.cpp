#include "foundation/Archive.h"

#include <vector>

namespace {

// Made on first use, so that a class may make itself known from a static
// object of its own file, whatever the order those are built in.
std::vector<const CRuntimeClass*>& Classes() {
  static std::vector<const CRuntimeClass*> classes;
  return classes;
}

}  // namespace

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
  for (const CRuntimeClass* known : Classes())
    if (name == known->m_ClassName) return known;
  return nullptr;
}

void CRuntimeClass::Register(const CRuntimeClass& runtimeClass) {
  if (!FromName(runtimeClass.m_ClassName)) Classes().push_back(&runtimeClass);
}
