#pragma once
// Writer of "lightning.dat": 32 smooth noise curves of 400 little-endian
// float32 values, made from a fixed seed so every build writes the same file.
// Curves 0-15 carry a bolt's slow shape (a few long waves), 16-31 its finer
// per-frame jitter (shorter, weaker waves).
#include <string>

std::string LightningNoiseData();
