// Typing into a console through Main::update: editing keys, history, clipboard, submission, Tab
// completion, the grave key, and how typed events are routed past consoles to panels.
#include "gui/ConsoleFixture.h"

#include <Orvalith/Main.h>

#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::ConsoleFixture;
using OrvalithTest::SeenEvent;

namespace {

// Feeds a shown console with simulated text, key presses and cursor moves, then checks its input
// line, scroll-back and history, and the event handed back. SetUp leaves a 200 by 120 console
// under the cursor, because input goes to what lies there. The case tables reuse that console:
// clearInput resets the line being typed, and freshLine gives the index where new output begins,
// since printed lines and history carry over between cases.
class ConsoleInput : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        console = showConsole("typed", 0, 0, 200, 120);
        ASSERT_NE(console, nullptr);
        moveCursor(100, 60);
    }
    void clearInput() {
        // The prompt is part of the line, so an empty input is ">" with the cursor at 1.
        // Completion state goes too, or a Tab in the next case could carry on with old candidates.
        // History is left alone.
        console->impl()->inputLine = ">";
        console->impl()->cursor = 1;
        console->impl()->resetCompletion();
    }
    // The next output starts on a line of its own; the index of that line.
    size_t freshLine() {
        // A lineOpen of 0 means the last line still takes text. The newline closes it, so the next
        // print begins a new entry whose index is the current line count.
        if (console->impl()->lineOpen == 0) console->print("\n");
        return lines(console).size();
    }
    std::string clipboard() {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }
    Console* console = nullptr;
};

// One step of a case: typed text, a key, or a key with Ctrl held.
struct Step {
    // The kind decides which other member is read: text for Text, key for the two key kinds.
    enum Kind { Text, Key, CtrlKey } kind;
    std::string text;
    SDL_Keycode key;
};
Step text(const char* t) { return {Step::Text, t, 0}; }
Step key(SDL_Keycode k) { return {Step::Key, "", k}; }
Step ctrl(SDL_Keycode k) { return {Step::CtrlKey, "", k}; }

TEST_F(ConsoleInput, EditingKeysChangeTheInputLineAndCursor) {
    struct Case {
        const char* what;
        const char* clipboardBefore;
        std::vector<Step> steps;
        const char* line;
        // A byte offset that counts the prompt: "abcd" ends at 5, a lone two-byte letter at 3.
        int cursor;
        const char* clipboardAfter;  // null: not looked at
    };
    // The cursor counts bytes but moves by whole characters: before the three-byte sign it is at
    // 1, and Right takes it to 4. A paste leaves it at the end of the line, so "pasted" before
    // "ab" gives 9, not 7. Text holding a grave accent is dropped whole, so "`b" adds no b either.
    const Case cases[] = {
        {"typing moves past the text", "", {text("ab"), text("cd")}, ">abcd", 5, nullptr},
        {"backspace right after the prompt", "", {key(SDLK_BACKSPACE)}, ">", 1, nullptr},
        {"backspace at the end", "", {text("abc"), key(SDLK_BACKSPACE)}, ">ab", 3, nullptr},
        {"home then backspace changes nothing", "", {text("abc"), key(SDLK_HOME), key(SDLK_BACKSPACE)}, ">abc", 1, nullptr},
        {"delete at the end changes nothing", "", {text("abc"), key(SDLK_DELETE)}, ">abc", 4, nullptr},
        {"home then delete", "", {text("abc"), key(SDLK_HOME), key(SDLK_DELETE)}, ">bc", 1, nullptr},
        {"left twice then insert", "", {text("abc"), key(SDLK_LEFT), key(SDLK_LEFT), text("X")}, ">aXbc", 3, nullptr},
        {"left stops at the prompt", "", {text("a"), key(SDLK_LEFT), key(SDLK_LEFT)}, ">a", 1, nullptr},
        {"home then end, right stops at the end", "", {text("abc"), key(SDLK_HOME), key(SDLK_END), key(SDLK_RIGHT)}, ">abc", 4, nullptr},
        {"a two-byte letter is stepped over whole", "", {text("\xC3\xA9")}, ">\xC3\xA9", 3, nullptr},
        {"e-acute then backspace leaves nothing", "", {text("\xC3\xA9"), key(SDLK_BACKSPACE)}, ">", 1, nullptr},
        {"left over e-acute, then delete", "", {text("a\xC3\xA9"), key(SDLK_LEFT), key(SDLK_DELETE), text("b")}, ">ab", 3, nullptr},
        {"right over a three-byte sign", "", {text("\xE2\x82\xAC" "x"), key(SDLK_HOME), key(SDLK_RIGHT)}, ">\xE2\x82\xAC" "x", 4, nullptr},
        {"ctrl+c copies without the prompt", "old", {text("copy me"), ctrl(SDLK_C)}, ">copy me", 8, "copy me"},
        {"ctrl+v pastes at the cursor, cursor to the end", "pasted", {text("ab"), key(SDLK_HOME), ctrl(SDLK_V)}, ">pastedab", 9, "pasted"},
        {"c and v without ctrl are plain keys", "clip", {text("a"), key(SDLK_C), key(SDLK_V)}, ">a", 2, "clip"},
        {"the grave accent is never inserted", "", {text("a"), text("`"), text("`b")}, ">a", 2, nullptr},
        {"return on the prompt alone", "", {key(SDLK_RETURN)}, ">", 1, nullptr},
        {"keypad enter submits", "", {text("x"), key(SDLK_KP_ENTER)}, ">", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearInput();
        ASSERT_TRUE(SDL_SetClipboardText(c.clipboardBefore));
        for (const Step& s : c.steps) {
            SeenEvent back;
            if (s.kind == Step::Text) {
                back = typeText(s.text);
                EXPECT_EQ(back.type, unsigned(SDL_EVENT_TEXT_INPUT));
            } else {
                // Ctrl is separate state, set before the key and released after it. Left held, it
                // would turn a later plain C or V into a copy or paste.
                holdMods(s.kind == Step::CtrlKey ? SDL_KMOD_LCTRL : SDL_KMOD_NONE);
                back = hit(s.key);
                holdMods(SDL_KMOD_NONE);
                EXPECT_TRUE(back.isWidget(EC_IDLE)) << "a taken key comes back as the kit's event, code 0";
            }
        }
        EXPECT_EQ(input(console), c.line);
        EXPECT_EQ(console->impl()->cursor, c.cursor);
        if (c.clipboardAfter) {
            EXPECT_EQ(clipboard(), c.clipboardAfter);
        }
    }
}

// Prints its own message and returns -1, which sets a command that failed apart from one that was
// not found.
int failingHandler(vString*, Console* console) {
    console->print(" Error: it failed\n");
    return -1;
}

TEST_F(ConsoleInput, ReturnEchoesStoresAndRunsTheLine) {
    ASSERT_EQ(console->addCmdHandler("fail", "Fails", failingHandler), 0);
    struct Case {
        const char* typed;
        std::vector<std::string> printed;
    };
    // Case counts in command names, so "HELP" is unknown. Three spaces are echoed and stored like
    // any other line, but run nothing and bring no error.
    const Case cases[] = {
        {"HELP", {"HELP", "Command not found, type 'help' for further information"}},
        {"fail now", {"fail now", " Error: it failed"}},  // the handler's own error is enough
        {"   ", {"   "}},
        {"con 77", {"con 77", " Parameter or object not found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t from = freshLine();
        enter(c.typed);
        EXPECT_EQ(linesFrom(console, from), c.printed);
        EXPECT_EQ(input(console), ">");
    }
    std::vector<std::string> history;
    for (const String& h : console->impl()->history) history.emplace_back(h.c_str());
    EXPECT_EQ(history, (std::vector<std::string>{"HELP", "fail now", "   ", "con 77"}));
}

TEST_F(ConsoleInput, UpAndDownBrowseTheHistory) {
    enter("a");
    enter("b");
    // Up stops at the oldest entry. Down past the newest returns to the bare prompt and stays
    // there.
    const std::pair<SDL_Keycode, const char*> steps[] = {
        {SDLK_UP, ">b"}, {SDLK_UP, ">a"}, {SDLK_UP, ">a"}, {SDLK_DOWN, ">b"}, {SDLK_DOWN, ">"}, {SDLK_DOWN, ">"},
    };
    for (const auto& [k, line] : steps) {
        hit(k);
        EXPECT_EQ(input(console), line);
        EXPECT_EQ(console->impl()->cursor, static_cast<int>(std::string(line).size()));
    }
    // A repeated line is stored again, and "con (id) history" lists them oldest first.
    enter("b");
    const size_t from = freshLine();
    // Id 1 is the console from SetUp; 0 is the default console. The command is stored before it
    // runs, so its own line ends the list.
    enter("con 1 history");
    EXPECT_EQ(linesFrom(console, from), (std::vector<std::string>{"con 1 history", " a", " b", " b", " con 1 history"}));
}

// Tab completion: typed text, then Tab pressed a number of times: the lines printed and the input
// line left.
TEST_F(ConsoleInput, TabCompletesCommandsAndParameters) {
    ASSERT_EQ(console->addCmdHandler("zoom", "Zooms", failingHandler), 0);
    ASSERT_EQ(console->setCmdParams("zoom", {{"in", "usage: zoom in [steps]"}, {"inward", ""}, {"out", ""}}), 0);
    ASSERT_EQ(console->addCmdHandler("zap", "Zaps", failingHandler), 0);
    // Parameters keep the order given here: alpha2 is listed and offered before alpha1.
    ASSERT_EQ(console->setCmdParams("zap", {{"alpha2", ""}, {"alpha1", ""}}), 0);
    const std::vector<std::string> all = {"", " ", "  con", "  cur", "  dw", "  help", "  zap", "  zoom"};
    auto plus = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    struct Case {
        const char* typed;
        int tabs;
        std::vector<std::string> printed;
        const char* line;
    };
    // With several matches the first Tab lists them and extends the word to their common prefix;
    // later Tabs put in one candidate at a time. "zoom i" thus becomes "in", then selects "in",
    // then "inward". A single match is filled in at once. After a known parameter and a space, Tab
    // prints its usage, or a note if the usage is empty, while the unknown "zz" prints nothing.
    const Case cases[] = {
        {"", 1, all, ">"},
        {"", 2, plus(all, {""}), ">con"},
        {"", 3, plus(all, {"", ""}), ">cur"},
        {"", 7, plus(all, {"", "", "", "", "", ""}), ">zoom"},
        {"", 8, plus(all, {"", "", "", "", "", "", ""}), ">con"},  // con cur dw help zap zoom, con again
        {"c", 1, {"", " ", "  con", "  cur"}, ">c"},
        {"c", 2, {"", " ", "  con", "  cur", ""}, ">con"},
        {"d", 1, {""}, ">dw"},
        {"d", 2, {"", ""}, ">dw"},  // the single match leaves nothing to cycle
        {"he", 1, {""}, ">help"},
        {"q", 1, {""}, ">q"},
        {"cur h", 1, {"", " ", "  hide", "  hotspot"}, ">cur h"},
        {"cur h", 2, {"", " ", "  hide", "  hotspot", ""}, ">cur hide"},
        {"cur h", 3, {"", " ", "  hide", "  hotspot", "", ""}, ">cur hotspot"},
        {"cur sh", 1, {""}, ">cur show"},
        {"cur pos ", 1, {"", " usage: cur pos [x y [screen]]"}, ">cur pos "},
        {"cur pos 1 ", 1, {"", " usage: cur pos [x y [screen]]"}, ">cur pos 1 "},
        {"zoom inward ", 1, {"", " zoom inward - No additional parameters"}, ">zoom inward "},
        {"zoom zz ", 1, {}, ">zoom zz "},
        {"zoom ", 1, {"", " ", "  in", "  inward", "  out"}, ">zoom "},
        {"zoom i", 1, {"", " ", "  in", "  inward"}, ">zoom in"},
        {"zoom i", 3, {"", " ", "  in", "  inward", "", ""}, ">zoom inward"},
        {"zoom o", 1, {""}, ">zoom out"},
        {"zoom x", 1, {""}, ">zoom x"},
        // The common prefix shown is neither the typed word nor a candidate: listed again.
        {"zap a", 1, {"", " ", "  alpha2", "  alpha1"}, ">zap alpha"},
        {"zap a", 2, {"", " ", "  alpha2", "  alpha1", "", " ", "  alpha2", "  alpha1"}, ">zap alpha"},
        {"zap a", 3, {"", " ", "  alpha2", "  alpha1", "", " ", "  alpha2", "  alpha1", ""}, ">zap alpha2"},
        {"con ", 1, {""}, ">con list"},
        {"xyz ", 1, {""}, ">xyz "},
        {"help ", 1, {""}, ">help "},
        {"z", 1, {"", " ", "  zap", "  zoom"}, ">z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " with " + std::to_string(c.tabs) + " tabs");
        clearInput();
        if (*c.typed) typeText(c.typed);
        const size_t from = freshLine();
        for (int i = 0; i < c.tabs; ++i) EXPECT_TRUE(hit(SDLK_TAB).isWidget(EC_IDLE));
        EXPECT_EQ(linesFrom(console, from), c.printed);
        EXPECT_EQ(input(console), c.line);
    }

    // Any typing after a listing starts over; cursor moves do not.
    clearInput();
    typeText("c");
    hit(SDLK_TAB);
    hit(SDLK_END);
    hit(SDLK_TAB);
    EXPECT_EQ(input(console), ">con") << "still cycling";
    clearInput();
    typeText("c");
    hit(SDLK_TAB);
    // The added letter drops the old candidates. "cu" matches cur alone, so one Tab fills it in.
    typeText("u");
    hit(SDLK_TAB);
    EXPECT_EQ(input(console), ">cur") << "collected again from \"cu\"";
    clearInput();
    typeText("c");
    hit(SDLK_TAB);
    hit(SDLK_BACKSPACE);
    typeText("d");
    hit(SDLK_TAB);
    EXPECT_EQ(input(console), ">dw");

    EXPECT_EQ(Console::PIMPL::findCommonPrefix({}), "");
    EXPECT_EQ(Console::PIMPL::findCommonPrefix({"solo"}), "solo");
    // The prefix must be shared by the whole list: "abc" and "abd" have "ab" in common, but "b"
    // reduces it to nothing.
    EXPECT_EQ(Console::PIMPL::findCommonPrefix({"abc", "abd", "b"}), "");
    EXPECT_EQ(Console::PIMPL::findCommonPrefix({"Abc", "abc"}), "") << "case-sensitive";
}

// ---- Routing -------------------------------------------------------------------------------------------

TEST_F(ConsoleInput, KeysAreTakenOnlyUnderTheCursor) {
    EXPECT_TRUE(hit(SDLK_A).isWidget(EC_IDLE));
    moveCursor(300, 180);  // off the console
    EXPECT_EQ(hit(SDLK_A).type, unsigned(SDL_EVENT_KEY_DOWN)) << "a raw key for the application";
    EXPECT_EQ(typeText("zz").type, unsigned(SDL_EVENT_TEXT_INPUT));
    EXPECT_EQ(input(console), ">");
    // With the cursor back over the console, the read-only feature is the one thing left that can
    // turn the input away.
    moveCursor(100, 60);
    console->baseWidget()->setFeatures(WF_TEXTBOX_READONLY, true);
    EXPECT_EQ(hit(SDLK_A).type, unsigned(SDL_EVENT_KEY_DOWN)) << "a read-only console takes no keys";
    typeText("zz");
    EXPECT_EQ(input(console), ">");
}

// The default console starts disabled, status 0, and the key leaves it so. Once it has been shown
// and hidden, a release of the key switches it between 5, hidden, and 9, shown.
TEST_F(ConsoleInput, TheGraveKeysReleaseTogglesTheDefaultConsole) {
    Widget* base = gui()->getConsole(0x44000000)->baseWidget();
    ASSERT_EQ(base->status(), 0);
    hit(SDLK_GRAVE);
    deliver(keyUp(SDLK_GRAVE));
    EXPECT_EQ(base->status(), 0) << "a disabled console stays so";
    // Without fading, show and hide take effect at once and the status can be checked right away.
    // The pair of calls takes the console from disabled to hidden.
    base->setFeatures(WF_FADING, false);
    base->show();
    base->hide();
    ASSERT_EQ(base->status(), 5);
    deliver(keyUp(SDLK_GRAVE));
    EXPECT_EQ(base->status(), 9);
    deliver(keyUp(SDLK_GRAVE));
    EXPECT_EQ(base->status(), 5);
}

// The console and the text box overlap, and the cursor at (100, 60) is inside both. Typed text
// stops at the console, while editing keys reach the box as well, so the two kinds of event are
// checked separately.
TEST_F(ConsoleInput, TextTakenByAConsoleNeverReachesATextBoxBelow) {
    const int panelId = gui()->create("below", 0x42000000);
    Panel* panel = gui()->getPanel(panelId);
    ASSERT_NE(panel, nullptr);
    panel->baseWidget()->setFeatures(WF_FADING, false);
    panel->baseWidget()->setSize(200, 120);
    panel->baseWidget()->setPosition({0, PH_NONE}, {0, PH_NONE});
    panel->baseWidget()->show();
    ASSERT_EQ(panel->createWidget("box", WT_TEXTBOX, 1), 0);
    Widget* box = panel->getWidget(1);
    box->setSize(180, 100);
    box->setPosition({10, PH_NONE}, {10, PH_NONE});
    box->setText("xy", {0, PH_LEFT}, {0, PH_TOP});
    moveCursor(100, 60);
    typeText("q");
    String boxText;
    box->getText(boxText, 0);
    EXPECT_EQ(std::string(boxText.c_str()), "xy") << "the text went to the console only";
    EXPECT_EQ(input(console), ">q");
    // End puts both cursors behind the last character, so the single Backspace removes q from the
    // input line and y from the box.
    hit(SDLK_END);
    hit(SDLK_BACKSPACE);
    box->getText(boxText, 0);
    EXPECT_EQ(std::string(boxText.c_str()), "x") << "the key reached the text box too";
    EXPECT_EQ(input(console), ">");
}

// Prints to the console after closing it, so the object has to stay alive until the handler has
// returned.
int closeMyself(vString*, Console* console) {
    Main::Instance()->IGUIMgr()->close(console->getID());
    console->print(" closing\n");
    return 0;
}

// Commands that close consoles while the consoles are being updated (run it under ASan).
TEST_F(ConsoleInput, CommandsCloseConsolesDuringTheConsolePass) {
    // It has the place and size of the first console, so both are under the cursor and their order
    // decides which one gets the text.
    Console* later = showConsole("later", 0, 0, 200, 120);
    ASSERT_NE(later, nullptr);
    const int laterId = later->getID();
    typeText("con " + std::to_string(laterId - 0x44000000) + " close");
    EXPECT_EQ(input(later), ">") << "typed text goes to the first console under the cursor only";
    const size_t from = freshLine();
    // The first console closes the second from inside its own update, so the pass over the
    // consoles has to cope with one that disappears meanwhile.
    hit(SDLK_RETURN);
    EXPECT_EQ(gui()->getConsole(laterId), nullptr);
    EXPECT_EQ(linesFrom(console, from).back(), " Object closed");

    ASSERT_EQ(console->addCmdHandler("bye", "Closes its own console", closeMyself), 0);
    const int ownId = console->getID();
    enter("bye");
    EXPECT_EQ(gui()->getConsole(ownId), nullptr);
    // The object left is the default console, which is still disabled and takes no keys.
    EXPECT_EQ(gui()->getCount(), 1);
    EXPECT_TRUE(hit(SDLK_A).type == SDL_EVENT_KEY_DOWN) << "nothing left to take keys";
}

}  // namespace
