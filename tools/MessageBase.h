#pragma once
// The server world's message base, "SMessBase.reg": the texts the server
// sends its clients (section "SrvErrMsg").
#include <string>

// Writes the message base to a content path (new file, then rename); false
// when it cannot be written.
bool WriteMessageBase(const std::string& path);
