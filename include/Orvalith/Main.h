#pragma once
// The facade: Main::Instance() starts the kit and every manager, Main::update() is the whole
// main-loop step, Main::Terminate() shuts everything down in a fixed order.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

union SDL_Event;

namespace Orvalith {

class Tool;
class LogMgr;
class ConfigMgr;
class Timer;
class ArchiveMgr;
class XMLMgr;
class AudioTrackMgr;
class ImageMgr;
class CursorMgr;
class TileMgr;
class SpriteMgr;
class FontMgr;
class GFX;
class Physics;
class GUIMgr;
class SceneMgr;
class NetTCP;

// Exceptions: the kit throws none, and does not catch what application code it calls on the
// application thread throws (a callback, a hook, a factory, initialize, an application layer's
// method). Such an exception passes through the kit call to its caller, and leaves the kit as
// after a call that ended: its passes are over (Terminate works again), the closes made before
// the throw are carried out, and a level load it interrupts leaves nothing open. On the kit's own
// threads (NetTCP's server callback) an exception leaving the core callback is caught there,
// logged as an error, and the message rejected.
//
// Threads: the application thread, the one whose call created the facade, makes every call here.
// While the facade exists, Instance, isInit and the manager accessors only read and may be called
// from any thread (the kit's own threads reach the default log that way).
class ORV_API Main final : public Base {
public:
    class PIMPL;

    // The facade, created on first use (SDL's event subsystem and every manager with it).
    // Not guarded against concurrent first calls: call it from the application thread. The thread
    // of the call that creates it is the one Terminate ends it on.
    static Main* Instance();
    // Deletes the facade and every manager; a later Instance() starts afresh. Called from any code
    // the kit calls (a render, widget, trigger, camera, layer, physics tile or NetTCP server
    // callback, a console command, a scene object's hooks, initialize or destructor, a scene
    // object factory, an application layer, or a destructor a close or the shut-down runs), on
    // whichever thread that code runs, it does nothing but log an error: call it on the
    // application thread after the kit call that ran that code (Main::update, the scene or GUI
    // pass, the level load, the close, the sweep) has returned. Called on any other thread than
    // the one that created the facade, it does nothing but log an error too. Code SDL calls
    // (event watchers, event filters) is not code the kit calls, even while a kit call runs
    // (creating a window in Screen::show), and must not call Terminate.
    static void Terminate();
    // True while the facade exists.
    static bool isInit();

    Tool* ITool();
    LogMgr* ILogMgr();
    ConfigMgr* IConfigMgr();
    Timer* ITimer();
    ArchiveMgr* IArchiveMgr();
    XMLMgr* IXMLMgr();
    AudioTrackMgr* IAudioTrackMgr();
    ImageMgr* IImageMgr();
    CursorMgr* ICursorMgr();
    TileMgr* ITileMgr();
    SpriteMgr* ISpriteMgr();
    FontMgr* IFontMgr();
    GFX* IGFX();
    Physics* IPhysics();
    GUIMgr* IGUIMgr();
    // Null while Terminate deletes the scenes (their objects' destructors may ask).
    SceneMgr* ISceneMgr();
    NetTCP* INetTCP();

    // One main-loop step. Returns 1 with an SDL event (or the kit's event OV8_EVENT_TYPE with
    // code EC_RENDERED when a frame was rendered, EC_IDLE when nothing was due), or 0 when the
    // application should run one logic step now. With no logic rate every call without an
    // event runs a tick and renders, and returns 0. A null event uses an internal one.
    int update(SDL_Event* event);
    // Fraction of a logic period elapsed since the last logic tick, in [0, 1); 0 without a logic rate.
    float getLogicTime() const;
    // Seconds of the last frame (at most 0.25 with a logic rate).
    float getDeltaTime() const;

    // 1 pressed, 0 released: SDL's keyboard state for the key's scancode, read through the array
    // of SDL_GetKeyboardState that the logic steps of Main::update fetch; 0 before the first logic
    // step and for a key without a scancode. SDL changes that state only for keys the system
    // reports: events pushed with SDL_PushEvent reach Main::update (and the GUI) but leave it as
    // it is, so keys played by a script are seen as events only.
    int getKeyState(unsigned int key);
    // SDL's name of the key code; "" for a key without one.
    const char* getKeyName(unsigned int key);
    // ID of the screen with the keyboard focus; -1 none; -1791 a window that is no screen's.
    int getKeyboardFocus() const;

    const String& getVersion();
    const String& getCopyright();
    // Writes version, copyright and build date to the default log.
    void printVersion();
    // True when the kit is at least major.minor; otherwise logs an error and returns false.
    bool requireVersion(unsigned char major, unsigned char minor);
    // Writes the version to the default log; 1, or 0 without a default log.
    int info(int arg) override;

    // The intro on a shown screen: the kit's logo fades in over two seconds with its jingle
    // (when the audio output is open), stays up to five seconds, then everything fades to black
    // over one second; the mouse cursor is hidden meanwhile. Escape, Return or a quit request
    // ends the wait early. The intro runs the main loop itself and keeps every event it takes,
    // a quit request included (SDL_HasEvent cannot see it afterwards). 1 when it ran; 0, with
    // nothing changed, when no screen has that ID or it is not shown; 0 when the logo could not
    // be loaded (a logo image of its name is open).
    int intro(int screenId);
    PIMPL* impl() const { return pImpl; }

private:
    Main();
    ~Main();
    static Main* mInstance;
    PIMPL* pImpl;
};

}  // namespace Orvalith
