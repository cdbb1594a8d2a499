/*
 * Keeps the kit's screens and its one audio output, with the state of both in a private part that
 * reset(0) replaces as a whole. Screens are held by ID: renderCallback runs the callbacks they
 * carry and render presents the shown ones, while reset and close(0) finish by making a fresh
 * "default" screen. For audio, the driver is chosen first, then audioInit brings up SDL's
 * subsystem, the mixer library and the mixer in that order, and releaseAudio takes them down in
 * reverse. Gains may be set before audio is open: they are stored, and the master gain is applied
 * when the mixer is created.
 */
#include "core/ConfigMgrPrivate.h"

#include <Orvalith/Audio.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/FacadeState.h"
#include "core/ScreenPrivate.h"

namespace Orvalith {

namespace {

// Also the ID of the first screen, which get() relies on when it turns 0 into this value.
constexpr uint32_t kScreenPrefix = 0x04000000;

const ManagerTraits kConfigTraits = {
    "ConfigMgr",
    "\n[Configuration Manager] Info:\n",
    "- There is not any screen created.\n",
    "\n[ConfigMgr] Warning: couldn't create new screen '%s' as its name is already in use.\n",
    "\n[ConfigMgr] Warning: couldn't modify the screen name to '%s' as it is already in use.\n"};

// Names handed to SDL as SDL_AUDIO_DRIVER, indexed by eConfigAudioDriver.
constexpr const char* kAudioDriverNames[] = {"default", "wasapi", "directsound"};
constexpr int kAudioDriverCount = static_cast<int>(sizeof kAudioDriverNames / sizeof kAudioDriverNames[0]);

// Upper limit for the master gain and the tag gains alike; 1.0 leaves the level unchanged.
constexpr float kMaxGain = 2.0f;

// Private parts reset(0) has replaced: a frame loop holding one sees that it went (a new one may
// take the same address).
uint64_t replacedParts = 0;


// The cast is unchecked: it holds because create() puts nothing but Screen objects into this
// manager.
Screen::PIMPL& screenOf(ObjectBase* object) { return *static_cast<Screen*>(object)->impl(); }

// Returns either a literal or the caller's buffer, so the buffer must live as long as the result
// is used. A format without a case is printed in decimal: 0x8020 gives "Format 32800".
const char* formatName(int format, char* buffer, size_t size) {
    switch (format) {
        case 0x8010: return "16bits";
        case 0x8120: return "32bits floating point";
        case 8: return "8bits";
        default: snprintf(buffer, size, "Format %d", format); return buffer;
    }
}

// Same contract as formatName: the result may point into buffer. The table starts at one channel,
// so 2 reads names[1], "Stereo", while 0 or 9 falls through to the numbered text.
const char* channelName(int channels, char* buffer, size_t size) {
    static const char* const names[] = {"Mono",         "Stereo",       "Surround 2.1", "Quad",
                                        "Surround 4.1", "Surround 5.1", "Surround 6.1", "Surround 7.1"};
    if (channels >= 1 && channels <= 8) return names[channels - 1];
    snprintf(buffer, size, "Mode %d (channels)", channels);
    return buffer;
}

}  // namespace

ConfigMgr::PIMPL::PIMPL() : PIMPL_M(kScreenPrefix, kConfigTraits) {
    setup = newSetup();
    if (!setup) Internal::fatalError("Out of memory for SetupMgr allocation.");
}

ConfigMgr::PIMPL::~PIMPL() {
    deleteSetup(setup);
    setup = nullptr;
}

// The mixer must go before the library that made it, and the library before the audio subsystem it
// plays through. It also serves an audioInit that failed to create its mixer, hence the null test.
// Call it only after MIX_Init has succeeded, since MIX_Quit is the counterpart of that call.
void ConfigMgr::PIMPL::releaseAudio() {
    if (mixer) MIX_DestroyMixer(mixer);
    mixer = nullptr;
    MIX_Quit();
    if (audioSubsystemOwned) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioSubsystemOwned = false;
    audioOpen = 0;
}

// pImpl must be null before reset reads it: that is how reset knows there is no earlier part to
// close and no earlier ID count to carry over.
ConfigMgr::ConfigMgr() : pImpl(nullptr) { reset(0); }

// Leftover screens are reported while the private part still holds them. Audio is released
// directly here, without audioClose's detour through Main to close the tracks.
ConfigMgr::~ConfigMgr() {
    pImpl->reportLeftovers(1, this);
    if (pImpl->audioOpen) {
        fail(0, LL_WARNING, "\n[ConfigMgr] Warning: audio subsystem is still opened, closing it now.\n");
        pImpl->releaseAudio();
    }
    delete pImpl;
}

// Level 0 starts again from defaults: audio is closed, and gains, driver choice, setup state and
// mtfriendly are lost. Any other level replaces only the screens and leaves audio and settings as
// they are. Both return the ID of the new default screen.
int ConfigMgr::reset(int level) {
    if (level == 0 || !pImpl) {
        const uint32_t created = pImpl ? pImpl->stat.total : 0;
        if (pImpl) {
            // Must run while the old part exists, as it reads the mixer from there.
            audioClose();
            delete pImpl;
            // Tells a renderCallback further up the stack that the part it holds is gone.
            ++replacedParts;
        }
        pImpl = new (std::nothrow) PIMPL();
        if (!pImpl) Internal::fatalError("Out of memory for ConfigMgr allocation.");
        mtfriendly = 0;
        // With every screen gone the new default screen takes the first ID again: it is screen 0,
        // the target 0 of every draw. The count then goes on past every ID handed out before, so
        // no other ID comes back.
        const int id = create("default");
        // Added after create(), because raising the count first would take the first ID away from
        // the default screen. With 5 screens counted before and 1 now, the count goes on from 6.
        pImpl->stat.total += created;
        return id;
    }
    pImpl->closeObjects(0);
    return create("default");
}

// The factory returns null when memory runs out, leaving that case to createObject along with the
// name check. The unsigned argument is ignored.
int ConfigMgr::create(const String& name, unsigned int) {
    return pImpl->createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
        return new (std::nothrow) Screen(id, n);
    });
}

// Accepts 0 as a short name for the first screen, so get(0) looks up 0x04000000. Null when that
// screen has been closed.
Screen* ConfigMgr::get(int id) {
    if (id == 0) id = static_cast<int>(kScreenPrefix);
    return static_cast<Screen*>(pImpl->find(id));
}

Screen* ConfigMgr::get(SDL_Window* window) {
    // Without this test a null argument would match a screen that has no window.
    if (!window) return nullptr;
    for (auto& entry : pImpl->objects)
        if (screenOf(entry.second).window == window) return static_cast<Screen*>(entry.second);
    return nullptr;
}

// Closing by ID may leave no screen at all, but close(0) makes a new default one through reset(1).
// The result is that of the closing, not of the reset.
bool ConfigMgr::close(int id) {
    // A screen's destructor has every image drop its texture before the renderer goes.
    if (id != 0) return pImpl->closeObjects(id);
    const bool closed = pImpl->closeObjects(0);
    reset(1);
    return closed;
}

int ConfigMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int ConfigMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

// Returns the result of the last callback run, or -1 when none ran. The IDs are collected first
// because a callback may change the screen map, which would invalidate an iterator over it; a
// screen created during the pass waits for the next one.
int ConfigMgr::renderCallback(int endsLogicRun) {
    Internal::KitPass pass;
    PIMPL* const p = pImpl;
    const uint64_t part = replacedParts;
    p->frameIds.clear();
    for (auto& entry : p->objects)
        if (screenOf(entry.second).callback) p->frameIds.push_back(entry.first);
    // Looked up again before each call: a callback may close screens, or reset the manager, whose
    // private part (and the list with it) is gone then.
    int result = -1;
    // The order of the two tests matters: after a reset(0) p points to freed memory, so
    // replacedParts is compared before p->frameIds is touched.
    for (size_t i = 0; replacedParts == part && i < p->frameIds.size(); ++i) {
        ObjectBase* object = p->find(static_cast<int>(p->frameIds[i]));
        if (!object) continue;
        Screen::PIMPL& screen = screenOf(object);
        // An earlier callback in this pass may have removed this one since the list was made.
        if (screen.callback)
            result = Internal::callApplication([&screen, endsLogicRun] { return screen.callback(endsLogicRun, screen.userData); });
    }
    return result;
}

int ConfigMgr::render() {
    for (auto& entry : pImpl->objects) {
        Screen::PIMPL& screen = screenOf(entry.second);
        // Screens in another state are neither presented nor counted in renderedFrames.
        if (screen.status != Screen::PIMPL::kShown) continue;
        SDL_RenderPresent(screen.renderer);
        ++screen.renderedFrames;
    }
    return 0;
}

int ConfigMgr::screenTextInput(bool on) {
    for (auto& entry : pImpl->objects) {
        Screen::PIMPL& screen = screenOf(entry.second);
        if (screen.status != Screen::PIMPL::kShown) continue;
        if (on)
            SDL_StartTextInput(screen.window);
        else
            SDL_StopTextInput(screen.window);
    }
    return 0;
}

// Opens the output, closing one that is already open first, tracks included. On failure it undoes
// what it had started and returns false. A disabled driver is turned away at once, before its
// value could index kAudioDriverNames.
bool ConfigMgr::audioInit(eConfigAudioFreq freq, eConfigAudioSample sample, eConfigAudioMode mode) {
    PIMPL& p = *pImpl;
    if (p.audioDriver == CAD_DISABLED) return false;
    if (p.audioOpen) audioClose();

    // When the application has already started SDL's audio, the driver in use stays as it is and
    // audioSubsystemOwned stays false, so closing leaves the subsystem running.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (p.audioDriver != CAD_DEFAULT) {
            // The hint must be set before the subsystem starts, since SDL picks its driver then.
            // Override priority makes it win over an environment variable of the same name.
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, kAudioDriverNames[p.audioDriver], SDL_HINT_OVERRIDE);
            p.audioHintSet = true;
        } else if (p.audioHintSet) {
            SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
            p.audioHintSet = false;
        }
        if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
            return fail(false, LL_ERROR, "\n[ConfigMgr] Error: couldn't initialize SDL audio subsystem (%s)\n",
                        SDL_GetError());
        p.audioSubsystemOwned = true;
    }

    if (!MIX_Init()) {
        fail(0, LL_ERROR, "\n[ConfigMgr] Error: couldn't initialize SDL3_mixer library (%s)\n", SDL_GetError());
        // releaseAudio is not used here: it would call MIX_Quit for a MIX_Init that failed.
        if (p.audioSubsystemOwned) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        p.audioSubsystemOwned = false;
        return false;
    }

    // Each default is replaced separately: asking for 48000 Hz with the other two left at default
    // opens 48000 Hz, signed 16 bits, stereo.
    SDL_AudioSpec spec;
    spec.format = static_cast<SDL_AudioFormat>(sample != CAS_DEFAULT ? sample : CAS_S16);
    spec.channels = mode != CAM_DEFAULT ? mode : CAM_STEREO;
    spec.freq = freq != CAF_DEFAULT ? freq : CAF_44100;
    p.mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec);
    if (!p.mixer) {
        fail(0, LL_ERROR, "\n[ConfigMgr] Error: couldn't create mixer device (%s)\n", SDL_GetError());
        p.releaseAudio();
        return false;
    }

    p.audioOpen = 1;
    // These are the values asked for. What the mixer really runs at may differ, and audioStatus
    // and info query it for that.
    p.frequency = spec.freq;
    p.sampleFormat = spec.format;
    p.channels = spec.channels;
    // A new mixer knows nothing of a gain set earlier, so the stored one is applied now.
    audioSetMasterGain(p.masterGain);
    return true;
}

bool ConfigMgr::audioClose() {
    if (!pImpl->audioOpen) return true;
    // Tracks play on the mixer: they go first.
    if (Main::isInit())
        if (AudioTrackMgr* tracks = Main::Instance()->IAudioTrackMgr()) tracks->close(0);
    pImpl->releaseAudio();
    return true;
}

// Each pointer may be null when that value is not wanted. On false none of them has been written.
bool ConfigMgr::audioStatus(eConfigAudioFreq* freq, eConfigAudioSample* sample, eConfigAudioMode* mode) {
    if (!pImpl->audioOpen) return false;
    SDL_AudioSpec spec;
    if (!MIX_GetMixerFormat(pImpl->mixer, &spec)) return false;
    if (freq) *freq = static_cast<eConfigAudioFreq>(spec.freq);
    if (sample) *sample = static_cast<eConfigAudioSample>(spec.format);
    if (mode) *mode = static_cast<eConfigAudioMode>(spec.channels);
    return true;
}

bool ConfigMgr::audioSetDriver(eConfigAudioDriver driver) {
    if (driver < CAD_DISABLED || driver >= kAudioDriverCount)
        return fail(false, LL_WARNING, "\n[ConfigMgr] Warning: unknown audio driver %d.\n", static_cast<int>(driver));
    // The choice counts at the next audioInit. While audio is open a valid driver still returns
    // true but is not stored, so close the audio before changing it.
    if (!pImpl->audioOpen) pImpl->audioDriver = driver;
    return true;
}

eConfigAudioDriver ConfigMgr::audioGetDriver() const { return static_cast<eConfigAudioDriver>(pImpl->audioDriver); }

const char* ConfigMgr::audioGetDriverInUse() const { return pImpl->audioOpen ? SDL_GetCurrentAudioDriver() : nullptr; }

bool ConfigMgr::audioSetMasterGain(float gain) {
    // NaN has to be caught here, since every comparison in the clamp is false for it and it would
    // pass through unchanged.
    if (std::isnan(gain)) return fail(false, LL_WARNING, "\n[ConfigMgr] Warning: master gain is not a number.\n");
    // A gain of 3.0 is stored as 2.0 and -1.0 as 0. It is stored even without a mixer, for
    // audioInit to apply.
    pImpl->masterGain = SDL_clamp(gain, 0.0f, kMaxGain);
    return pImpl->mixer ? MIX_SetMixerGain(pImpl->mixer, pImpl->masterGain) : true;
}

float ConfigMgr::audioGetMasterGain() const { return pImpl->masterGain; }

// Tag gains live in this manager and not on the mixer: the new value is stored, then handed to the
// track manager, if there is one, to update its tracks. The mixer passed along is null while audio
// is closed.
bool ConfigMgr::audioSetTagGain(eAudioTrackTag tag, float gain) {
    if (std::isnan(gain)) return fail(false, LL_WARNING, "\n[ConfigMgr] Warning: gain of tag %d is not a number.\n", tag);
    gain = SDL_clamp(gain, 0.0f, kMaxGain);
    switch (tag) {
        case ATT_MUSIC: pImpl->musicGain = gain; break;
        case ATT_SFX: pImpl->sfxGain = gain; break;
        case ATT_VOICE: pImpl->voiceGain = gain; break;
        default: pImpl->customGain = gain; break;
    }
    if (Main::isInit())
        if (AudioTrackMgr* tracks = Main::Instance()->IAudioTrackMgr()) tracks->updateGain(tag, gain, pImpl->mixer);
    return true;
}

float ConfigMgr::audioGetTagGain(eAudioTrackTag tag) const {
    switch (tag) {
        case ATT_MUSIC: return pImpl->musicGain;
        case ATT_SFX: return pImpl->sfxGain;
        case ATT_VOICE: return pImpl->voiceGain;
        case ATT_CUSTOM: return pImpl->customGain;
        default: return 1.0f;
    }
}

MIX_Mixer* ConfigMgr::audioGetMixer() const { return pImpl->mixer; }

// Returns 0 without a default log and 1 otherwise. Each pushIndent needs its popIndent on the same
// path, or the log's later output stays shifted.
int ConfigMgr::info(int arg) {
    Log* log = defaultLog();
    if (!log) return 0;
    PIMPL& p = *pImpl;
    log->msg(LL_INFO, "\n[Configuration Manager] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);

    log->msg(LL_INFO, "General:\n");
    log->pushIndent(2);
    if (mtfriendly != 0)
        log->msg(LL_INFO, "- Multithread friendly: enabled (%d)\n", mtfriendly);
    else
        log->msg(LL_INFO, "- Multithread friendly: disabled\n");
    log->popIndent();
    log->msg(LL_INFO, "\n");

    log->msg(LL_INFO, "Graphics:\n");
    log->pushIndent(2);
    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    if (displays && count > 0) {
        log->msg(LL_INFO, "- Available displays:\n");
        log->pushIndent(2);
        for (int i = 0; i < count; ++i) {
            SDL_Rect bounds = {0, 0, 0, 0};
            SDL_GetDisplayBounds(displays[i], &bounds);
            const char* name = SDL_GetDisplayName(displays[i]);
            // SDL may return null for a name, which must not reach %s.
            log->msg(LL_INFO, "Display %d '%s' - %dx%d at %d,%d\n", static_cast<int>(displays[i]), name ? name : "",
                     bounds.w, bounds.h, bounds.x, bounds.y);
        }
        log->popIndent();
    } else {
        log->msg(LL_INFO, "No displays available.\n");
    }
    // SDL hands over the array, and freeing null is harmless, so this one call covers both
    // branches.
    SDL_free(displays);
    log->msg(LL_INFO, "\n");
    const int renderDrivers = SDL_GetNumRenderDrivers();
    if (renderDrivers > 0) {
        log->msg(LL_INFO, "- Available renderer drivers:\n");
        log->pushIndent(2);
        for (int i = 0; i < renderDrivers; ++i) log->msg(LL_INFO, "'%s'\n", SDL_GetRenderDriver(i));
        log->popIndent();
    } else {
        log->msg(LL_INFO, "No built-in renderer drivers.\n");
    }
    // The screens are listed under the graphics heading.
    p.dumpObjects(arg, log);
    log->popIndent();

    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "Audio:\n");
    log->pushIndent(2);
    SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
    if (devices && count > 0) {
        log->msg(LL_INFO, "- Available audio devices:\n");
        log->pushIndent(2);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(devices[i]);
            log->msg(LL_INFO, "Device '%d' '%s'\n", static_cast<int>(devices[i]), name ? name : "");
        }
        log->popIndent();
    } else {
        log->msg(LL_INFO, "No audio devices available.\n");
    }
    SDL_free(devices);
    log->msg(LL_INFO, "\n");
    const int audioDrivers = SDL_GetNumAudioDrivers();
    if (audioDrivers > 0) {
        log->msg(LL_INFO, "- Available audio drivers:\n");
        log->pushIndent(2);
        for (int i = 0; i < audioDrivers; ++i) log->msg(LL_INFO, "'%s'\n", SDL_GetAudioDriver(i));
        log->popIndent();
    } else {
        log->msg(LL_INFO, "No built-in audio drivers.\n");
    }
    log->msg(LL_INFO, "\n");
    if (p.audioOpen) {
        log->msg(LL_INFO, "- Audio output:\n");
        log->pushIndent(2);
        SDL_AudioSpec spec;
        if (MIX_GetMixerFormat(p.mixer, &spec)) {
            // Both buffers must outlive the msg call below, which may print straight from them.
            char formatText[32], channelText[32];
            const char* driver = SDL_GetCurrentAudioDriver();
            log->msg(LL_INFO, "Driver '%s' - %dHz - %s - %s\n", driver ? driver : "", spec.freq,
                     formatName(spec.format, formatText, sizeof formatText),
                     channelName(spec.channels, channelText, sizeof channelText));
            log->msg(LL_INFO,
                     "Master gain %.2f - Music gain %.2f - SFX gain %.2f - Voice gain %.2f - Custom gain %.2f\n",
                     static_cast<double>(p.masterGain), static_cast<double>(p.musicGain),
                     static_cast<double>(p.sfxGain), static_cast<double>(p.voiceGain),
                     static_cast<double>(p.customGain));
        } else {
            log->msg(LL_INFO, "Error querying mixer format.\n");
        }
        log->popIndent();
    } else {
        log->msg(LL_INFO, "Audio output is not initialized.\n");
    }
    log->popIndent();

    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

}  // namespace Orvalith
