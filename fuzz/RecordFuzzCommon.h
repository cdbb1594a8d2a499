#pragma once
// What RecordFuzz and its seed writer agree on: the input layout and the archive of resources the
// records refer to.
//
// Input: byte 0 picks the kind (its value modulo kKinds, in the order of kKindBlocks); the rest is
// the data of one block of that kind. The target stores it as the block kFuzzedName beside the
// resources writeResources saves, so a record naming one of their images ("#T_tile", "#S_sprite",
// "#F_font", "#C_cursor") loads with it.

#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>

#include "FuzzPattern.h"

#include <cstddef>
#include <string>

#include "../tests/support/WavFile.h"

namespace RecordFuzz {

enum Kind { kTile, kSprite, kFont, kCursor, kTrack, kKinds };
constexpr const char* kKindBlocks[kKinds] = {"OV8_TILE", "OV8_SPRITE", "OV8_FONT", "OV8_CURSOR", "OV8_AUDIOTRACK"};
// The name each kind's resource is saved under, and the name of the fuzzed block.
constexpr const char* kKindNames[kKinds] = {"tile", "sprite", "font", "cursor", "track"};
constexpr const char* kFuzzedName = "fuzzed";

// Video on the offscreen driver (cursors are made only once it runs) and audio on the dummy one.
inline bool startDevices() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    Orvalith::Main* kit = Orvalith::Main::Instance();
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO);
    const bool audio = kit->IConfigMgr()->audioInit(Orvalith::CAF_DEFAULT, Orvalith::CAS_DEFAULT,
                                                    Orvalith::CAM_DEFAULT);
    kit->IAudioTrackMgr()->setKeepSourceData(true);
    return video && audio;
}

using FuzzSupport::patternImage;

// A font strip: 94 glyphs of 1 to 3 columns between separators of 2, 6 rows high.
inline int stripImage(const char* name) {
    const auto glyphWidth = [](int g) { return 1 + g % 3; };
    int w = 2;
    for (int g = 0; g < 94; ++g) w += glyphWidth(g) + 2;
    SDL_Surface* s = SDL_CreateSurface(w, 6, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return 0;
    SDL_ClearSurface(s, 0, 0, 0, 0);
    for (int g = 0, x = 2; g < 94; x += glyphWidth(g) + 2, ++g) {
        const SDL_Rect r{x, g % 2, glyphWidth(g), 6 - g % 2};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGBA(s, Uint8(g), 200, 90, 255));
    }
    const int id = Orvalith::Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id > 0 ? id : 0;
}

// Makes one resource of every kind and saves it into the archive under kKindNames (each with its
// image); they are closed again. The number of kinds that failed.
inline int writeResources(int archiveId) {
    Orvalith::Main* kit = Orvalith::Main::Instance();
    int failures = 0;

    Orvalith::TileMgr* tiles = kit->ITileMgr();
    const int tile = tiles->create(kKindNames[kTile]);
    Orvalith::Tile* t = tiles->get(tile);
    failures += !t || t->assignImage(patternImage(64, 48, "tile sheet"), true) != 0 || !t->setOffset(true, 16, 12) ||
                !t->setPosition(5.0f, -3.0f) || t->save(archiveId, "") != 0;
    tiles->close(tile);

    Orvalith::SpriteMgr* sprites = kit->ISpriteMgr();
    const int sprite = sprites->create(kKindNames[kSprite]);
    Orvalith::Sprite* s = sprites->get(sprite);
    bool made = s && s->assignImage(patternImage(40, 24, "sprite sheet"), true) == 0 && s->setOffset(8, 8);
    // Three animations of five frames, each played another way and facing another direction.
    const Orvalith::eSpriteType types[] = {Orvalith::ST_PINGPONG, Orvalith::ST_RANDOM, Orvalith::ST_ONESHOTREVERSE};
    const int states[] = {0x8001, 0x4000, 0x2002};
    for (int a = 0; made && a < 3; ++a)
        made = s->setAnimType(a, types[a]) && s->setAnimState(a, states[a]) && s->setAnimHotSpot(a, a, 7 - a) &&
               s->setAnimRange(a, a, 4) && s->setFrameTime(a, 4, uint16_t(10 + a));
    failures += !made || s->save(archiveId, "") != 0;
    sprites->close(sprite);

    Orvalith::FontMgr* fonts = kit->IFontMgr();
    const int font = fonts->create(kKindNames[kFont]);
    Orvalith::Font* f = fonts->get(font);
    failures += !f || f->assignImage(stripImage("strip"), true) != 0 || !f->setKerning(-1) || !f->setCursor('|') ||
                f->save(archiveId, "") != 0;
    fonts->close(font);

    Orvalith::CursorMgr* cursors = kit->ICursorMgr();
    const int cursor = cursors->create(kKindNames[kCursor]);
    Orvalith::Cursor* c = cursors->get(cursor);
    failures += !c || c->assignImage(patternImage(16, 16, "pointer"), true) != 0 ||
                !c->setHotSpot({3, Orvalith::PH_NONE}, {0, Orvalith::PH_CENTER}) || c->save(archiveId, "") != 0;
    cursors->close(cursor);

    Orvalith::AudioTrackMgr* tracks = kit->IAudioTrackMgr();
    const std::string wav = OrvalithTest::wavBytes(400);
    const int track = tracks->loadFromBuffer(wav.data(), int(wav.size()), kKindNames[kTrack], "wav", Orvalith::ATT_SFX);
    failures += track < 1 || tracks->get(track)->save(archiveId, "") != 0;
    tracks->close(track);
    return failures;
}

}  // namespace RecordFuzz
