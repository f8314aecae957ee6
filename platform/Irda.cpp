#include "platform/Irda.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<IrdaStack*> Installed{nullptr};

LinuxIrda& DefaultStack()
{
    static LinuxIrda stack;
    return stack;
}

}  // namespace

std::unique_ptr<IrdaSocket> LinuxIrda::CreateSocket(int, int, int, int& Error)
{
    // The kernel's IrDA sockets were removed in 4.17; nothing else offers them.
    Error = WsaEAfNoSupport;
    return nullptr;
}

IrdaStack& Irda()
{
    IrdaStack* s = Installed.load();
    return s ? *s : DefaultStack();
}

void SetIrda(IrdaStack* Stack) { Installed.store(Stack); }

ScopedIrda::ScopedIrda(IrdaStack* Stack) : Previous(Installed.exchange(Stack)) {}
ScopedIrda::~ScopedIrda() { Installed.store(Previous); }

}  // namespace platform
