#pragma once
// Rule archives for the database tests: a "database.res" in a fresh folder
// holding the entries given.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/FatalError.h"
#include "platform/TempFolder.h"
#include "tools/ResWriter.h"

using RuleEntries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class CRuleArchiveFolder {
 public:
  // The folder (with its trailing separator) as the loaders take it.
  CString Path() const { return m_Folder.GetPath(); }
  void Write(const RuleEntries& entries, const std::string& name = "database.res") {
    CResWriter res;
    for (const auto& [entry, bytes] : entries) res.Add(entry, bytes.data(), bytes.size());
    if (entries.empty()) res.Add("readme.txt", "no databases");  // archives never have 0 entries
    ASSERT_TRUE(res.WriteFile(m_Folder / name));
  }

 private:
  plat::TempFolder m_Folder{"rules"};
};
