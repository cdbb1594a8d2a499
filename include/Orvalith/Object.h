#pragma once
// The object model shared by every class of the kit: singletons derive from Base, managed objects
// from ObjectBase and their managers from ManagerBase. Managers own their objects and hand out
// 32-bit IDs (the manager's prefix in the top byte OR'd with a running count, never reused) and
// names of at most 63 characters, unique per manager; a leading '#' or '@' is reserved for the kit.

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
