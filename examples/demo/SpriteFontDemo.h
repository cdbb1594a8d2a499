#pragma once
// The demo's animated sprite and line of text: a sprite sheet and a bitmap font strip the demo
// draws itself, kept in its own archive as "OV8_SPRITE" and "OV8_FONT" blocks and loaded back
// from there, with the image cursor the mouse shows ("OV8_CURSOR"). The sprite animates on its own (SpriteMgr steps it every logic tick) and walks
// across the screen, drawn interpolated between its logic positions.

#include <Orvalith.h>

class SpriteFontDemo {
public:
    // Makes the sheet and the strip when the archive at archivePath lacks them, then loads both
    // from it. False (logged) when something failed.
    bool build(Orvalith::Main* kit, const char* archivePath);
    // One logic step: the sprite walks on (across a screen width wide).
    void step(int width);
    // Draws the sprite and the caption on the default screen.
    void render();
    void close();

private:
    Orvalith::Main* kit = nullptr;
    Orvalith::Sprite* sprite = nullptr;
    Orvalith::Font* font = nullptr;
    Orvalith::Cursor* cursor = nullptr;
    float x = 0.0f;
};
