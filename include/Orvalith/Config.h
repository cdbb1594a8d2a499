#pragma once
// Screens (a window with its renderer each) and the configuration manager that keeps them,
// drives their per-frame work for the main loop and owns the audio output.
//
// Thread-safety: everything here is for the application thread only. The mixer runs on SDL's
// audio thread; its gains are set from the application thread through the mixer's own calls.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>

struct MIX_Mixer;

namespace Orvalith {

// Renderer driver, an index into the renderer name table (the names handed to SDL).
enum eConfigRendererDriver : int {
    CRD_DEFAULT = 0,  // SDL chooses
    CRD_SOFTWARE = 1,
    CRD_OPENGL = 2,
    CRD_OPENGLES2 = 3,
    CRD_VULKAN = 4,
    CRD_DIRECT3D = 5,
    CRD_DIRECT3D11 = 6,
    CRD_DIRECT3D12 = 7,
    CRD_X11 = 8,
    CRD_METAL = 9,
    CRD_GPU = 10
};

enum eConfigScreenMode : int {
    CSM_WINDOW = 0,
    CSM_FULLSCREEN_DESKTOP = 1,  // fullscreen without a display-mode change
    CSM_FULLSCREEN = 2           // exclusive: with a display-mode change
};

// Audio driver handed to SDL; CAD_DISABLED keeps the audio output from opening.
enum eConfigAudioDriver : int {
    CAD_DISABLED = -1,
    CAD_DEFAULT = 0,  // SDL chooses (SDL_AUDIO_DRIVER from the environment is honoured)
    CAD_WASAPI = 1,
    CAD_DIRECTSOUND = 2
};

// Output rate in Hz; 0 means 44100.
enum eConfigAudioFreq : int { CAF_DEFAULT = 0, CAF_22050 = 22050, CAF_44100 = 44100, CAF_48000 = 48000 };

// SDL audio format value; 0 means signed 16-bit.
enum eConfigAudioSample : int { CAS_DEFAULT = 0, CAS_U8 = 0x0008, CAS_S16 = 0x8010, CAS_F32 = 0x8120 };

// Channel count; 0 means stereo.
enum eConfigAudioMode : int {
    CAM_DEFAULT = 0,
    CAM_MONO = 1,
    CAM_STEREO = 2,
    CAM_SURROUND21 = 3,
    CAM_QUAD = 4,
    CAM_SURROUND41 = 5,
    CAM_SURROUND51 = 6,
    CAM_SURROUND61 = 7,
    CAM_SURROUND71 = 8
};

// Called once per rendered frame: (1 when this frame ends a run of logic ticks else 0, user data).
// Its result is not used.
using ScreenRenderCallback = int (*)(int, void*);

// One output window with its renderer. Until the first show() a screen is only a description;
// show() creates window and renderer. Changing the driver or the mode of a created screen
// re-creates both (every image drops its texture for this screen first); a failed re-creation
// leaves the screen not created (status 0). Other setters act on the live window.
// Unless said otherwise the bool results are true on success.
class ORV_API Screen : public ObjectBase {
public:
    class PIMPL;
    Screen(uint32_t id, const String& name);
    // Frees the icon, the renderer (after the images dropped their textures) and the window.
    ~Screen() override;

    // Creates window and renderer on the first call (initialising SDL's video subsystem when
    // needed) and shows the window. False when video, window or renderer could not be had
    // (logged); the screen then stays not created.
    bool show();
    // False when not created.
    bool hide();
    // 0 not created, 5 hidden, 9 shown.
    int status() const;

    // Keeps a copy of the surface (the caller may free its own) and applies it to the window.
    // False for null or when the copy fails.
    bool setIcon(SDL_Surface* surface);

    // -1 changes nothing (true). False for a value outside the table, or when the re-creation
    // of a created screen fails.
    bool setDriver(eConfigRendererDriver driver);
    eConfigRendererDriver getDriver() const;
    // The driver actually in use; -1 until the first creation.
    int getDriverInUse() const;

    // On a created screen SDL's result; the value is stored in any case.
    bool setVSync(bool on);
    bool getVSync() const;

    // False for a value outside eConfigScreenMode, or when the re-creation fails.
    bool setMode(eConfigScreenMode mode);
    eConfigScreenMode getMode() const;

    // False when a side is below 1. In a fullscreen mode nothing changes (true). On a created
    // screen the window is resized and logical presentation disabled; configured, window and
    // logical sizes all become width x height.
    bool setSize(int width, int height);
    // The live window size when created, else the configured one.
    int getWidth() const;
    int getHeight() const;

    // A side below 1 keeps the current logical value. False for an unknown mode; on a created
    // screen SDL's result.
    bool setLogicalPresentation(int width, int height, SDL_RendererLogicalPresentation mode);
    // Fills each non-null pointer; true.
    bool getLogicalPresentation(int* width, int* height, SDL_RendererLogicalPresentation* mode) const;

    // Moves a created window in window mode; the position is stored in any case. True.
    bool setPosition(int x, int y);
    // The live position when created, else the stored one (SDL_WINDOWPOS_UNDEFINED by default).
    int getX() const;
    int getY() const;

    // Null disables clipping. False without a renderer.
    bool setClipRect(SDL_Rect* rect);
    // Whether clipping is on, filling rect (when not null) with the clip rectangle.
    bool getClipRect(SDL_Rect* rect);
    bool isClipRectEnabled() const;

    // False for an empty title; on a created screen SDL's result. Stored in any case.
    bool setTitle(const String& title);
    const String& getTitle() const;

    // On a created screen SDL's result; stored in any case.
    bool setBorder(bool on);
    bool getBorder() const;

    // The SDL handles; null before creation.
    SDL_Window* getWindow() const;
    SDL_Renderer* getRenderer() const;

    // A new surface with the rendered pixels of a shown screen, owned by the caller; null when
    // the screen is not shown or SDL can't read the pixels.
    SDL_Surface* getSnapshot();
    // Writes a snapshot to a PNG file (the name as given; backslashes read as '/'). A failed write
    // leaves no partial file. False for an empty name, no snapshot or a failed write (logged).
    bool getSnapshot(const String& fileName);

    // Clears the render target to the colour; SDL's result (false without a renderer).
    bool clear(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

    // Null removes the callback. True. The callback runs inside Main::update's frame: it may close
    // screens or reset the configuration manager; Main::Terminate called there does nothing but
    // log an error.
    bool setRenderCallback(ScreenRenderCallback callback, void* userData);

    // Blocking fades over the current screen contents. Each takes milliseconds clamped to
    // 50..10000, sleeping between alpha levels; SDL events are pumped but not handled.
    // True at once when the screen is not shown. A null dst is the whole window, a null src the
    // whole image. False when the image is not open (or has no pixels) or no snapshot can be had;
    // fadeToColor also for a dst narrower or lower than 1.
    bool fadeToImage(int imageId, int milliseconds, SDL_FRect* dst, SDL_FRect* src);
    bool fadeToColor(unsigned char r, unsigned char g, unsigned char b, int milliseconds, SDL_FRect* dst);

    // Dumps the screen's state to the default log; 1, or 0 without one.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// The screens (the screen "default" exists from start-up), the per-frame screen work of the main
// loop and the audio output with its gains.
class ORV_API ConfigMgr : public ManagerBase {
public:
    class PIMPL;
    // Creates the screen "default" (ID 0x04000000) with audio closed and every gain 1.0.
    ConfigMgr();
    // Warns about screens left open, closes an audio output still open, then deletes everything.
    ~ConfigMgr() override;

    // Milliseconds Main::update sleeps after each step that ends with the render part (0 none).
    uint8_t mtfriendly = 0;

    // A new screen, not shown yet; -511 invalid name; -255 name in use; -254 ID present.
    // The version is ignored.
    int create(const String& name, unsigned int version = 0) override;
    // ID 0 is the screen 0x04000000; null when absent.
    Screen* get(int id);
    // The screen owning that window, or null.
    Screen* get(SDL_Window* window);
    // Deletes one screen (after every image dropped its texture for it). With ID 0 every
    // screen, then a new "default" screen is created under the next ID; true when at least one
    // was closed. No screen is protected.
    bool close(int id) override;
    int getCount() const override;
    // 0; -511 invalid name; -255 name in use; -1791 absent ID.
    int setName(int id, const String& name) override;
    // -1 summary (system, drivers, audio); 0 also every screen; an ID also that screen. 1, or 0
    // without a default log.
    int info(int arg) override;

    // 0: closes the audio output, forgets every setting and screen and sets mtfriendly to 0.
    // Other values: deletes every screen and keeps the rest. Then creates the screen "default"
    // and returns create's result. With 0 the new "default" screen is 0x04000000 again, so get(0)
    // and draw target 0 reach it; every other screen ID keeps counting and none is handed out
    // twice (with other values the new "default" screen takes the next ID, as after close(0)).
    int reset(int level);

    // Calls every screen's render callback (shown or not); the last result, -1 when none ran.
    // A callback may close screens, or reset the manager (reset(0)): the screens not called yet
    // went with it and are not called.
    int renderCallback(int endsLogicRun);
    // Presents every shown screen and counts its frame; 0.
    int render();
    // Starts or stops text input on every shown screen; 0.
    int screenTextInput(bool on);

    // Opens the mixer on the default playback device (0 arguments mean 44100 Hz, signed
    // 16-bit, stereo), closing an open output first, and applies the master gain. False when
    // the driver is CAD_DISABLED, or SDL audio, the mixer library or the device can't be had
    // (logged); the output is then closed and SDL's audio subsystem left as it was found.
    bool audioInit(eConfigAudioFreq freq, eConfigAudioSample sample, eConfigAudioMode mode);
    // Closes every audio track, the mixer and what audioInit initialised of SDL; true.
    bool audioClose();
    // The mixer's actual format into each non-null pointer; false when closed or unreadable.
    bool audioStatus(eConfigAudioFreq* freq, eConfigAudioSample* sample, eConfigAudioMode* mode);
    // Stored only while the output is closed (true). False for a value outside the enumeration.
    bool audioSetDriver(eConfigAudioDriver driver);
    eConfigAudioDriver audioGetDriver() const;
    // SDL's current audio driver while open, else null.
    const char* audioGetDriverInUse() const;
    // Clamped to 0..2 and stored; with an open output the mixer's result. False (nothing
    // changes) for NaN.
    bool audioSetMasterGain(float gain);
    float audioGetMasterGain() const;
    // Clamped to 0..2; tags 1, 2 and 4 set their own gain, any other the custom gain (8); the
    // open tracks of that tag follow. False (nothing changes) for NaN.
    bool audioSetTagGain(eAudioTrackTag tag, float gain);
    // The gain of tag 1, 2, 4 or 8; 1.0 for any other value.
    float audioGetTagGain(eAudioTrackTag tag) const;
    // The mixer while the audio output is open, else null.
    MIX_Mixer* audioGetMixer() const;

    // ---- Configuration file ("ov8_config": mtfriendly, every screen but "OV8 Setup", audio) ----

    // Writes the configuration to the file name (".xml" is appended unless the name ends in
    // ".xml", ".tsx" or ".tmx") when archivePath is empty, else as the "OV8_XML" block name of the
    // archive file archivePath (created when missing; a path without ".cdc" finds the archive a
    // previous save made). 0; -1791 the document could not be made (for instance while a document
    // "ov8_config" is open); otherwise the failed write's code (logged).
    int save(const String& name, const String& archivePath);
    // Read a configuration and apply it: values out of range take their defaults, screens are
    // found by name or created, the audio output is reopened when the file says it was open.
    // 0; the XML loader's code: -511 empty file name, -510 a file name that makes no valid
    // document name, -255 also for a missing or unreadable file (the loader reads and parses in
    // one step) or a file that does not parse; -1791 document not open; -255 a "general",
    // "video" or "audio" section is missing (sections before it stay applied).
    int loadFromFile(const String& fileName);
    // The same from the "OV8_XML" block name of an archive file or an open archive: XMLMgr::load's
    // codes (-1791 also for an archive ID that is not open), then as above.
    int load(const String& archivePath, const String& name);
    int load(int archiveId, const String& name);

    // ---- Setup dialog ----

    // Shows the setup dialog in a window of its own ("OV8 Setup") and runs its loop on
    // Main::update until the user leaves it: 0 when OK was pressed with a configuration loaded or
    // saved in this run (the application should load it and run), -1 to exit (Exit, q, the window
    // closed, "Yes" to leaving without a saved configuration, or any failure). The configuration
    // is the "OV8_XML" block configName of the archive; customLayout names an "OV8_XML" block of a
    // layout merged over the built-in one (empty: none). Everything the dialog opened is closed
    // again before it returns; its settings carry over to the next run.
    // The archive file (empty: "setup.cdc") is opened, or created when missing (a name without
    // ".cdc" finds the archive an earlier run created), and closed again.
    int setup(const String& configName, const String& archiveFile, const String& customLayout);
    // The same on an open archive, which stays open; -1 for an ID below 1.
    int setup(const String& configName, int archiveId, const String& customLayout);

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
