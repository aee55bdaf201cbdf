#pragma once
// What the travel screens (objectives, global map) ask of the game session:
// party variables, the party's zone, game time and travel. One interface so
// that the screens run headless; the default forwards to the game session and
// the client world, tests install a fake that records the calls.
#include <cstdint>

#include "foundation/Types.h"

class CGlobalVarTable;

class IScreenSession {
 public:
  virtual ~IScreenSession() = default;
  virtual float GetPartyVar(const char* name);
  virtual void GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table);
  // The zone the local party stands in.
  virtual CString GetPartyZone();
  // The screen the local player showed before the current one (5: the camp).
  virtual int32_t GetPreviousScreenId();
  // Game hours added to every player's "gtime"; a negative time adds nothing.
  virtual void AddTravelTime(float hours);
  // Sends the party to the zone's entrance; every screen goes.
  virtual void TravelToZone(const char* zone, int32_t entrance);
  virtual void SendEnterZone(int32_t screen);
  virtual void SetConstructorVariable(float value);
  virtual void SetWeather(int32_t kind, float strength);
  virtual void StopMusicNow();
  // The renderer's clear colour, 0xAARRGGBB.
  virtual void SetClearColour(uint32_t argb);
  // True when a loaded game's interface block was waiting; it is emptied.
  virtual bool TakeInterfaceBlock();
  // The screen's own interface block in a save.
  virtual void WriteInterfaceWord(int32_t value);
  // A save into a folder under saves\ (SaveGameToFolder): with presentFirst
  // a frame is shown first, so that the save's picture is of this screen.
  virtual bool SaveToFolder(const char* folder, bool presentFirst);
  virtual void LoadFromFolder(const char* folder);
};

// The session in use; never null (the forwarding one by default).
IScreenSession& ScreenSession();
// Installs a session (null: the forwarding one again).
void SetScreenSession(IScreenSession* session);
