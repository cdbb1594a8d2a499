#pragma once
// The object model shared by every class of the kit: singletons derive from Base, managed objects
// from ObjectBase and their managers from ManagerBase. Managers own their objects and hand out
// 32-bit IDs and names of at most 63 characters, unique per manager; a leading '#' or '@' is
// reserved for the kit.
//
// An ID is the manager's prefix in the top byte OR'd with a running count in the low 24 bits, so a
// manager hands out at most 16,777,216 IDs in a run (from Main::Instance to Main::Terminate); the
// GUI's panels, consoles and debug windows share one count. IDs are never reused, with one
// exception: ConfigMgr::reset(0) gives its new default screen 0x04000000 again. Once a manager's
// count is used up, everything that would make one of its objects (create, loads, children,
// copies) refuses with the manager's ID-in-use code (-254 for most) and an error line, and leaves
// the objects it holds as they are.
//
// Threads: managers and their objects are called from the application thread; each family's
// header names the calls that other threads may make.

#include <Orvalith/Memory.h>

namespace Orvalith {

class PIMPL_B;
class PIMPL_O;
class PIMPL_M;

// Root of the singletons (Main, Timer, Tool, GFX, Physics, NetTCP) and of objects and managers.
class ORV_API Base : public CMemAllocator {
public:
    // Writes a state dump to the default log; returns 1 when written.
    virtual int info(int arg) = 0;
};

// A managed object: created, found, renamed and deleted only through its manager.
class ORV_API ObjectBase : public Base {
public:
    virtual int info(int arg) override = 0;
    virtual ~ObjectBase() {}
    virtual const String& getName() const = 0;
    virtual int getID() const = 0;
};

// A manager of objects. Codes are each manager's own; most use -511 invalid name,
// -255 name in use, -254 ID already present and -1791 not found.
class ORV_API ManagerBase : public Base {
public:
    // arg -1: summary; 0: summary and every object; an ID: that object.
    virtual int info(int arg) override = 0;
    virtual ~ManagerBase() {}
    // The new object's ID, or a negative code.
    virtual int create(const String& name, unsigned int version) = 0;
    // Deletes one object, or every one with id 0; false when nothing was closed.
    virtual bool close(int id) = 0;
    // Objects held now, built-in ones included.
    virtual int getCount() const = 0;
    // 0, or a negative code.
    virtual int setName(int id, const String& name) = 0;
};

}  // namespace Orvalith
