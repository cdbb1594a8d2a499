#pragma once
// The GUI: the GUI manager, its consoles and their widgets. The manager creates the default
// console "Orvalith VEZ Console" (ID 0x44000000) at start-up, disabled until the application
// shows it; the log can echo into it.
//
// Threads: every call in this header is made on the application thread, but Console::print and
// Console::vPrint, which any thread may call.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <cstdarg>

union SDL_Event;

namespace Orvalith {

class Archive;
class Panel;

// How a panel takes input: a modal panel in front shields every panel behind it; an ephemeral
// panel hides itself when its time to live has run out and is then closed.
enum ePanelType : int { PT_MODELESS = 0, PT_MODAL = 1, PT_EPHEMERAL = 2 };

// The kind of a widget (its type field): one bit per kind; 0 is a plain base widget.
enum eWidgetType : int {
    WT_LABEL = 1,
    WT_IMAGE = 2,
    WT_BUTTON = 4,
    WT_CHECKBOX = 8,
    WT_PROGRESSBAR = 16,
    WT_HSLIDER = 32,
    WT_VSLIDER = 64,
    WT_TEXTBOX = 128,
    WT_LISTBOX = 256
};

// A widget's state, which also picks its skin. Operations taking a state accept -1: setters then
// act on all five states, getters on the current one.
enum eWidgetState : int {
    WS_NORMAL = 0,
    WS_HOVERED = 1,
    WS_PRESSED = 2,
    WS_ACTIVE = 3,       // released after a press, or by the shortcut key; lasts one update pass
    WS_DEACTIVATED = 4   // shown but not interactive
};

// Feature bits of a widget (setFeatures).
enum eWidgetFeature : unsigned int {
    WF_FADING = 0x10000,             // show and hide fade over 500 ms
    WF_DRAGDROP = 0x20000,           // the left button drags the widget
    WF_ENCLOSE = 0x40000,            // positions are clamped fully inside the container
    WF_DETACH = 0x80000,             // limits come from the screen instead of the parent panel
    WF_BGFIT = 0x100000,             // a background image or sprite does not resize the widget
    WF_BGDISABLE = 0x200000,         // no background is drawn
    WF_EVENTS = 0x400000,            // reacts to input and pushes events; else stays normal
    WF_MOUSEOVER_EVENT = 0x800000,   // event 8 in every update pass while hovered, pressed or active
    WF_LOSTFOCUS_EVENT = 0x1000000,  // event 16 once when the cursor leaves
    WF_TEXTBOX_MULTILINE = 0x2000000,
    WF_TEXTBOX_READONLY = 0x4000000,
    WF_LISTBOX_AUTOSORT = 0x8000000
};

// Bits of Widget::update's result (-1 when the widget is not shown).
enum eWidgetUpdate : int {
    WU_INSIDE = 0x01,     // the cursor is over the widget (not deactivated, not the neutral event)
    WU_NOEVENTS = 0x10,   // the widget lacks WF_EVENTS
    WU_DRAGGED = 0x20,    // a drag started or moved the widget
    WU_CONSUMED = 0x40,   // a hovered text box or list box took the event
    WU_PRESSED = 0x80,    // a left press turned the widget from hovered to pressed
    WU_RADIO = 0x100      // a radio check box asks its panel to check it
};

// The event type a widget receives when it must not react to the real event: it returns to
// normal.
constexpr unsigned int GUI_NEUTRAL_EVENT_TYPE = 0xCFED;

// Callback of a widget state: called with the state's two data pointers; its result is ignored.
typedef int (*WidgetCallback)(void* data1, void* data2);

// One retained GUI element: a rectangle on a screen with a look per state (five skins), an
// optional text, a value and a range, feature bits and a visibility status. Kinds derive from it;
// an operation a kind does not support returns -1 and changes nothing.
//
// Widget events are the kit's event (OV8_EVENT_TYPE) with user.code 4 (activated), 8 (mouse over)
// or 16 (lost focus); user.data1 points to the widget's ID (uint32_t) and user.data2 to its value
// (int), read when the event is handled. Destroying a widget removes its pending events from the
// queue. Positions read from events are taken in the logical coordinates of CursorMgr::getX/getY.
//
// Codes: -511 a state outside -1..4 where a single one is needed (and state -1 where refused), a
// negative border width or corner, an empty name; -510 an empty resource name (archive-file
// overloads); -509 state -1 for setBgImage by archive file; -1791 a font or image that does not
// exist; -255 a sprite that does not exist; -254 a sprite animation that does not exist; the
// image, sprite and archive managers' load codes. A refused call changes nothing. A call whose
// result is not given returns 0; a getter returns the value, or writes it through the non-null
// pointers and returns 0. The colour, border and font setters given a state outside -1..4 change
// nothing and return 0.
class ORV_API Widget : public CMemAllocator {
public:
    class PIMPL;
    // Hidden, 15 x 15 at 0,0, margins 3, no features, five grey skins with a white border. The
    // parent panel contains it until the panel closes; without one the container is screen 0.
    Widget(unsigned int id, const String& name, Panel* parent);
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Dumps the widget to the default log (flag 0 adds a header and indents); 1.
    virtual int info(int flag);
    // Sizes below 8 become 8; then clamped to the container. -1 (no change) for a parentless or
    // detached widget while it fades. Position and text offset are not recomputed. 0.
    virtual int setSize(int width, int height);
    virtual int setMargin(int top, int right, int bottom, int left);
    virtual int setThumbSize(int size);
    // Stores the text and places it inside the widget (measured with the current state's font when
    // it changed). 0, also when disabled (nothing changes then).
    virtual int setText(const String& text, const Position& x, const Position& y);
    virtual int getText(String& out, int arg) const;
    virtual int appendText(const String& text);
    virtual int getLineCount() const;
    virtual String getLine(int n) const;
    virtual int appendLine(const String& text);
    virtual int setLine(int n, const String& text);
    virtual int insertLine(int n, const String& text);
    virtual int removeLine(int n);
    virtual int addItem(const String& text);
    virtual int insertItem(int n, const String& text);
    virtual int removeItem(int n);
    virtual int clearItems();
    virtual int selectItem(int n);
    virtual int getSelectedItem(String* out) const;
    virtual int setKey(unsigned int key);
    // Clamped to 0..range; ignored while disabled. 0.
    virtual int setValue(int value);
    virtual int getValue() const;
    virtual int getValueGroup(int group);
    // 0 or less counts as 1; the value is lowered to it. 0.
    virtual int setRange(int range);
    virtual int getRange() const;
    virtual int setScroll(int dx, int dy);
    virtual int getScroll(int* x, int* y) const;
    virtual int getVisibleItems(int* x, int* y) const;
    // -1791 no such font (-1 is the built-in GUI font). A state outside -1..4 changes nothing. 0.
    virtual int setFont(int fontId, int state);
    virtual int setGroup(int group);
    virtual int getGroup() const;
    // Closes the backgrounds the skins own and drops the widget's pending events.
    virtual ~Widget();
    // Handles one event (never null): fades, hover from the cursor, the state machine, drag and
    // the widget events. -1 when not shown, else eWidgetUpdate bits.
    virtual int update(SDL_Event* event, int dragAllowed);
    // Draws on a screen; alpha -1 uses the widget's own, any other value caps it by its low byte.
    // 0 drawn; -1 not shown or fully transparent.
    virtual int render(int screenId, int alpha);

    // 0 disabled, 5 hidden, 9 shown (also while fading in or out).
    int status() const;
    // Shows (fading in with WF_FADING; a fade-out goes on); enables a disabled widget. 0.
    int show();
    // Hides (fading out with WF_FADING unless disabled). -1 while a fade runs; else 0.
    int hide();
    // Neither updated nor drawn until shown again. 0.
    int disable();
    int getID() const;
    const String& getName() const;

    int getWidth() const;
    int getHeight() const;
    // Stores and resolves the position inside the container (at least 4 pixels stay inside, or
    // all of it with WF_ENCLOSE). 0.
    int setPosition(const Position& x, const Position& y);
    Position getPositionX() const;
    Position getPositionY() const;
    // Writes each non-null pointer. 0.
    int getMargin(int* top, int* right, int* bottom, int* left) const;

    // Getters: -511 for a state outside -1..4.
    int getFont(int state) const;
    // -511 when width < 0; each state gets it capped at half the widget's width and height. 0.
    int setBorderWidth(int width, int state);
    int getBorderWidth(int state) const;
    // -511 when radius < 0. 0.
    int setBorderCorner(int radius, int state);
    int getBorderCorner(int state) const;
    // borderA 0 switches the border off; any other value draws it with the widget's alpha.
    int setBorderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a, int state);
    int getBorderColor(unsigned char* r, unsigned char* g, unsigned char* b, unsigned char* a, int state) const;
    int setBgColor(unsigned char r, unsigned char g, unsigned char b, int state);
    int getBgColor(unsigned char* r, unsigned char* g, unsigned char* b, int state) const;

    // The state's skin takes the image (and closes it when it lets it go); its border goes off;
    // unless WF_BGFIT the widget takes the image's size. Setting state 0 also fills the empty
    // skins 1 and 4, state 2 the empty skin 3 (without owning it). -511 state -1 or outside
    // 0..4; -1791 no such image.
    int setBgImage(int imageId, int state);
    // Loads the image block from an open archive and sets it (closing it again on failure).
    int setBgImage(int archiveId, const String& name, int state);
    // The same from an archive file, opened and closed here.
    int setBgImage(const String& archiveFile, const String& name, int state);
    // -1 for none.
    int getBgImage(int state) const;
    // The skin (or, for -1, every state with consecutive animations from anim on, skipping
    // missing ones; only state 0 owns the sprite) takes the sprite. -255 no such sprite; -254 no
    // such animation.
    int setBgSprite(int spriteId, int state, int anim);
    int setBgSprite(int archiveId, const String& name, int state, int anim);
    int setBgSprite(const String& archiveFile, const String& name, int state, int anim);
    // The sprite ID (-1 none), its animation through anim. -511 for state -1.
    int getBgSprite(int state, int* anim) const;

    int setAlphaMod(unsigned char alpha);
    unsigned char getAlphaMod() const;

    // Sets (on) or clears the bits; 1.
    int setFeatures(unsigned int bits, bool on);
    unsigned int getFeatures() const;
    // 0; -511 outside 0..4.
    int setState(int state);
    unsigned int getKey() const;
    // The callback of one state, called by interactive kinds once per update pass in that state.
    // -511 for state -1, 4 or outside 0..4. Main::Terminate called from the callback does nothing
    // but log an error (a "Quit" button ends the loop, and the application terminates after it).
    // The callback may close its widget, its panel or every object (GUIMgr::close(0)), also while
    // the application runs the widget's update itself: they go when the outermost kit call returns.
    int setFunction(WidgetCallback callback, void* data1, void* data2, int state);

    // Stores the widget as an "OV8_GUIWIDGET" block under its name, and the sprites, images and
    // fonts its skins use under their own names, all of them or (on a failure) none. 0, or: -1791
    // no such archive; -240 version not 10; -1535 no memory; the block write's code; the first
    // failed resource save's code.
    int save(int archiveId);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// A text, sized to it with its font; no background, no border.
class ORV_API WidgetLabel : public Widget {
public:
    WidgetLabel(unsigned int id, const String& name, Panel* parent);
    ~WidgetLabel() override;
    int info(int flag) override;
    // Takes the text's size when the text changes and the font exists; 0 (also when disabled).
    int setText(const String& text, const Position& x, const Position& y) override;
};

// A picture: the background image or sprite of each state.
class ORV_API WidgetImage : public Widget {
public:
    WidgetImage(unsigned int id, const String& name, Panel* parent);
    ~WidgetImage() override;
    int info(int flag) override;
    int setText(const String& text, const Position& x, const Position& y) override;  // -1
};

// A push button with an optional shortcut key (an SDL keycode, 0 none).
class ORV_API WidgetButton : public Widget {
public:
    WidgetButton(unsigned int id, const String& name, Panel* parent);
    ~WidgetButton() override;
    int info(int flag) override;
    int setKey(unsigned int key) override;
    int update(SDL_Event* event, int dragAllowed) override;
};

// A check box (value 0 or 1), or a radio button when it has a group (> 0): a click then asks
// the parent panel to check it (WU_RADIO); a grouped box without a panel is never checked by a
// click.
class ORV_API WidgetCheckBox : public Widget {
public:
    class PIMPL;
    WidgetCheckBox(unsigned int id, const String& name, Panel* parent);
    ~WidgetCheckBox() override;
    int info(int flag) override;
    int setKey(unsigned int key) override;
    int setValue(int value) override;
    // The ID of the checked box of the group in the parent panel; 0 when none or without panel.
    int getValueGroup(int group) override;
    // Negative values count as 0. 0.
    int setGroup(int group) override;
    int getGroup() const override;
    int update(SDL_Event* event, int dragAllowed) override;
    int render(int screenId, int alpha) override;
    PIMPL* boxImpl() const { return own; }

private:
    PIMPL* own;
};

// A row of range cells, value of them filled.
class ORV_API WidgetProgressBar : public Widget {
public:
    class PIMPL;
    WidgetProgressBar(unsigned int id, const String& name, Panel* parent);
    ~WidgetProgressBar() override;
    int info(int flag) override;
    int setText(const String& text, const Position& x, const Position& y) override;  // -1
    // With a filled-cell sprite or image (state 2) the bar sizes itself to range cells of it.
    int setRange(int range) override;
    int update(SDL_Event* event, int dragAllowed) override;
    int render(int screenId, int alpha) override;
    PIMPL* barImpl() const { return own; }

private:
    PIMPL* own;
};

// A thumb over a track selecting 0..range-1 (clicks step beside the track or jump inside it).
class ORV_API WidgetHSlider : public Widget {
public:
    class PIMPL;
    WidgetHSlider(unsigned int id, const String& name, Panel* parent);
    ~WidgetHSlider() override;
    int info(int flag) override;
    int setSize(int width, int height) override;
    // Keeps only the margins along the track.
    int setMargin(int top, int right, int bottom, int left) override;
    // A fixed thumb length (0 automatic); -511 below 0.
    int setThumbSize(int size) override;
    int setText(const String& text, const Position& x, const Position& y) override;  // -1
    int setValue(int value) override;
    int setRange(int range) override;
    int update(SDL_Event* event, int dragAllowed) override;
    int render(int screenId, int alpha) override;
    PIMPL* sliderImpl() const { return own; }

protected:
    WidgetHSlider(unsigned int id, const String& name, Panel* parent, bool vertical);

private:
    PIMPL* own;
};

// The vertical slider: the track runs down.
class ORV_API WidgetVSlider : public WidgetHSlider {
public:
    WidgetVSlider(unsigned int id, const String& name, Panel* parent);
    ~WidgetVSlider() override;
    int info(int flag) override;
};

// An editable text field: lines with a blinking cursor (line and column 1-based; columns count
// bytes), scrolled so that the cursor stays visible. Single-line unless WF_TEXTBOX_MULTILINE;
// WF_TEXTBOX_READONLY refuses edits. It takes keys, text input, the clipboard and the wheel while
// the cursor is over it. Editing operations return 0 and change nothing while disabled; -1 for a
// line operation refused in single-line mode or out of range. render: -1790 no such screen, -1791
// no font (or a font without height).
class ORV_API WidgetTextBox : public Widget {
public:
    class PIMPL;
    WidgetTextBox(unsigned int id, const String& name, Panel* parent);
    ~WidgetTextBox() override;
    int info(int flag) override;
    int setSize(int width, int height) override;
    int setMargin(int top, int right, int bottom, int left) override;
    // The single line text (not split); cursor to the start.
    int setText(const String& text, const Position& x, const Position& y) override;
    // Multiline: the lines joined with "\n".
    int getText(String& out, int arg) const override;
    int appendText(const String& text) override;
    int getLineCount() const override;
    String getLine(int n) const override;
    // The number of lines.
    int appendLine(const String& text) override;
    int setLine(int n, const String& text) override;
    int insertLine(int n, const String& text) override;
    int removeLine(int n) override;
    // The cursor line.
    int getValue() const override;
    // The number of lines.
    int getRange() const override;
    int setScroll(int dx, int dy) override;
    int getScroll(int* x, int* y) const override;
    int getVisibleItems(int* x, int* y) const override;
    int setFont(int fontId, int state) override;
    int update(SDL_Event* event, int dragAllowed) override;
    int render(int screenId, int alpha) override;
    PIMPL* textImpl() const { return own; }

private:
    PIMPL* own;
};

// A list of text items with one selection (the value, 1-based, 0 none) on a highlight bar in the
// active skin's colour and font. Keys and the wheel act while the cursor is over it; every
// selection change by input pushes event 4. Autosorted with WF_LISTBOX_AUTOSORT. render: -1791 no
// item font, -1790 no such screen, -1789 no selection font. Items count from 1. Item operations
// and setScroll return 0 and change nothing while disabled; else -1 for insertItem below 1 (above
// the count appends), removeItem outside 1..count, selectItem above the count (0 or less clears
// the selection), setScroll with dy 0 (it scrolls by dy items, clamped). getScroll and
// getVisibleItems write y alone.
class ORV_API WidgetListBox : public Widget {
public:
    class PIMPL;
    WidgetListBox(unsigned int id, const String& name, Panel* parent);
    ~WidgetListBox() override;
    int info(int flag) override;
    int setSize(int width, int height) override;
    int setMargin(int top, int right, int bottom, int left) override;
    int setText(const String& text, const Position& x, const Position& y) override;  // -1
    int getText(String& out, int arg) const override;                                // -1
    // Its position (autosort), or the number of items.
    int addItem(const String& text) override;
    int insertItem(int n, const String& text) override;
    int removeItem(int n) override;
    int clearItems() override;
    int selectItem(int n) override;
    // The selection, its text into out (may be null); -1 none.
    int getSelectedItem(String* out) const override;
    // As selectItem, but a value above the count is ignored (0).
    int setValue(int n) override;
    int getRange() const override;
    int setScroll(int dx, int dy) override;
    int getScroll(int* x, int* y) const override;
    int getVisibleItems(int* x, int* y) const override;
    int setFont(int fontId, int state) override;
    int update(SDL_Event* event, int dragAllowed) override;
    int render(int screenId, int alpha) override;
    PIMPL* listImpl() const { return own; }

private:
    PIMPL* own;
};

class Console;

// One word a console command takes, offered by Tab completion, with the usage line Tab shows once
// the word is typed (may be empty).
struct ConsoleParamInfo {
    String param;
    String usage;
};

// A console command: args holds the words of the command line, the command's own first; it prints
// into the console it runs on and returns 0 on success. Any other result adds nothing: a handler
// prints its own errors.
typedef int (*ConsoleCmdHandler)(vString* args, Console* console);

// A text console: a window (its base widget: a translucent blue frame that fades) showing the
// lines printed into it, newest at the bottom above an input line where commands are typed while
// the cursor is over the window. Every console knows "help" and the kit's "con", "dw" and "cur";
// applications add their own commands. Application thread only, but for print and vPrint.
class ORV_API Console : public ObjectBase {
public:
    class PIMPL;
    // A scroll-back holding the name and an empty line that the first text continues.
    Console(uint32_t id, const String& name);
    ~Console() override;

    // Appends formatted text, split at its newlines (text without a final newline is continued by
    // the next), while the console is not disabled (hidden ones keep collecting); always 0. May be
    // called from any thread. The scroll-back keeps every line.
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vPrint(const char* format, va_list args);
    Widget* baseWidget();
    // The screen it is drawn on: 0 (the default screen) or an ID in 0x04000000..0x04FFFFFF, which
    // need not be open yet. 0; -1 any other value (nothing changes).
    int attachTo(int screenId);

    // Registers a command (kept in byte-wise order of names, as "help" lists them). 0, or: -511
    // empty name; -510 empty description; -509 the name "help"; -508 a null handler (only "con",
    // "cur" and "dw" may have none: the kit's own commands then run); -255 the name is taken.
    // Main::Terminate called from a handler does nothing but log an error.
    int addCmdHandler(const String& name, const String& description, ConsoleCmdHandler handler);
    // Replaces a command's parameter words for Tab completion, in the order they are offered. 0;
    // -1 no such command.
    int setCmdParams(const String& name, const Vector<ConsoleParamInfo>& params);
    // Runs a command line: its words (split at white space) go to the command named by the first
    // one. "help" lists the commands. The command's result; -1 no such command; 0 for a line of
    // white space and on a disabled console (nothing runs).
    int executeCmd(const String& line);
    // One routed event (the GUI manager calls it): the window is dragged, hovered and pressed
    // through its base widget; an event of another window reaches it as the neutral event. While
    // the cursor is over it (and its base widget has WF_EVENTS and not WF_TEXTBOX_READONLY) it
    // takes keys and text: editing keys, Up and Down through the history, Tab completion, Ctrl+C
    // and Ctrl+V, Return to echo, store and run the line; text starting with the grave accent
    // (the key that toggles the default console) is not inserted. -1 not shown; 0 its screen is
    // missing or not shown; else the base widget's WU_INSIDE and WU_PRESSED bits, with
    // WU_CONSUMED when it took the event.
    int update(SDL_Event* event, int dragAllowed);
    // Draws the window, the input line at the bottom with its blinking cursor (none with
    // WF_TEXTBOX_READONLY) and the lines from the newest upward, clipped to the inner area. 0; -1
    // not shown; -1791 no font; -1790 no such screen.
    int render();

    // Dumps the object to the default log; 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// A window of child widgets on one screen, owned by the GUI manager (create it with
// GUIMgr::create(name, 0x42000000)). Its base widget is its frame: hidden at first, shown through
// baseWidget()->show(). Children are updated and drawn in the unsigned order of their IDs.
// Application thread only.
class ORV_API Panel : public ObjectBase {
public:
    class PIMPL;
    Panel(unsigned int id, const String& name);
    // Deletes the children from the highest ID to the lowest, then the base widget.
    ~Panel() override;

    Widget* baseWidget();
    // A child of a kind (its ID any int), shown, enclosed in the panel, taking input unless a
    // label, image or progress bar. 0, or: -511 empty name; -255 a child has that name (warning)
    // or kind 0; -254 a child has that ID (warning) or an unknown kind.
    int createWidget(const String& name, eWidgetType kind, int id);
    Widget* getWidget(int id);
    // Closes a child (0: every child, never the base widget). From code the kit runs (a widget
    // callback, a command handler), also inside a Widget::update the application calls itself, the
    // child leaves at once and is deleted when the outermost kit call returns. 0; -1791 no such
    // child.
    int closeWidget(int id);
    // With panelType -1 the current type, changing nothing; otherwise it is stored and 0 comes
    // back (an ephemeral panel lives max(ttl, 1000) ms from its first update while shown).
    int type(int panelType, int ttl);
    // 0 or a screen ID 0x04000000..0x04FFFFFF (need not be open yet); 0, or -1 for anything else.
    int attachTo(int screenId);
    int getScreen() const;
    // One routed event: -1 not shown (2 for an expired ephemeral panel, which asks to be closed),
    // 0 when its screen is missing or not shown, else WU_CONSUMED from the children and the base
    // widget's WU_PRESSED and WU_INSIDE.
    int update(SDL_Event* event, int dragAllowed);
    // Draws the frame, then the children (fading with the frame). 0.
    int render();
    // Radio groups of check boxes: id -1 gives the ID of the checked box of the group (0 none);
    // another id checks that box and unchecks the rest of the group (0).
    int wgCBGroup(int group, int id);

    // Stores the panel into an open archive: an "OV8_GUIPANEL" block under the panel's name, an
    // "OV8_GUIWIDGET" block for its frame (under the panel's name, a reserved first character
    // written '_') and one per child under the child's name, and the sprites, images and fonts
    // the skins use under their own names. Widget blocks are named by widget name alone, so two
    // panels sharing an archive must not share child names: a save that would replace a widget
    // block this panel's own stored record does not list is refused before anything is written.
    // 0, or: -1791 no such archive; -240 the panel's version is not 10; -255 such a name
    // collision (warning); -1535 no memory; a block write's code; the first failed resource save's
    // code. Records and skins are stored as one change: a save that fails leaves the archive as it
    // was.
    int save(int archiveId);
    // The same into an archive file, created when missing. -511 empty file name; the archive
    // manager's code.
    int save(const String& archiveFile);
    // Reads the widget record of that name from the archive into the panel (type 0: the frame).
    // 0, or: the block read's code (warning); -255 the child cannot be created; -240 a record of
    // another version or malformed (logged); nothing is left of a refused record.
    int loadWidget(Archive* archive, const String& name);

    // Dumps the object to the default log; 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// A small movable window showing watched application values, refreshed at an interval (500 ms by
// default). Created hidden through GUIMgr::create(name, 0x48000000); drawn above everything else.
// Application thread only; the watched variables must outlive their watches.
class ORV_API DebugWindow : public ObjectBase {
public:
    class PIMPL;
    DebugWindow(unsigned int id, const String& name);
    ~DebugWindow() override;

    Widget* baseWidget();
    // As Console::attachTo.
    int attachTo(int screenId);
    // 0; -511 a negative interval (the old one stays).
    int setRefreshInterval(int ms);
    int getRefreshInterval() const;
    // Watches an int, a float or both under a name, shown as "name int float" ("%d", "%.2f").
    // 0 (also, changing nothing, while the window is disabled); -511 empty name; -510 two null
    // pointers; -255 the name is watched already.
    int addWatch(const String& name, int* intValue, float* floatValue);
    // 0 (also while disabled); -511 empty name; -1 not watched.
    int removeWatch(const String& name);
    // One routed event: drags the window and refreshes the lines when the interval has passed.
    // -1 not shown; 0 its screen is missing or not shown; else WU_INSIDE and WU_PRESSED.
    int update(SDL_Event* event, int dragAllowed);
    // Draws the frame and the lines, clipped to the window's inner area. 0; -1 not shown; -1791
    // no font; -1790 no such screen.
    int render();

    // Dumps the object to the default log; 1.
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
    // Reports the objects the application left open, closes the built-in fonts and icons and
    // deletes every object.
    ~GUIMgr() override;

    // kindAndVersion's top byte picks the kind: 0x42000000 a panel, 0x44000000 a console,
    // 0x48000000 a debug window; its low bytes the version, 0 or 10. All kinds share one running
    // count, so IDs keep growing after closes. The ID, or (checked in this order): -511 invalid
    // name; -255 name in use (warning); -248 an unknown kind (warning); -254 a panel, -252 a
    // console, -250 a debug window of another version (logged); -253, -251, -249 the ID is taken
    // or the count has no ID left (logged).
    int create(const String& name, unsigned int kindAndVersion) override;
    // Closes the object (id 0: every object but the default console, which never closes). A panel
    // loaded N times by name needs N closes. From code the kit runs (a widget callback, a command
    // handler), also inside a Widget::update the application calls itself, the object leaves at
    // once and is deleted when the outermost kit call returns. True when anything was closed or a
    // load count lowered.
    bool close(int id) override;
    // Objects held, the default console included.
    int getCount() const override;
    // 0, or: -511 invalid name; -255 the name is in use, the object's own included (warning); -3
    // no object with that ID.
    int setName(int id, const String& name) override;
    // -1 a summary, 0 also every object, an ID also that object, to the default log; 1 (0 when the
    // default log is gone).
    int info(int arg) override;

    // The object with that ID; null outside its kind's range or when not open.
    Panel* getPanel(int id);
    Console* getConsole(int id);
    DebugWindow* getDebugWindow(int id);

    // Routes one event (key, text input, mouse, or the kit's logic tick, code 1) to the debug
    // windows, the consoles, then the panels front to back: a modal panel in front, or one under
    // the cursor, shields the panels behind; a pressed panel comes to the front; expired
    // ephemeral panels are closed. 1 when a console or a panel took the event, else 0.
    int update(SDL_Event* event);
    // Draws the panels back to front, then the consoles, then the debug windows; 0.
    int render();
    // The front-most shown panel, or -1.
    int getPanelFocus() const;
    // Brings a shown panel to the front. 0; -1 no such panel or not shown.
    int setPanelFocus(int id);

    // The console commands "con" and "dw" (consoles and debug windows by number: the ID less its
    // kind's prefix; a word that is no number names 0), printing into the console that runs them;
    // 0. Run through a console's executeCmd. The bare command prints its usage, "(id)" alone the
    // object's actions; an unknown object or action prints "Parameter or object not found".
    //   con list, dw list                    the objects by number and name
    //   con (id) clear                       empties the console's text
    //   con (id) close, dw (id) close        closes it (con: never the default console, nor
    //                                        the console running the command)
    //   con (id) status [disable|hide|show]  sets, then prints, the window's status (dw alike)
    //   con (id) history [clear|save [file]] shows, clears or saves the typed lines
    //   con (id) save [file]                 saves the text (file: the console's name + ".txt")
    //   dw (id) refresh [ms]                 sets (below 0: 0), then prints, the interval
    //   dw (id) watch [name]                 removes the watch name, then lists the watches
    int cmdCon(const vString* args, Console* console);
    int cmdDw(const vString* args, Console* console);

    // Loads a panel stored by Panel::save (a panel of that name already open is shared: same ID,
    // one more close needed). The panel's ID, or: -511 invalid name; -1791 no such archive; the
    // block read's code (warning); -240 a record of another version or malformed (logged); the
    // codes of create.
    int load(int archiveId, const String& name);
    // The same from an archive file. -511 empty file name; the archive manager's code.
    int load(const String& archiveFile, const String& name);
    // Deletes a stored panel's blocks (the resources stay). The panel block's deletion result, or:
    // -511 invalid name; -1791 no such archive; the block read's code; -240 another version or
    // malformed.
    int remove(int archiveId, const String& name);

    // The kit's built-in GUI fonts, compiled into the library: white anti-aliased (the default of
    // GUI text and of scene object labels) and black. Loaded through the font manager on first use,
    // and again whenever the application has closed the remembered one (under a new ID); their
    // cursor glyph is '_'. The font's ID, or -1 when it cannot be loaded (a font of that name
    // is already open, for one); a load refused because no ID is left is logged once and not
    // tried again in that run. The manager closes them when it goes.
    int getFontWhiteAA() const;
    int getFontBlack() const;
    // The message box's icons, 40 x 40 images loaded the same way ("@ov8/image/IconInfo",
    // "...IconWarning", "...IconQuestion", "...IconError"). The image's ID, or -1.
    int getIconInfo() const;
    int getIconWarning() const;
    int getIconQuestion() const;
    int getIconError() const;

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
