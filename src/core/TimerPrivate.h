#pragma once
#include <Orvalith/Timer.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class Timer::PIMPL : public PIMPL_B {
public:
    uint8_t running = 0;
    uint8_t warned = 0;
    uint64_t updateTicks = 0;
    uint64_t startTicks = 0;
    uint64_t counterStart = 0;
    uint32_t renderFrames = 0;
    uint32_t logicFrames = 0;
    uint16_t preferredRFR = 0;
    uint16_t preferredLFR = 0;
    uint32_t currentRFR = 0;
    uint32_t currentLFR = 0;
    float averageRFR = 0.0f;
    float averageLFR = 0.0f;
    float time = 0.0f;
    uint32_t renderThisSecond = 0;
    uint32_t logicThisSecond = 0;
    uint64_t secondMark = 0;
    uint64_t averageMark = 0;

    // Number of registered microbenchmarks, for the state dump.
    int benchCount() const;
    // Writes each benchmark's dump (arg != -1) indented under the timer's.
    void benchDump() const;
};

}  // namespace Orvalith
