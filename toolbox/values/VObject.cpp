#include "toolbox/values/VObject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolbox/kernel/VCppMemMgr.h"
#include "XValuesPlatform.h"
#include "toolbox/text/VString.h"

namespace qarn {

VCppMemMgr* VObject::sCppMemMgr = nullptr;

namespace {

constexpr int32 kObjectTag = static_cast<int32>(FourCC("vobj"));

void* AllocateObject(size_t size) noexcept
{
    VCppMemMgr* manager = VObject::sCppMemMgr;
    return manager != nullptr ? manager->Malloc(size, true, kObjectTag) : std::malloc(size);
}

}  // namespace

void* VObject::operator new(size_t size)
{
    void* block = AllocateObject(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* VObject::operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AllocateObject(size);
}

void VObject::operator delete(void* block) noexcept
{
    VMemory::DisposePtr(block);
}

void VObject::operator delete(void* block, const std::nothrow_t&) noexcept
{
    VMemory::DisposePtr(block);
}

bool VObject::IsLiveObject(const void* pointer)
{
    if (pointer == nullptr || reinterpret_cast<uintptr_t>(pointer) % alignof(VObject) != 0)
        return false;
    const VObject probe;
    const ptrdiff_t tagOffset =
        reinterpret_cast<const char*>(&probe.fLiveTag) - reinterpret_cast<const char*>(&probe);
    uint32 tag = 0;
    return XMemoryProbe::Read(static_cast<const char*>(pointer) + tagOffset, &tag, sizeof(tag)) &&
           tag == kLiveTag;
}

CharSet VObject::DebugDump(char* /*buffer*/, int32& size) const
{
    size = 0;
    return CS_UTF_8;
}

void VObject::DebugDump(VString& out) const
{
    char buffer[1024];
    int32 size = static_cast<int32>(sizeof(buffer));
    CharSet charSet = DebugDump(buffer, size);
    out.FromBlock(buffer, static_cast<uint64>(size), charSet);
}

void VObject::DebugGetClassName(VString& out) const
{
    out.Clear();
}

}  // namespace qarn
