#pragma once
// Placeholder until the tool family lands: only what the core calls.
#include <Orvalith/Object.h>

namespace Orvalith {

class ORV_API Tool final : public Base {
public:
    class PIMPL;
    Tool();
    ~Tool();
    bool getDateStamp(String& out);
    bool dirCreate(const String& path);
    int info(int arg) override;

private:
    PIMPL* pImpl;
};

namespace Internal {
String getCPUNameString();
}

}  // namespace Orvalith
