#pragma once
// Content paths as the game writes them (backslashes, any letter case,
// relative to the work path) mapped onto the real file system.
//
// Resolution rules:
// - '\' and '/' both separate components; empty and "." components are
//   dropped and ".." removes the component before it (lexically, as Windows
//   does). A ".." with nothing before it climbs above the work path, except
//   above a drive root (below), which is its own parent as on Windows.
// - A relative path is taken relative to the work path.
// - A path that starts with '/' is a native absolute path.
// - A path that starts with a drive ("C:", "c:\", "D:/") or with a single '\'
//   names the root of a Windows drive; every drive root maps onto the work
//   path, so settings written on Windows ("D:\maps\") still find the content.
// - Each component is looked up in a cached, ASCII case-folded index of its
//   folder. An exact spelling wins over a case variant; among several case
//   variants the first in byte order wins.
// - From the first component that does not exist, the rest of the path is
//   kept as written, so that a new file or folder can be created under it.
// - A trailing separator is kept.
#include <string>
#include <string_view>

namespace plat {

// Turns a content path into a path that opens on this file system.
std::string ResolvePath(std::string_view contentPath);

// The folder that relative content paths start from. An empty path (the
// default) means the current directory of the process. The path itself may be
// written as a content path; relative ones are taken from the current directory.
void SetWorkPath(std::string_view path);
// Absolute native work path with a trailing '/'.
std::string GetWorkPath();

// Whether a path from outside the program (a typed name, a name a peer sends)
// stays below the folder it is joined to: not empty, relative, no drive, no
// ".." component and no control character.
bool IsContainedPath(std::string_view path);

// Absolute native current directory of the process with a trailing '/'.
std::string GetCurrentFolder();

// Tells the folder index that the thing at this resolved path was created,
// removed or renamed. The file functions of this layer call it themselves;
// code that changes the file system by other means calls it too.
void ForgetPath(std::string_view resolvedPath);
// Drops the whole folder index.
void ClearPathCache();

}  // namespace plat
