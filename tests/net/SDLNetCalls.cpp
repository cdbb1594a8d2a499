// Defined in the test program, these take the place of SDL3_net's NET_Init and NET_Quit for every
// caller in it, and hand each call on to the library's own.

#include "net/SDLNetCalls.h"

#include <SDL3/SDL.h>
#include <SDL3_net/SDL_net.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> inits{0};
std::atomic<int> quits{0};
std::atomic<int> slowMs{0};
std::atomic<std::thread::id> slowThread{};

template <typename F>
F libraryCall(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) std::abort();  // the test program was not linked with SDL3_net
    return reinterpret_cast<F>(f);
}

}  // namespace

bool SDLCALL NET_Init(void) {
    static const auto call = libraryCall<bool(SDLCALL*)(void)>("NET_Init");
    ++inits;
    return call();
}

void SDLCALL NET_Quit(void) {
    static const auto call = libraryCall<void(SDLCALL*)(void)>("NET_Quit");
    if (slowThread.load() == std::this_thread::get_id()) {
        slowThread = std::thread::id();
        SDL_Delay(Uint32(slowMs.load()));
    }
    ++quits;
    call();
}

namespace OrvalithTest {

int netInitCalls() { return inits.load(); }
int netQuitCalls() { return quits.load(); }

void slowNextNetQuitOnThisThread(int ms) {
    slowMs = ms;
    slowThread = std::this_thread::get_id();
}

}  // namespace OrvalithTest
