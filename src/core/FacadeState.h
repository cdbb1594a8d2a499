#pragma once
// Whether the facade exists, readable from any thread (the memory manager asks at shut-down), and
// whether the calling thread is inside one of the kit's passes or runs application code the kit
// called, which Main::Terminate must not cut short.

namespace Orvalith::Internal {

bool facadeAlive();
void setFacadeAlive(bool alive);

// A main-loop step, a scene or GUI pass, the shut-down itself, or any call into application code
// (callApplication below): the kit code around it still uses what Main::Terminate would delete
// under it. They nest, and are counted per thread: application code that a thread of the kit
// runs (NetTCP's server callback) must not end the kit under that thread, while the application
// thread's own Terminate stops those threads before it deletes anything.
//
// Entered and left around every hook of every object in a scene update, so it costs what a counter
// costs: inline, on a thread-local the library reaches at a fixed offset from the thread pointer
// (initial-exec) rather than through __tls_get_addr, and declared constinit so that no
// initialisation wrapper is called first.
extern thread_local constinit int kitPassDepth __attribute__((tls_model("initial-exec")));
inline void enterKitPass() { ++kitPassDepth; }
inline void leaveKitPass() { --kitPassDepth; }
inline bool inKitPass() { return kitPassDepth > 0; }

// Marks a kit pass for as long as it lives.
class KitPass {
public:
    KitPass() { enterKitPass(); }
    ~KitPass() { leaveKitPass(); }
    KitPass(const KitPass&) = delete;
    KitPass& operator=(const KitPass&) = delete;
};

// The one way the kit calls application code: a callback, a hook, a factory, initialize, a
// virtual of a class the application may derive, the destructor of what it may have made. The
// call is counted for as long as it runs, so Main::Terminate from inside it is refused.
template <typename Call>
decltype(auto) callApplication(Call&& call) {
    KitPass counted;
    return call();
}

// Run as the facade begins to end, before any manager goes. A subsystem whose objects the
// application owns, and which run on what the facade quits (NetTCP's threads and sockets on
// SDL_net and SDL), sets it to stop them there. Setting it again replaces it.
void setFacadeEndHook(void (*hook)());
void runFacadeEndHook();

}  // namespace Orvalith::Internal
