/*
 * Checks in child processes, through GoogleTest's death tests, that a fatal error writes a starred
 * banner to stderr and exits with code 1.
 */
#include "core/Internal.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvalith;

namespace {

// A regular expression matching exactly the given text.
std::string literal(const std::string& text) {
    std::string re;
    for (char c : text) {
        // A backslash goes before each regex metacharacter; otherwise the dots in the messages and
        // the stars of the banner would act as operators.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}

const std::string kStars(48, '*');

}  // namespace

TEST(FatalErrorDeathTest, ReportsAndExits) {
    // With a null location the text ends after the message; otherwise a blank line and "Location:
    // file:line" follow.
    struct Case {
        const char* message;
        const char* location;
        int line;
        std::string text;
    } cases[] = {
        {"Out of memory for SceneObject allocation.", nullptr, 0,
         "FATAL ERROR: Out of memory for SceneObject allocation."},
        {"Bad state.", "src/scene/Scene.cpp", 42, "FATAL ERROR: Bad state.\n\nLocation: src/scene/Scene.cpp:42"},
    };
    for (const auto& c : cases) {
        // Anchored: nothing else is written.
        EXPECT_EXIT(Internal::fatalError(c.message, c.location, c.line), ::testing::ExitedWithCode(1),
                    "^" + literal("\n" + kStars + "\n" + c.text + "\n" + kStars + "\n\n") + "$")
            << c.text;
    }
}

TEST(FatalErrorDeathTest, LongMessageIsCut) {
    // The text is formatted into 1024 bytes: 1023 characters survive.
    std::string message(3000, 'm');
    // The prefix takes 13 characters, so 1010 of the 3000 'm' remain, and the newline must follow
    // them directly.
    std::string shown = "FATAL ERROR: " + std::string(1023 - 13, 'm');
    EXPECT_EXIT(Internal::fatalError(message.c_str()), ::testing::ExitedWithCode(1),
                literal(shown + "\n" + kStars + "\n\n"));
}
