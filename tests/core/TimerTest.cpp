/*
 * Checks the frame timer through its public calls and its log text. Before init, readings give -1
 * or 0 and changes are refused; after init, the rates set by setRate, the frames counted by incLF
 * and incRF and the time taken by update feed the current and average rates. The tests follow that
 * order of calls, and compare a full reset with a restart that keeps the rates.
 */
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

class TimerTest : public KitTest {};

TEST_F(TimerTest, NotRunningBeforeInit) {
    Timer* timer = kit->ITimer();
    EXPECT_EQ(timer->getLFR(), -1);
    EXPECT_EQ(timer->getRFR(), -1);
    EXPECT_FLOAT_EQ(timer->getTime(), -1.0f);
    EXPECT_FLOAT_EQ(timer->getAverageRFR(), -1.0f);
    EXPECT_EQ(timer->getHiResTime(), 0u);
    EXPECT_EQ(timer->getTicksNow(), 0u);
    EXPECT_EQ(timer->incLF(), -1);
    EXPECT_EQ(timer->incRF(), -1);
    // Nothing counted by the refused calls, and every reading as the header states.
    EXPECT_EQ(timer->getLogicFrames(), 0u);
    EXPECT_EQ(timer->getRenderFrames(), 0u);
    EXPECT_EQ(timer->getCurrentLFR(), 0);
    EXPECT_EQ(timer->getCurrentRFR(), 0);
    EXPECT_FLOAT_EQ(timer->getAverageLFR(), -1.0f);
    EXPECT_EQ(timer->getTicks(), 0u);
    // Neither rates nor a restart that keeps rates can be used before a full reset has started the
    // timer.
    EXPECT_FALSE(timer->setRate(60, 60));
    EXPECT_FALSE(timer->init(TS_KEEP_RATES));
    EXPECT_EQ(timer->update(), -1);
    // Repeated on purpose: both updates fail, but the warning is logged once.
    EXPECT_EQ(timer->update(), -1);
    EXPECT_EQ(OrvalithTest::countOf(logText(), "[Timer] Warning: Timer is not initialized.\n"), 1u);
}

TEST_F(TimerTest, RatesAreClampedAndRestartsKeepOrClearThem) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    // The time directly after init is one millisecond, not zero.
    EXPECT_FLOAT_EQ(timer->getTime(), 0.001f);
    const struct {
        unsigned short rfr, lfr;
        // Too high values are clamped to 500 for rendering and 20000 for logic, and 0 is kept as a
        // valid rate.
        int wantRFR, wantLFR;
    } cases[] = {{1000, 30000, 500, 20000}, {0, 0, 0, 0}, {60, 30, 60, 30}};
    for (const auto& c : cases) {
        ASSERT_TRUE(timer->setRate(c.rfr, c.lfr));
        EXPECT_EQ(timer->getRFR(), c.wantRFR);
        EXPECT_EQ(timer->getLFR(), c.wantLFR);
        // Setting a rate also presets the last-second and average readings, before any frame has
        // been counted.
        EXPECT_EQ(timer->getCurrentRFR(), c.wantRFR);
        EXPECT_FLOAT_EQ(timer->getAverageLFR(), static_cast<float>(c.wantLFR));
    }
    timer->incRF();
    timer->incLF();
    EXPECT_EQ(timer->getRenderFrames(), 1u);
    ASSERT_TRUE(timer->init(TS_KEEP_RATES));
    EXPECT_EQ(timer->getRFR(), 60);
    EXPECT_EQ(timer->getLFR(), 30);
    // The restart keeps the rates but clears the frame counters.
    EXPECT_EQ(timer->getRenderFrames(), 0u);
    ASSERT_TRUE(timer->init(TS_RESET));
    EXPECT_EQ(timer->getRFR(), 0);
    EXPECT_EQ(timer->getLFR(), 0);
}

TEST_F(TimerTest, AveragesFollowTheFrameCounts) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    // The frames are counted before the update, which then derives the rates from them: 120 frames
    // in 0.3 s average 400 per second.
    for (int i = 0; i < 120; ++i) timer->incRF();
    SDL_Delay(300);
    // The per-second sample is taken against SDL's own clock, which starts with SDL.
    const bool sampled = SDL_GetTicks() > 1000;
    ASSERT_EQ(timer->update(), 0);
    const float t = timer->getTime();
    EXPECT_GE(t, 0.3f);
    EXPECT_NEAR(timer->getAverageRFR(), 120.0f / t, 0.01f);
    // When SDL has run for less than a second no sample is due yet, and the reading stays at 0.
    EXPECT_EQ(timer->getCurrentRFR(), sampled ? 120 : 0);
    // The high resolution time is in nanoseconds, so this is the same 0.3 s.
    EXPECT_GE(timer->getHiResTime(), 300000000u);
}

TEST_F(TimerTest, InfoTexts) {
    Timer* timer = kit->ITimer();
    timer->info(-1);
    ASSERT_TRUE(timer->init(TS_RESET));
    // A render rate of 0 prints as "Unlimited".
    timer->setRate(0, 60);
    timer->info(-1);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[Timer Interface] Info:\n|  - Timer is not initialized.\n\n"), std::string::npos);
    EXPECT_NE(text.find("|  - Logic Frame Rate: Preferred 60 - Last second 60 - Average 60.00\n"
                        "|  - Render Frame Rate: Unlimited - Last second 0 - Average 0.00\n"
                        "|  - Microbenchmarks: 0\n"),
              std::string::npos)
        << text;
}

}  // namespace
