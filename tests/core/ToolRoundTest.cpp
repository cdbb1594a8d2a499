/*
 * Checks that rounding to whole numbers sends halves away from zero, for float and double alike,
 * including values where adding a half and truncating goes wrong.
 */
#include <Orvalith/Tool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvalith;

TEST(ToolRoundTest, FloatHalvesAwayFromZero) {
    Tool tool;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    } cases[] = {
        {2.5f, 3.0f},       {-2.5f, -3.0f},      {0.49f, 0.0f},      {-0.5f, -1.0f},   {0.5f, 1.0f},
        {1.5f, 2.0f},       {-1.5f, -2.0f},      {2.4999998f, 2.0f}, {-7.2f, -7.0f},   {7.7f, 8.0f},
        {std::nextafter(0.5f, 0.0f), 0.0f},        // adding 0.5 first would give 1
        {8388607.5f, 8388608.0f}, {8388609.0f, 8388609.0f},  // already integral: unchanged
        {-8388609.0f, -8388609.0f}, {16777215.0f, 16777215.0f}, {inf, inf}, {-inf, -inf},
    };
    // Equality treats 0.0 and -0.0 as the same, so the sign of a zero is tested separately below.
    for (const auto& c : cases) EXPECT_EQ(tool.round(c.in), c.out) << c.in;

    EXPECT_TRUE(std::signbit(tool.round(0.0f)));  // zero gives negative zero
    EXPECT_TRUE(std::signbit(tool.round(-0.3f)));
    EXPECT_TRUE(std::isnan(tool.round(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ToolRoundTest, DoubleHalvesAwayFromZero) {
    Tool tool;
    // From 2^52 on, doubles have no fraction bits, so two52 + 1.0 must come back unchanged; two52
    // - 0.5 is the largest double that still has a fraction, and it rounds up to 2^52.
    const double two52 = 4503599627370496.0;
    struct Case {
        double in, out;
    } cases[] = {
        {2.5, 3.0},   {-2.5, -3.0}, {0.49, 0.0},  {-0.5, -1.0},  {1e15 + 0.5, 1e15 + 1.0},
        {std::nextafter(0.5, 0.0), 0.0}, {two52 + 1.0, two52 + 1.0}, {-(two52 + 1.0), -(two52 + 1.0)},
        {two52 - 0.5, two52},
    };
    for (const auto& c : cases) EXPECT_EQ(tool.round(c.in), c.out) << c.in;
    EXPECT_TRUE(std::signbit(tool.round(0.0)));
}
