#pragma once
// Data compiled into the kit from resources/ (see cmake/EmbedResources.cmake).

#include <cstddef>

namespace Orvalith::Resources {

// The intro's logo: a 900 x 650 RGBA PNG.
extern const unsigned char ov8_intro_image[];
extern const std::size_t ov8_intro_image_size;
// The intro's jingle: Ogg Vorbis, stereo, 44,100 Hz.
extern const unsigned char ov8_intro_sound[];
extern const std::size_t ov8_intro_sound_size;

}  // namespace Orvalith::Resources
