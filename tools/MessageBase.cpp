#include "tools/MessageBase.h"

#include "tools/RegWriter.h"

bool WriteMessageBase(const std::string& path) {
  CRegWriter writer;
  // Formatted with the server's major and minor version.
  writer.SetString("SrvErrMsg", "WrongClientVersion",
                   "The server runs game version %d.%d; please join with the same version.");
  return writer.WriteFile(path);
}
