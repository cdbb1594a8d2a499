// The console's scroll-back and drawing, its registry and command execution, and printing from
// other threads while the application thread draws and types.
#include "gui/ConsoleFixture.h"

#include <Orvalith/Font.h>
#include <Orvalith/Log.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Orvalith;
using OrvalithTest::ConsoleFixture;
using OrvalithTest::TempDir;

namespace {

// Checks what a console keeps, draws and runs: text goes in through print, executeCmd or the log,
// and the stored lines, the pixels, the command registry and the log text are compared with what
// is expected. The first stored line is the console's name, so expected line lists begin with it
// unless a test looks only at lines added after a mark. Drawing has a fixture of its own, and the
// last test runs printing, drawing and typing at the same time.
class ConsoleTest : public ConsoleFixture {};

// ---- Printing ------------------------------------------------------------------------------------------

TEST_F(ConsoleTest, PrintedTextSplitsIntoLines) {
    const std::string big(3000, 'x');  // longer than the formatter's stack buffer
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::vector<std::string> after;  // the lines after the name
        // 0 while the last line still takes text, 1 once a newline has closed it.
        int lineOpen;
    };
    // A new console holds its name and an open empty line, which the first text fills. A newline
    // closes the open line, and one more adds an empty closed line, so "\n\n" leaves two empty
    // lines and lineOpen at 1.
    const Case cases[] = {
        {"a new console", {}, {""}, 0},
        {"continued lines", {"a", "b\n", "c"}, {"ab", "c"}, 0},
        {"an empty line between", {"a\n\nb"}, {"a", "", "b"}, 0},
        {"a newline after a closed line", {"x\n", "\n"}, {"x", ""}, 1},
        {"empty text", {"", ""}, {""}, 0},
        {"only newlines", {"\n\n"}, {"", ""}, 1},
        {"a long line", {big + "\n", "y"}, {big, "y"}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "print" + std::to_string(n++);
        Console* console = gui()->getConsole(gui()->create(name.c_str(), 0x44000000));
        ASSERT_NE(console, nullptr);
        ASSERT_EQ(console->baseWidget()->status(), 5) << "hidden consoles collect text";
        for (const std::string& t : c.texts) EXPECT_EQ(console->print("%s", t.c_str()), 0);
        std::vector<std::string> expected{name};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(lines(console), expected);
        EXPECT_EQ(console->impl()->lineOpen, c.lineOpen);
    }

    Console* console = gui()->getConsole(gui()->create("formats", 0x44000000));
    ASSERT_NE(console, nullptr);
    console->print("%d-%s|%5.2f\n", 42, "z", 1.5);
    // Text printed while disabled is lost rather than held back, and printing works again after
    // show.
    console->baseWidget()->disable();
    console->print("%d\n", 5);
    EXPECT_EQ(lines(console), (std::vector<std::string>{"formats", "42-z| 1.50"})) << "a disabled console drops text";
    console->baseWidget()->show();
    console->print("%d\n", 5);
    EXPECT_EQ(lines(console).back(), "5");
}

TEST_F(ConsoleTest, SavedTextIsTheScrollBack) {
    TempDir dir;
    Console* console = showConsole("saver");
    ASSERT_NE(console, nullptr);
    console->print("first\nsecond\n\nthird\n");
    const std::string path = dir.file("text.txt");
    const int id = console->getID() - 0x44000000;
    // executeCmd does not echo its line, and the note about the saved file is printed after the
    // text is written. Neither is in the file, which begins with the console's name.
    EXPECT_EQ(console->executeCmd(("con " + std::to_string(id) + " save " + path).c_str()), 0);
    EXPECT_EQ(OrvalithTest::readFile(path), "saver\nfirst\nsecond\n\nthird\n");
    EXPECT_EQ(lines(console).back(), " Console text saved to '" + path + "' file");
}

// ---- Drawing -------------------------------------------------------------------------------------------

// Every pixel of the screen, top row first.
std::vector<Uint32> grab(SDL_Renderer* renderer) {
    // Stays empty when the read-back or the conversion fails. Callers have to test for that,
    // because two failed grabs would compare as equal.
    std::vector<Uint32> out;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (!shot) return out;
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    if (!argb) return out;
    for (int y = 0; y < argb->h; ++y) {
        // The pitch is a row's length in bytes and can be more than four times the width, so rows
        // are located by bytes and copied without their padding.
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        out.insert(out.end(), row, row + argb->w);
    }
    SDL_DestroySurface(argb);
    return out;
}

// Checks drawing by comparing pictures: the same texts drawn straight through the font at
// calculated places must match what render produces, pixel for pixel. That works only while the
// background and border leave no trace, and it needs the font's height before a place can be
// calculated.
class ConsoleDrawing : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        console = showConsole("drawn", kX, kY, kW, kH);
        ASSERT_NE(console, nullptr);
        Widget* base = console->baseWidget();
        // Opaque black on black: only the text shows.
        base->setAlphaMod(255);
        base->setBgColor(0, 0, 0, -1);
        base->setBorderColor(0, 0, 0, 255, -1);
        font = kit->IFontMgr()->get(gui()->getFontWhiteAA());
        ASSERT_NE(font, nullptr);
        h = font->getHeight();
        ASSERT_GT(h, 4);
    }
    // What the console draws, read back; the cursor's blink held off.
    std::vector<Uint32> drawConsole() {
        console->impl()->cursorVisible = 0;
        clearScreen();
        EXPECT_EQ(console->render(), 0);
        return grab(renderer);
    }
    // The texts drawn straight through the font at (x, y) each.
    struct Text {
        std::string text;
        int x, y;
    };
    std::vector<Uint32> drawTexts(const std::vector<Text>& texts) {
        clearScreen();
        for (const Text& t : texts) {
            font->setPosition({static_cast<float>(t.x), PH_NONE}, {static_cast<float>(t.y), PH_NONE});
            font->render(t.text.c_str(), 0, -1, screenId);
        }
        return grab(renderer);
    }
    // The text area lies kMargin inside the window on each side: x from 23 up to but not including
    // 217, y from 33 up to but not including 147.
    static constexpr int kX = 20, kY = 30, kW = 200, kH = 120, kMargin = 3;
    Console* console = nullptr;
    Font* font = nullptr;
    int h = 0;
};

TEST_F(ConsoleDrawing, InputLineAtTheBottomAndTheNewestLineAboveIt) {
    console->print("older\nnewest");
    const int left = kX + kMargin;
    // Places are worked out from the bottom edge upward, with half a font height between the
    // prompt and the text. For h = 16 the prompt is at 131, "newest" at 107, "older" at 91 and the
    // name at 75.
    const int inputY = kY + kH - kMargin - h;
    const int newestY = inputY - h - h / 2;
    // Everything fits: the name, the two lines and the prompt, nothing clipped.
    ASSERT_GT(newestY - 2 * h, kY + kMargin);
    const std::vector<Uint32> drawn = drawConsole();
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn == drawTexts({{">", left, inputY},
                                    {"newest", left, newestY},
                                    {"older", left, newestY - h},
                                    {"drawn", left, newestY - 2 * h}}))
        << "the prompt at the bottom, the newest line above it, older lines upward";

    // A read-only console has no input line: the lines sit one font height lower.
    console->baseWidget()->setFeatures(WF_TEXTBOX_READONLY, true);
    // The half-height gap stays below the text when the input line goes, so with h = 16 the newest
    // line moves from 107 to 123.
    EXPECT_TRUE(drawConsole() == drawTexts({{"newest", left, newestY + h},
                                            {"older", left, newestY},
                                            {"drawn", left, newestY - h}}));
}

TEST_F(ConsoleDrawing, NothingIsDrawnOutsideTheTextArea) {
    // More lines than fit, each wider than the window.
    const std::string wide(80, 'W');
    // SetUp accepts no font lower than 5 pixels, so forty lines need at least 200 of the 114
    // pixels there are, and text has to be cut at the top as well as at the right.
    for (int i = 0; i < 40; ++i) console->print("%s\n", wide.c_str());
    const std::vector<Uint32> drawn = drawConsole();
    // The loop below indexes by screen size, so a failed grab or one of another size must stop the
    // test here.
    ASSERT_EQ(drawn.size(), size_t(kWidth) * kHeight);
    const int left = kX + kMargin, top = kY + kMargin, right = kX + kW - kMargin, bottom = kY + kH - kMargin;
    int inside = 0, outside = 0, topRows = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The mask leaves out alpha, which can be set on black pixels too.
            const bool lit = (drawn[size_t(y) * kWidth + size_t(x)] & 0x00FFFFFF) != 0;
            if (!lit) continue;
            if (x >= left && x < right && y >= top && y < bottom) {
                ++inside;
                if (y < top + h) ++topRows;
            } else {
                ++outside;
            }
        }
    // Without this, an empty picture would pass the check that nothing is lit outside.
    EXPECT_GT(inside, 0);
    EXPECT_GT(topRows, 0) << "the lines reach up to the top of the text area";
    EXPECT_EQ(outside, 0);
}

// ---- Registry and execution ----------------------------------------------------------------------------

int countingHandler(vString* args, Console* console) {
    console->print("ran %s with %d words\n", (*args)[0].c_str(), static_cast<int>(args->size()));
    return args->size() > 2 ? 7 : 0;
}

// Names are ordered as unsigned bytes: Z comes before a, "ad" before the longer "add", and 0xC3
// after z. help is not an entry in the registry and is printed last, outside that order.
TEST_F(ConsoleTest, CommandsAreRegisteredInByteOrderAndListedByHelp) {
    Console* console = showConsole("reg");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->addCmdHandler("zoom", "Zooms", countingHandler), 0);
    EXPECT_EQ(console->addCmdHandler("add", "Adds", countingHandler), 0);
    EXPECT_EQ(console->addCmdHandler("ad", "Ads", countingHandler), 0);
    EXPECT_EQ(console->addCmdHandler("Zed", "Upper case first", countingHandler), 0);
    EXPECT_EQ(console->addCmdHandler("\xC3\xA9t\xC3\xA9", "A byte above 127 sorts last", countingHandler), 0);
    const size_t from = mark(console);
    EXPECT_EQ(console->executeCmd("help"), 0);
    EXPECT_EQ(linesFrom(console, from), (std::vector<std::string>{
                                            " Zed - Upper case first",
                                            " ad - Ads",
                                            " add - Adds",
                                            " con - Console control commands",
                                            " cur - Cursor control commands",
                                            " dw - Debug Window control commands",
                                            " zoom - Zooms",
                                            " \xC3\xA9t\xC3\xA9 - A byte above 127 sorts last",
                                            " help - List all registered commands"}));

    struct Code {
        const char* name;
        const char* description;
        ConsoleCmdHandler handler;
        int code;
    };
    // Each kind of refusal has its own code. "con" with a null handler gives -255 for the
    // duplicate, not -508, because the kit's own names may come without a handler. "ZOOM" is
    // accepted beside "zoom" since case counts.
    const Code codes[] = {
        {"", "d", countingHandler, -511},     {"x", "", countingHandler, -510},
        {"help", "d", countingHandler, -509}, {"x", "d", nullptr, -508},
        {"zoom", "d", countingHandler, -255}, {"con", "d", nullptr, -255},
        {"cur", "d", countingHandler, -255},  {"ZOOM", "d", countingHandler, 0},
    };
    for (const Code& c : codes) EXPECT_EQ(console->addCmdHandler(c.name, c.description, c.handler), c.code) << c.name;
    EXPECT_EQ(console->setCmdParams("nope", {{"a", "b"}}), -1);
    EXPECT_EQ(console->setCmdParams("zoom", {{"in", "usage: zoom in"}}), 0);
}

TEST_F(ConsoleTest, ExecutionSplitsWordsAndFallsBackToTheKitsCommands) {
    Console* console = showConsole("exec");
    ASSERT_NE(console, nullptr);
    ASSERT_EQ(console->addCmdHandler("run", "Runs", countingHandler), 0);
    struct Case {
        const char* line;
        int result;
        std::vector<std::string> printed;
    };
    // Spaces, tabs and newlines separate words and are skipped at both ends, so " \trun  a\n" has
    // two. A blank line returns 0 and does nothing. An unknown command returns -1 without
    // printing; the "Command not found" text appears when the line is typed and submitted. A
    // command that finds no object, such as "con 99", still returns 0.
    const Case cases[] = {
        {"run", 0, {"ran run with 1 words"}},
        {" \trun  a\n", 0, {"ran run with 2 words"}},
        {"run a b", 7, {"ran run with 3 words"}},
        {"  help", 0, {}},  // checked below
        {"HELP", -1, {}},
        {"Run", -1, {}},
        {"   \t ", 0, {}},
        {"", 0, {}},
        {"dw", 0, {" usage: dw [list|(id)]", "  list - List all objects by (id) and name", "  (id) - List actions over this object"}},
        {"con 99", 0, {" Parameter or object not found"}},
        {"cur select", 0, {" usage: cur select <id>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = mark(console);
        EXPECT_EQ(console->executeCmd(c.line), c.result);
        const std::vector<std::string> printed = linesFrom(console, from);
        if (std::string(c.line) == "  help") {
            EXPECT_EQ(printed.size(), 5u) << "con, cur, dw, run and help";
            continue;
        }
        EXPECT_EQ(printed, c.printed);
    }

    // A null handler is allowed for the kit's names on a console that lacks them, and runs the
    // kit's command.
    Console* other = showConsole("bare", 0, 0, 100, 50);
    ASSERT_NE(other, nullptr);
    // Emptying the registry takes the kit's names away from this console; with them present,
    // adding "con" would end in -255.
    other->impl()->commands.clear();
    EXPECT_EQ(other->addCmdHandler("con", "Mine", nullptr), 0);
    const size_t from = mark(other);
    EXPECT_EQ(other->executeCmd("con"), 0);
    EXPECT_EQ(linesFrom(other, from).front(), " usage: con [list|(id)]");
    EXPECT_EQ(other->executeCmd("dw"), -1) << "no longer registered there";

    console->baseWidget()->disable();
    // The same line returned 7 above, so 0 shows that the handler was not called.
    EXPECT_EQ(console->executeCmd("run a b"), 0) << "a disabled console runs nothing";
}

TEST_F(ConsoleTest, EveryCreatedConsoleHasTheKitsCommandsWithTheirHints) {
    Console* made = showConsole("made");
    ASSERT_NE(made, nullptr);
    // The default console and one made by the test must agree in every command and hint.
    for (Console* c : {gui()->getConsole(0x44000000), made}) {
        const auto& commands = c->impl()->commands;
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0].name, "con");
        EXPECT_EQ(commands[0].description, "Console control commands");
        EXPECT_EQ(commands[1].name, "cur");
        EXPECT_EQ(commands[1].description, "Cursor control commands");
        EXPECT_EQ(commands[2].name, "dw");
        EXPECT_EQ(commands[2].description, "Debug Window control commands");
        // With no handler stored, running one of these names falls back to the kit's own command.
        for (const auto& cmd : commands) EXPECT_EQ(cmd.handler, nullptr);
        ASSERT_EQ(commands[0].params.size(), 1u);
        EXPECT_EQ(commands[0].params[0].usage, "usage: con list");
        ASSERT_EQ(commands[2].params.size(), 1u);
        EXPECT_EQ(commands[2].params[0].usage, "usage: dw list");
        std::vector<std::string> params;
        for (const auto& h : commands[1].params) params.emplace_back(h.param.c_str());
        EXPECT_EQ(params, (std::vector<std::string>{"focus", "hide", "hotspot", "list", "mouse", "pos", "select",
                                                    "show", "status"}));
        EXPECT_EQ(commands[1].params[2].usage,
                  "usage: cur hotspot <id> <x> <y>  Special values: -1 for PH_CENTER, -2 for PH_SIZE");
        EXPECT_EQ(commands[1].params[5].usage, "usage: cur pos [x y [screen]]");
    }
    // The dump names the commands in order, then help.
    const size_t before = logText().size();
    EXPECT_EQ(made->info(0), 1);
    const std::string text = logText().substr(before);
    EXPECT_NE(text.find("- Console id 0x44000001 'made': \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Commands: 'con' 'cur' 'dw' 'help'\n"), std::string::npos) << text;
}

// ---- Threads -------------------------------------------------------------------------------------------

// Four threads log into the shown default console while the application thread draws it, types
// into it, clears it with "con 0 clear" and hides and shows it.
TEST_F(ConsoleTest, ThreadsLogWhileTheConsoleIsDrawnTypedAndCleared) {
    Console* console = gui()->getConsole(0x44000000);
    ASSERT_NE(console, nullptr);
    place(console, 0, 0, kWidth, kHeight);
    moveCursor(100, 100);
    Log* log = kit->ILogMgr()->get(0);
    // With LM_CONSOLE set, log messages go to the default console as well as the file, which
    // brings the writer threads into the console being drawn.
    ASSERT_EQ(log->setLogMode(static_cast<eLogMode>(LM_FILE | LM_CONSOLE), ""), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                log->msg(LL_INFO, "thread %d line %d\n", t, i);
                ++written;
            }
        });
    int clears = 0;
    size_t seen = 0;  // thread lines found before a clear
    const Uint64 deadline = SDL_GetTicks() + 60000;
    // The writers go on until the application thread has drawn, typed and cleared a while and
    // has seen their lines.
    while ((written < 4 * OrvalithTest::stressOps(2000) || clears < 20 || seen == 0) && SDL_GetTicks() < deadline) {
        EXPECT_EQ(console->render(), 0);
        for (const std::string& l : lines(console)) seen += l.rfind("thread ", 0) == 0 ? 1 : 0;
        typeText("con 0 clear");
        hit(SDLK_RETURN);
        ++clears;
        // The printing threads read the status it changes.
        console->baseWidget()->hide();
        console->baseWidget()->show();
    }
    // The writers must end before the final checks and before the vector is destroyed, where a
    // thread not yet joined would end the program. The loop above uses EXPECT for the same reason:
    // ASSERT would leave the function with the threads still running.
    stop = true;
    for (std::thread& w : writers) w.join();
    EXPECT_GE(clears, 20);
    EXPECT_GT(seen, 0u);
    // Every line is whole: the threads' lines were never cut into by another's.
    for (const std::string& l : lines(console)) {
        if (l.rfind("thread ", 0) != 0) continue;
        int t = -1, i = -1;
        char tail = 0;
        // Exactly two fields must match: a line cut short gives fewer, and anything behind the
        // second number is taken by %c and gives three.
        EXPECT_EQ(std::sscanf(l.c_str(), "thread %d line %d%c", &t, &i, &tail), 2) << l;
    }
    // Each pass submits one command, and clearing the text leaves the history in place.
    EXPECT_EQ(console->impl()->history.size(), static_cast<size_t>(clears));
}

}  // namespace
