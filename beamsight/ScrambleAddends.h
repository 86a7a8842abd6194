#pragma once
#include <cstdint>

// Added to a datagram's key after every 4-byte scramble step. The receivers
// use the same values, so changing one breaks that visualizer's link.
// LightConverse has none: its key stays the same for every step.
namespace ScrambleAddends {
constexpr uint32_t CAPTURE = 0x9E3779B9u;
constexpr uint32_t DEPENCE = 0x7F4A7C15u; // Depence and Vistrel alike
constexpr uint32_t WQPREVIEW = 0x85EBCA6Bu;
constexpr uint32_t WYSIWYG = 0xC2B2AE35u;
constexpr uint32_t LIGHTCONVERSE = 0u;
} // namespace ScrambleAddends
