// The intro on the offscreen video driver and SDL's dummy audio driver: what it opens while it
// runs, that it leaves nothing open and the cursor as it was, what ends its wait, and when it does
// not run at all. Its fades and hold are shortened so each run takes a fraction of a second.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/BuiltinResources.h"
#include "core/MainPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

constexpr int kLogoWidth = 900, kLogoHeight = 650;
const SDL_Color kCleared{255, 0, 255, 255};

// What the render callback sees while the intro runs.
struct Seen {
    Main* kit = nullptr;
    int x = 0, y = 0;  // the pixel it reads, then clears
    int frames = 0;
    int logoOpen = 0;      // frames in which the logo image was open
    int musicOpen = 0;     // frames in which any audio track was open
    int musicPlaying = 0;  // frames in which the jingle was playing
    std::vector<SDL_Color> pixels;
};

// The first objects of a manager whose IDs start at prefix, by name (the tests make few).
template <class Mgr>
auto* byName(Mgr* mgr, int prefix, const char* name) {
    for (int id = prefix; id < prefix + 64; ++id)
        if (auto* object = mgr->get(id))
            if (object->getName() == name) return object;
    return static_cast<decltype(mgr->get(0))>(nullptr);
}

int watch(int, void* data) {
    Seen& s = *static_cast<Seen*>(data);
    ++s.frames;
    Image* logo = byName(s.kit->IImageMgr(), 0x10000000, "@ov8/image/IntroLogo");
    if (logo && logo->getWidth() == kLogoWidth && logo->getHeight() == kLogoHeight) ++s.logoOpen;
    if (s.kit->IAudioTrackMgr()->getCount() > 0) ++s.musicOpen;
    AudioTrack* music = byName(s.kit->IAudioTrackMgr(), 0x20000000, "@ov8/audio/IntroMusic");
    if (music && music->getPosition() >= 0) ++s.musicPlaying;
    Screen* screen = s.kit->IConfigMgr()->get(0);
    s.pixels.push_back(OrvalithTest::readPixel(screen->getRenderer(), s.x, s.y));
    screen->clear(kCleared.r, kCleared.g, kCleared.b, kCleared.a);
    return 0;
}

bool same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class MainIntro : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Main::PIMPL::IntroTimes& times = kit->impl()->introTimes;
        times.fadeIn = 50;
        times.fadeOut = 50;
        seen.kit = kit;
    }
    // The default screen shown at the logo's own size, so the logo is drawn pixel for pixel.
    Screen* showScreen() {
        if (!OrvalithTest::showSoftwareScreen(kit, kLogoWidth, kLogoHeight)) return nullptr;
        Screen* screen = kit->IConfigMgr()->get(0);
        screen->setRenderCallback(watch, &seen);
        return screen;
    }
    void pushKey(SDL_Keycode key) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = key;
        e.key.down = true;
        ASSERT_TRUE(SDL_PushEvent(&e));
    }
    // Milliseconds the intro took; its result in rc.
    long timed(int screenId, int& rc) {
        const auto start = std::chrono::steady_clock::now();
        rc = kit->intro(screenId);
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    // Whether the image manager has made no image so far (closed ones included).
    bool noImageMade() {
        kit->IImageMgr()->info(-1);
        return logText().find("Total elements opened: 0\n") != std::string::npos;
    }
    Seen seen;
};

TEST_F(MainIntro, EscapeOrReturnEndsItAndItLeavesNothingOpen) {
    ASSERT_NE(showScreen(), nullptr);
    struct Case {
        const char* name;
        bool audio;
        bool cursorShown;
        SDL_Keycode key;
    };
    const Case cases[] = {
        {"audio, cursor shown", true, true, SDLK_ESCAPE},
        {"audio, cursor hidden", true, false, SDLK_RETURN},
        {"silent, cursor shown", false, true, SDLK_ESCAPE},
        {"silent, cursor hidden", false, false, SDLK_ESCAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigMgr* config = kit->IConfigMgr();
        if (c.audio) ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
        else config->audioClose();
        ASSERT_TRUE(c.cursorShown ? kit->ICursorMgr()->show() : kit->ICursorMgr()->hide());
        seen = Seen();
        seen.kit = kit;
        kit->impl()->introTimes.hold = 5000;
        pushKey(c.key);

        int rc = 0;
        const long ms = timed(0, rc);
        EXPECT_EQ(rc, 1);
        EXPECT_LT(ms, 4500) << "the key ends the five-second hold";
        EXPECT_GE(seen.frames, 1);
        EXPECT_EQ(seen.logoOpen, seen.frames) << "the logo is up while the intro runs";
        if (c.audio) EXPECT_EQ(seen.musicPlaying, seen.frames) << "and the jingle plays";
        else EXPECT_EQ(seen.musicOpen, 0) << "silent without audio";
        EXPECT_EQ(kit->IImageMgr()->getCount(), 0);
        EXPECT_EQ(kit->IAudioTrackMgr()->getCount(), 0);
        EXPECT_EQ(kit->ICursorMgr()->status(), c.cursorShown ? 9 : 5);
        EXPECT_FALSE(SDL_HasEvent(SDL_EVENT_KEY_DOWN)) << "the intro took the key";
    }
}

TEST_F(MainIntro, AQuitRequestEndsItAndIsNotPassedOn) {
    ASSERT_NE(showScreen(), nullptr);
    kit->impl()->introTimes.hold = 5000;
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    int rc = 0;
    EXPECT_LT(timed(0, rc), 4500) << "the quit request ends the five-second hold";
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(SDL_HasEvent(SDL_EVENT_QUIT));
    SDL_Event e;
    for (int i = 0; i < 100 && kit->update(&e) == 1;) EXPECT_NE(e.type, SDL_EVENT_QUIT) << ++i;
}

TEST_F(MainIntro, TheHoldEndsByItselfAndDrawsTheLogoOverEveryFrame) {
    ASSERT_NE(showScreen(), nullptr);
    // A pixel the logo covers fully, and its colour.
    const int probe = kit->IImageMgr()->loadFromBuffer(Resources::ov8_intro_image,
                                                       int(Resources::ov8_intro_image_size), "probe");
    ASSERT_GT(probe, 0);
    SDL_Surface* pixels = kit->IImageMgr()->get(probe)->getSurface();
    ASSERT_NE(pixels, nullptr);
    SDL_Color logo{0, 0, 0, 0};
    bool found = false;
    for (int y = kLogoHeight / 4; y < kLogoHeight && !found; y += 7)
        for (int x = kLogoWidth / 4; x < kLogoWidth && !found; x += 7) {
            SDL_ReadSurfacePixel(pixels, x, y, &logo.r, &logo.g, &logo.b, &logo.a);
            found = logo.a == 255 && !same(logo, kCleared) && (logo.r | logo.g | logo.b) != 0;
            seen.x = x;
            seen.y = y;
        }
    ASSERT_TRUE(found) << "the logo has an opaque pixel in colour";
    ASSERT_TRUE(kit->IImageMgr()->close(probe));

    kit->impl()->introTimes.hold = 200;
    int rc = 0;
    const long ms = timed(0, rc);
    EXPECT_EQ(rc, 1);
    EXPECT_GE(ms, 200);
    // Every frame after the first starts from the logo the intro drew over the frame before,
    // though the callback cleared it.
    ASSERT_GE(seen.pixels.size(), 3u);
    for (size_t i = 1; i < seen.pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(seen.pixels[i], logo)) << int(seen.pixels[i].r) << "," << int(seen.pixels[i].g) << ","
                                                << int(seen.pixels[i].b);
    }
    EXPECT_EQ(kit->IImageMgr()->getCount(), 0);
}

TEST_F(MainIntro, DoesNotRunWithoutAShownScreenOrItsLogo) {
    ASSERT_TRUE(kit->ICursorMgr()->show());
    EXPECT_EQ(kit->intro(0), 0) << "the default screen is not shown yet";
    EXPECT_EQ(kit->intro(0x04000077), 0) << "no such screen";
    Screen* screen = showScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->hide());
    EXPECT_EQ(kit->intro(0), 0) << "hidden";
    EXPECT_TRUE(noImageMade());
    EXPECT_EQ(kit->ICursorMgr()->status(), 9);

    // A logo image already open under the intro's name: nothing to show, the cursor is put back.
    ASSERT_TRUE(screen->show());
    const int taken = kit->IImageMgr()->loadFromBuffer(Resources::ov8_intro_image,
                                                       int(Resources::ov8_intro_image_size), "@ov8/image/IntroLogo");
    ASSERT_GT(taken, 0);
    ASSERT_TRUE(screen->clear(kCleared.r, kCleared.g, kCleared.b, kCleared.a));
    EXPECT_EQ(kit->intro(0), 0);
    EXPECT_EQ(kit->ICursorMgr()->status(), 9);
    EXPECT_EQ(kit->IImageMgr()->getCount(), 1);
    EXPECT_EQ(seen.frames, 0) << "no hold";
    EXPECT_TRUE(same(OrvalithTest::readPixel(screen->getRenderer(), kLogoWidth / 2, kLogoHeight / 2), kCleared))
        << "no fade";
}

}  // namespace
