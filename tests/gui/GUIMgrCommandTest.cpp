// The console commands "con" and "dw": every word they take and every line they print, with the
// state they change, and hostile words.
#include "gui/ConsoleFixture.h"

#include <filesystem>

#include "gui/DebugWindowPrivate.h"

using namespace Orvalith;
using OrvalithTest::ConsoleFixture;
using OrvalithTest::TempDir;

namespace {

class GUICommands : public ConsoleFixture {
protected:
    // Numbers come from one counter shared by both kinds of object: console 0 already exists, then
    // runner takes 1, log 2 and dbg 3. The value passed to create() gives the kind and the number
    // is added to it, so 0x44000000 comes back as 0x44000002. The rows below type these numbers,
    // so creating another object earlier would break them.
    void SetUp() override {
        ConsoleFixture::SetUp();
        oldDir = std::filesystem::current_path();
        // Commands that save without a path write to the current directory, so it has to be the
        // temporary one before any row runs.
        std::filesystem::current_path(dir.path());
        runner = showConsole("runner");  // number 1
        ASSERT_NE(runner, nullptr);
        ASSERT_EQ(gui()->create("log", 0x44000000), 0x44000002);
        ASSERT_EQ(gui()->create("dbg", 0x48000000), 0x48000003);
        window = gui()->getDebugWindow(0x48000003);
        // A watch can have an integer, a float or both; a null pointer leaves that column out of
        // the printed line, as in " hp 7" and " ratio 0.25".
        ASSERT_EQ(window->addWatch("speed", &speed, &ratioOfSpeed), 0);
        ASSERT_EQ(window->addWatch("hp", &hp, nullptr), 0);
        ASSERT_EQ(window->addWatch("ratio", nullptr, &ratio), 0);
    }
    void TearDown() override {
        // Leave the temporary directory first: dir is a member, so it is destroyed only after
        // TearDown has returned.
        std::filesystem::current_path(oldDir);
        ConsoleFixture::TearDown();
    }
    // The lines the command line prints into the running console.
    std::vector<std::string> run(const std::string& line) {
        // This newline goes in before the lines are counted, so that it can't pass for output of
        // the command.
        if (runner->impl()->lineOpen == 0) runner->print("\n");
        const size_t from = lines(runner).size();
        // The result is 0 even when the words after "con" or "dw" are wrong; those errors show
        // only in the printed lines.
        EXPECT_EQ(runner->executeCmd(line.c_str()), 0);
        return linesFrom(runner, from);
    }
    struct Row {
        std::string line;
        std::vector<std::string> printed;
    };
    // Rows share one set of objects and run in order, so a row may rely on what earlier ones
    // changed. A mismatch doesn't stop the rest. The label is cut to 60 characters because some
    // lines hold 10000.
    void runRows(const std::vector<Row>& rows) {
        for (const Row& r : rows) EXPECT_EQ(run(r.line), r.printed) << r.line.substr(0, 60);
    }
    static std::string file(const char* name) { return OrvalithTest::readFile(name); }

    TempDir dir;
    std::filesystem::path oldDir;
    Console* runner = nullptr;
    DebugWindow* window = nullptr;
    // The window is given the addresses of these, so they live in the fixture and outlast each
    // test body.
    int speed = 42, hp = 7;
    float ratioOfSpeed = 1.5f, ratio = 0.25f;
};

const std::vector<std::string> kConUsage = {" usage: con [list|(id)]", "  list - List all objects by (id) and name",
                                            "  (id) - List actions over this object"};
const std::vector<std::string> kConActions = {
    "  (id) clear - Clear the console text",
    "  (id) close - Close this object",
    "  (id) status [disable|hide|show] - Get or set current status",
    "  (id) history [clear|save] [file] - Show, clear or save command history",
    "  (id) save [file] - Save console text to a filename"};
const std::vector<std::string> kNotFound = {" Parameter or object not found"};

TEST_F(GUICommands, Con) {
    Console* log = gui()->getConsole(0x44000002);
    log->print("kept\n");
    // Filled directly, so the expected history doesn't depend on commands being typed into log.
    // The entry with a space must come back whole.
    log->impl()->history = {"a", "b b"};
    // An unknown status word reports the current status and changes nothing, while an unknown
    // history word prints nothing even though two entries exist.
    runRows({
        {"con", kConUsage},
        {"con list", {" id 0 - 'Orvalith VEZ Console'", " id 1 - 'runner'", " id 2 - 'log'"}},
        {"con 9", kNotFound},
        {"con 9 clear", kNotFound},
        {"con 2", kConActions},
        {"con abc", kConActions},  // no number: console 0
        {"con 2x", kConActions},   // the number before the letters
        {"con 2 bogus", kNotFound},
        {"con 0 close", {" Default console can not be closed"}},
        {"con 1 close", {" Can not close to ourself"}},
        {"con 2 status", {" Object status: hidden"}},
        {"con 2 status show", {" Object status: shown"}},
        {"con 2 status disable", {" Object status: disabled"}},
        {"con 2 status bogus", {" Object status: disabled"}},
        {"con 2 status hide", {" Object status: hidden"}},
        {"con 2 history", {" a", " b b"}},
        {"con 2 history bogus", {}},
        {"con 2 history save", {" Console history saved to 'log.txt' file"}},
    });
    // Checked before the next rows, because "con 2 save" writes to the same default file.
    EXPECT_EQ(file("log.txt"), "a\nb b\n");
    runRows({
        {"con 2 save", {" Console text saved to 'log.txt' file"}},  // the same default name
        {"con 2 history save h.txt", {" Console history saved to 'h.txt' file"}},
        {"con 2 history save no/such/dir.txt", {" Error: could not write to 'no/such/dir.txt' file"}},
        {"con 2 save no/such/dir.txt", {" Error: could not write to 'no/such/dir.txt' file"}},
        {"con 2 history clear", {" Console history cleared"}},
        {"con 2 history", {}},
        {"con 2 clear", {" Console text cleared"}},
    });
    // The history saved there earlier is gone: saving replaces the file and doesn't append. The
    // text was also saved before "con 2 clear" ran.
    EXPECT_EQ(file("log.txt"), "log\nkept\n");
    EXPECT_EQ(file("h.txt"), "a\nb b\n");
    EXPECT_EQ(lines(log), (std::vector<std::string>{"log", ""})) << "cleared back to a new console's text";
    EXPECT_TRUE(log->impl()->history.empty());

    // Clearing its own text prints nothing more; the next line starts below the name.
    runner->print("noise\n");
    // Called directly and not through run(), which counts lines beforehand; clearing its own
    // console would leave that count past the end.
    EXPECT_EQ(runner->executeCmd("con 1 clear"), 0);
    runner->print("next\n");
    EXPECT_EQ(lines(runner), (std::vector<std::string>{"runner", "next"}));

    runRows({
        {"con 2 close", {" Object closed"}},
        {"con 2", kNotFound},
        {"con list", {" id 0 - 'Orvalith VEZ Console'", " id 1 - 'runner'"}},
    });
    // Looked up by id, since log must not be used once the console is closed.
    EXPECT_EQ(gui()->getConsole(0x44000002), nullptr);
}

TEST_F(GUICommands, Dw) {
    const std::vector<std::string> usage = {" usage: dw [list|(id)]", "  list - List all objects by (id) and name",
                                            "  (id) - List actions over this object"};
    const std::vector<std::string> actions = {"  (id) close - Close this object",
                                              "  (id) refresh [ms] - Get or set refresh time",
                                              "  (id) status [disable|hide|show] - Get or set current status",
                                              "  (id) watch [name_to_remove] - List watches or remove one"};
    // Refresh values persist from row to row: -10 is raised to 0, 40 is stored, and "abc" then
    // still reports 40. The watch list is printed after a removal or a failed one, so "hp" is
    // missing from every later list.
    runRows({
        {"dw", usage},
        {"dw list", {" id 3 - 'dbg'"}},
        {"dw 9", kNotFound},
        {"dw 1", kNotFound},  // a console's number is no debug window
        {"dw 3", actions},
        {"dw 3 bogus", kNotFound},
        {"dw 3 refresh", {" Refresh interval: 500ms"}},
        {"dw 3 refresh 250", {" Refresh interval: 250ms"}},
        {"dw 3 refresh -10", {" Refresh interval: 0ms"}},
        {"dw 3 refresh 40", {" Refresh interval: 40ms"}},
        {"dw 3 refresh abc", {" Refresh interval: 40ms"}},  // no number: unchanged
        {"dw 3 watch", {" speed 42 1.50", " hp 7", " ratio 0.25"}},
        {"dw 3 watch nope", {" Watch 'nope' not found", " speed 42 1.50", " hp 7", " ratio 0.25"}},
        {"dw 3 watch hp", {" Watch 'hp' removed", " speed 42 1.50", " ratio 0.25"}},
        {"dw 3 status", {" Object status: hidden"}},
        {"dw 3 status show", {" Object status: shown"}},
        {"dw 3 status disable", {" Object status: disabled"}},
        // A disabled window removes nothing but says it did.
        {"dw 3 watch speed", {" Watch 'speed' removed", " speed 42 1.50", " ratio 0.25"}},
        {"dw 3 close", {" Object closed"}},
        {"dw 3", kNotFound},
        {"dw list", {}},
    });
    EXPECT_EQ(gui()->getDebugWindow(0x48000003), nullptr);
}

TEST_F(GUICommands, HostileWordsGiveUsageOrNotFound) {
    // Too long for any built-in integer type. As an id it finds nothing, while as a refresh time
    // it is held at 2147483647, or at 0 with a minus sign.
    const std::string digits(10000, '9');
    const std::string letters(10000, 'x');
    // 16777216 is 0x1000000, which added to 0x44000000 would spill into the bits that give the
    // kind. 4294967296 is 2^32, which cut to 32 bits would be 0 and reach the default console.
    // "-0" is still 0, so it does find that console.
    runRows({
        {"con " + digits, kNotFound},
        {"con -1", kNotFound},
        {"con -0", kConActions},
        {"con 16777216", kNotFound},  // past the consoles' range, not wrapped into another kind
        {"con 4294967296", kNotFound},  // not wrapped back to console 0
        {"con 2147483647 clear", kNotFound},
        {"con " + letters, kConActions},
        {"con 2 " + letters, kNotFound},
        {"con 2 status " + letters, {" Object status: hidden"}},
        {"con 2 history " + letters, {}},
        {"con 2 save " + letters, {" Error: could not write to '" + letters + "' file"}},
        {"dw " + digits, kNotFound},
        {"dw -3", kNotFound},
        {"dw 3 refresh " + digits, {" Refresh interval: 2147483647ms"}},
        {"dw 3 refresh -" + digits, {" Refresh interval: 0ms"}},
        {"dw 3 watch " + letters, {" Watch '" + letters + "' not found", " speed 42 1.50", " hp 7", " ratio 0.25"}},
    });
    // As the command word itself, the long string is unknown, and only this case returns -1.
    EXPECT_EQ(runner->executeCmd(letters.c_str()), -1);
    // Read from the widget and not from printed text, to show that the long status word left log's
    // state alone.
    EXPECT_EQ(gui()->getConsole(0x44000002)->baseWidget()->status(), 5);
}

}  // namespace
