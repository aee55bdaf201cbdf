#pragma once
// The class library's strings and collections, as this engine spells them.
#include <cstdint>
#include <string>
#include <vector>

using CString = std::string;
using CStringArray = std::vector<std::string>;
