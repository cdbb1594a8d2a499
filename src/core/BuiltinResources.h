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
// The GUI's fonts (tools/make-gui-fonts.py): glyph strips, 8-bit RGBA PNG. White anti-aliased,
// 1317 x 15, advance 8.
extern const unsigned char ov8_font_couriernew_10_white_AA[];
extern const std::size_t ov8_font_couriernew_10_white_AA_size;
// Black, 876 x 13, advance 6.
extern const unsigned char ov8_font_arial_12_black[];
extern const std::size_t ov8_font_arial_12_black_size;
// The message box's icons (tools/make-gui-icons.py): 40 x 40 RGBA PNGs.
extern const unsigned char ov8_icon_info[];
extern const std::size_t ov8_icon_info_size;
extern const unsigned char ov8_icon_warning[];
extern const std::size_t ov8_icon_warning_size;
extern const unsigned char ov8_icon_question[];
extern const std::size_t ov8_icon_question_size;
extern const unsigned char ov8_icon_error[];
extern const std::size_t ov8_icon_error_size;

// The setup dialog's default layout (tools/make-setup-resources.py): UTF-8 XML, CRLF line ends.
extern const unsigned char ov8_defaultSetup_xml[];
extern const std::size_t ov8_defaultSetup_xml_size;
// The setup dialog's images (the same script): PNGs, 8-bit RGBA but the logo (RGB). Sizes and
// sheet frames are those the dialog cuts them into.
extern const unsigned char ov8_setup_default_cursor[];
extern const std::size_t ov8_setup_default_cursor_size;
extern const unsigned char ov8_setup_default_icon[];
extern const std::size_t ov8_setup_default_icon_size;
extern const unsigned char ov8_setup_default_font[];
extern const std::size_t ov8_setup_default_font_size;
extern const unsigned char ov8_setup_default_logo[];
extern const std::size_t ov8_setup_default_logo_size;
extern const unsigned char ov8_setup_default_main_background[];
extern const std::size_t ov8_setup_default_main_background_size;
extern const unsigned char ov8_setup_default_general_background[];
extern const std::size_t ov8_setup_default_general_background_size;
extern const unsigned char ov8_setup_default_video_background[];
extern const std::size_t ov8_setup_default_video_background_size;
extern const unsigned char ov8_setup_default_audio_background[];
extern const std::size_t ov8_setup_default_audio_background_size;
extern const unsigned char ov8_setup_default_tab_widget[];
extern const std::size_t ov8_setup_default_tab_widget_size;
extern const unsigned char ov8_setup_default_button_widget[];
extern const std::size_t ov8_setup_default_button_widget_size;
extern const unsigned char ov8_setup_default_checkbox_widget[];
extern const std::size_t ov8_setup_default_checkbox_widget_size;
extern const unsigned char ov8_setup_default_radio_widget[];
extern const std::size_t ov8_setup_default_radio_widget_size;
extern const unsigned char ov8_setup_default_hslider_widget[];
extern const std::size_t ov8_setup_default_hslider_widget_size;

}  // namespace Orvalith::Resources
