#pragma once

#include <cstdint>
#include <string>

namespace ardenkeep {

// The key every caller in the service uses for the settings file.
inline constexpr uint16_t kSettingsKey = 24117;

// Byte-wise stream scrambler with a 16-bit running key: each plain byte becomes three decimal
// digits. Works on bytes (the settings file holds code page 949 text). Inputs longer than the
// file format's 84 bytes are processed in full; the work is linear in the input either way.
std::string Scramble(const std::string& plain, uint16_t key);
std::string Unscramble(const std::string& digits, uint16_t key);

}  // namespace ardenkeep
