#pragma once
// Checks a manager's lookups by name against the objects it holds.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "core/ObjectModel.h"

namespace OrvalithTest {

// "" when checkName finds every open object's name at the lowest ID carrying it, and finds none
// of the gone names that no open object carries; else the first difference.
inline std::string nameIndexMismatch(const Orvalith::PIMPL_M& manager, std::initializer_list<const char*> gone = {}) {
    std::map<std::string, uint32_t> lowest;
    for (const auto& [id, object] : manager.objects) {
        const auto [it, fresh] = lowest.emplace(object->getName().c_str(), id);
        if (!fresh && id < it->second) it->second = id;
    }
    for (const auto& [name, id] : lowest) {
        const uint32_t found = manager.checkName(Orvalith::String(name.c_str()));
        if (found != id)
            return "'" + name + "' found at " + std::to_string(found) + ", lowest open ID " + std::to_string(id);
    }
    for (const char* name : gone)
        if (!lowest.count(name) && manager.checkName(name) != 0) return std::string("'") + name + "' still found";
    return "";
}

}  // namespace OrvalithTest
