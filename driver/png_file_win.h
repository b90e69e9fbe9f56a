// PNG files through the Windows Imaging Component, the platform's own encoder.
#pragma once

#include <cstdint>
#include <string>

namespace program_driver {

// Writes `width` × `height` pixels of 32-bit BGRA, rows top-down, as an opaque 24-bit PNG file;
// the alpha bytes are ignored, as a screen capture leaves them undefined.
bool writePng(const std::string& path, int width, int height, const std::uint8_t* bgra);

}  // namespace program_driver
