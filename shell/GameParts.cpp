/*
 * Holds the single table of part pointers, filled at first use with do-nothing parts so that
 * callers need no null checks before real ones are installed.
 */
#include "shell/GameParts.h"

#include "platform/Time.h"

namespace {

struct SIdleParts {
  IServerWorldPart serverWorld;
  IClientWorldPart clientWorld;
  IGameSessionPart session;
  ICameraPart camera;
  IRendererPart renderer;
  IInterfaceOwnerPart interfaceOwner;
  IShellServicesPart services;
};

SIdleParts& IdleParts() {
  static SIdleParts parts;
  return parts;
}

SGameParts MakeIdle() {
  SIdleParts& idle = IdleParts();
  // The idle renderer outlives each reset and remembers its active flag, so it is cleared here.
  idle.renderer.SetActive(false);
  return {&idle.serverWorld, &idle.clientWorld,    &idle.session,  &idle.camera,
          &idle.renderer,    &idle.interfaceOwner, &idle.services, &SystemClockMs};
}

}  // namespace

SGameParts& GameParts() {
  static SGameParts parts = MakeIdle();
  return parts;
}

void ResetGameParts() { GameParts() = MakeIdle(); }

std::uint32_t SystemClockMs() { return plat::GetTickMs(); }
