#pragma once
// The fixed-step game tick: the server world follows real time, the client
// world follows the server's packets at an adaptive speed.
#include <cstdint>

// Length of one world segment in ms; the mission screen's fast mode sets 27.
extern std::int32_t g_SegmentLength;
extern std::uint32_t g_LastTickTime;
// Time not yet stepped, in ms.
extern std::uint32_t g_ServerTime;
extern std::uint32_t g_ClientTime;
// How fast real time feeds the client clock, 0.1 ... 10.
extern float g_ClientSpeed;
// Fraction of a client segment already elapsed; drawing interpolates with it.
extern float g_StepFraction;
// Frames are drawn only while set and the interface owner's own drawing
// switch (which it and its screens turn) is on too.
extern bool g_DrawingEnabled;
// Every tick writes the client speed to the NET channel while set.
extern bool g_ShowClientSpeed;

inline constexpr std::int32_t kNormalSegmentLength = 55;
inline constexpr std::int32_t kFastSegmentLength = 27;
// Real time taken per tick at most, in segments.
inline constexpr std::int32_t kMaxSegmentsPerTick = 5;
// A client clock beyond this (a very long pause) starts again from 0.
inline constexpr std::uint32_t kMaxClientTime = 0x4000000;

// Steps the worlds; true when a frame is due, false while the renderer is inactive.
bool GameTick();
// The client speed for a balance of waiting packets minus the partial client step.
float ComputeClientSpeed(float balance);
// Puts the tick's state back to its start values (the first tick takes the clock again).
void ResetGameTick();
// The first tick counts its time from `time`, as if a tick before it had read the clock there.
void StartGameTickClockAt(std::uint32_t time);
