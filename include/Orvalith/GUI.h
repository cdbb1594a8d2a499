#pragma once
// The GUI: the GUI manager, its consoles and their widgets. The manager creates the default
// console "Orvalith VEZ Console" (ID 0x44000000) at start-up, disabled until the application
// shows it; the log can echo into it.

#include <Orvalith/Object.h>

union SDL_Event;

namespace Orvalith {

// A GUI element. Status: 0 disabled, 5 hidden, 9 shown.
class ORV_API Widget : public CMemAllocator {
public:
    class PIMPL;
    Widget(int id, const String& name);
    ~Widget();
    int status() const;
    // Shows the widget (enabling a disabled one); 0.
    int show();
    // Hides the widget; 0.
    int hide();
    // Disables the widget: neither updated nor drawn; 0.
    int disable();
    int getID() const;

private:
    PIMPL* pImpl;
};

// A text console: a base widget carrying its visibility and the lines printed into it.
class ORV_API Console : public ObjectBase {
public:
    class PIMPL;
    Console(uint32_t id, const String& name);
    ~Console() override;

    // Appends formatted text, split at its newlines, while the console is not disabled; always 0.
    // May be called from any thread.
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Widget* baseWidget();
    // Runs a command line: its words (split at white space) go to the command named by the first
    // one, "cur" (CursorMgr::cmdCur). That command's result; -1 for an empty line or an unknown
    // command. Application thread only.
    int executeCmd(const String& line);

    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API GUIMgr : public ManagerBase {
public:
    class PIMPL;
    // Creates the default console (ID 0x44000000), disabled.
    GUIMgr();
    ~GUIMgr() override;

    // kindAndVersion's top byte picks the kind: 0x44000000 a console. -511 invalid name; -255
    // name in use; -254 a kind this build cannot make; -253 the ID could not be inserted.
    int create(const String& name, unsigned int kindAndVersion) override;
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const String& name) override;
    int info(int arg) override;

    // The console with that ID; null outside 0x44000000..0x44FFFFFF or when not open.
    Console* getConsole(int id);
    // Offers an event to the consoles; 1 when one took it, else 0. The kit's event with code 1
    // is the logic tick.
    int update(SDL_Event* event);
    // Draws the consoles onto their screens; 0.
    int render();

    // The kit's built-in GUI fonts, compiled into the library: white anti-aliased (the default of
    // GUI text and of scene object labels) and black. Loaded through the font manager on first use,
    // and again whenever the application has closed the remembered one (under a new ID); their
    // cursor glyph is '_'. The font's ID, or -1 when it cannot be loaded (a font of that name
    // is already open, for one). The manager closes them when it goes.
    int getFontWhiteAA() const;
    int getFontBlack() const;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
