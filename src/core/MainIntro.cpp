// The intro: the kit's logo faded in over the screen, with its jingle, held a few seconds (or until
// a key ends it), then faded to black.
#include "core/MainPrivate.h"
#include "core/BuiltinResources.h"

#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Image.h>

#include <SDL3/SDL.h>

namespace Orvalith {

namespace {

// Main::update calls per pass of the hold, so a flood of events cannot stretch it without end.
constexpr int kIntroCallsPerPass = 1000;

}  // namespace

int Main::intro(int screenId) {
    PIMPL& p = *pImpl;
    Screen* screen = p.configMgr->get(screenId);
    if (!screen || screen->status() != 9) return 0;
    const int target = screen->getID();
    const bool cursorShown = p.cursorMgr->status() == 9;
    p.cursorMgr->hide();

    const int logo = p.imageMgr->loadFromBuffer(Resources::ov8_intro_image,
                                                static_cast<int>(Resources::ov8_intro_image_size),
                                                "@ov8/image/IntroLogo");
    if (logo < 1) {
        if (cursorShown) p.cursorMgr->show();
        return 0;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(screen->getWindow(), &w, &h);
    SDL_FRect whole{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};

    int music = 0;
    if (p.configMgr->audioStatus(nullptr, nullptr, nullptr)) {
        music = p.audioTrackMgr->loadFromBuffer(Resources::ov8_intro_sound,
                                                static_cast<int>(Resources::ov8_intro_sound_size),
                                                "@ov8/audio/IntroMusic", "OGG", ATT_SFX);
        if (music > 0) p.audioTrackMgr->get(music)->play(0);
    }
    screen->fadeToImage(logo, p.introTimes.fadeIn, &whole, nullptr);

    // Every event the loop hands back is the intro's: a quit ends it here and goes no further.
    const uint64_t start = SDL_GetTicks();
    SDL_Event event;
    bool keep = true;
    while (keep) {
        keep = SDL_GetTicks() - start <= static_cast<uint64_t>(p.introTimes.hold);
        int rc = 1;
        for (int calls = 0; rc != 0 && calls < kIntroCallsPerPass; ++calls) {
            rc = update(&event);
            if (event.type == SDL_EVENT_KEY_DOWN && (event.key.key == SDLK_ESCAPE || event.key.key == SDLK_RETURN))
                keep = false;
            else if (event.type == SDL_EVENT_QUIT)
                keep = false;
            else if (event.type == OV8_EVENT_TYPE && event.user.code == EC_RENDERED)
                // A render callback may have closed the logo or the screen meanwhile.
                if (Image* image = p.imageMgr->get(logo)) image->render(target, nullptr, &whole);
        }
        SDL_Delay(1);
    }

    p.audioTrackMgr->fadeOutAll(p.introTimes.fadeOut);
    if (Screen* still = p.configMgr->get(target)) still->fadeToColor(0, 0, 0, p.introTimes.fadeOut, nullptr);
    if (music > 0) p.audioTrackMgr->close(music);
    p.imageMgr->close(logo);
    if (cursorShown) p.cursorMgr->show();
    return 1;
}

}  // namespace Orvalith
