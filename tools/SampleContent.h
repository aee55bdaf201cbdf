#pragma once
// The sample content: the tree the game starts in, written from the
// description in tools/sample through the format writers of tools/. The same
// description gives the same bytes.
//
//   config\   keyboard.ini, movie.ini, LightsZediv.ini
//   maps\     ZoneMainMenuNew, zone1, town1: .mpr, .mob, .grp
//   camera\   MainMenu.cam
//   res\      database.res (the rule databases, prints.db, the .adb tables),
//             databaseLMP.res (the network game's units, perks, spells and
//             items), texts.res ("map.txt", captions, texts), textsLmp.res
//             ("map-LMP.txt"), aiinfo.res, SMessBase.reg, music.reg, streamsn.reg,
//             menus.res ("menus.reg"), figures.res (each figure's model,
//             bones, animation tracks and skeleton list; the sky dome; the
//             global map's island, zones, towns and markers), textures.res
//             (with the interface's sheets, the hit numbers' picture, the
//             global map's and the zones' map pictures, the panels'
//             buttons, the faces and the hints' pictures),
//             materials.res, gfx.res (lightning curves,
//             particle atlases, bolts), sfx.res, outro.res (the credits'
//             script and pages)
//   stream\   the music tracks
//
// The rule archive res\database.res is written last, so that its age tells
// whether a whole tree was written.
#include <string>
#include <vector>

// Writes the tree under `root` (made when missing; files already there are
// replaced). False with a message on the first failure. With `onlyZones`,
// only those zones are written (tests that need no more start faster).
bool WriteSampleContent(const std::string& root, std::string* error,
                        const std::vector<std::string>* onlyZones = nullptr);

class CResWriter;
// Adds the sample's "menus.reg" (the main and escape menus' rectangles) to an
// archive: the figure manager of every world reads it from its archives.
// False (with the reason, when asked) when the description cannot be read.
bool AddSampleMenus(CResWriter& archive, std::string* error = nullptr);
