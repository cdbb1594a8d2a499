#pragma once
// Whether the facade exists, readable from any thread (the memory manager asks at shut-down), and
// whether the kit is inside one of its passes or callbacks, which Main::Terminate must not cut short.

namespace Orvalith::Internal {

bool facadeAlive();
void setFacadeAlive(bool alive);

// A main-loop step, a scene or GUI pass, a callback the kit runs or the shut-down itself: the code
// that runs inside still uses what Main::Terminate would delete under it. They nest.
void enterKitPass();
void leaveKitPass();
bool inKitPass();

// Marks a kit pass for as long as it lives.
class KitPass {
public:
    KitPass() { enterKitPass(); }
    ~KitPass() { leaveKitPass(); }
    KitPass(const KitPass&) = delete;
    KitPass& operator=(const KitPass&) = delete;
};

// Run as the facade begins to end, before any manager goes. A subsystem whose objects the
// application owns, and which run on what the facade quits (NetTCP's threads and sockets on
// SDL_net and SDL), sets it to stop them there. Setting it again replaces it.
void setFacadeEndHook(void (*hook)());
void runFacadeEndHook();

}  // namespace Orvalith::Internal
