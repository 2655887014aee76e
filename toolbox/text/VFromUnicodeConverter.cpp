/*
 * Encodes UTF-16 of unknown encoded size by growing a buffer and calling the subclass's Convert
 * until the input is used up. The three buffer functions choose between the toolbox memory manager
 * and the C heap at each call, so a buffer must be grown and freed under the same choice that
 * allocated it.
 */
#include "toolbox/text/VFromUnicodeConverter.h"

#include <cstdlib>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

namespace {

constexpr int32 kConverterBufferTag = static_cast<int32>(FourCC("tcnv"));

}  // namespace

void* VFromUnicodeConverter::AllocateBuffer(uint64 size)
{
    if (VObject::sCppMemMgr != nullptr)
        return VObject::sCppMemMgr->Malloc(size, false, kConverterBufferTag);
    return std::malloc(size);
}

void* VFromUnicodeConverter::ReallocateBuffer(void* buffer, uint64 size)
{
    if (buffer == nullptr)
        return AllocateBuffer(size);
    if (VObject::sCppMemMgr != nullptr)
        return VObject::sCppMemMgr->Realloc(buffer, size);
    return std::realloc(buffer, size);
}

void VFromUnicodeConverter::FreeBuffer(void* buffer)
{
    if (buffer == nullptr)
        return;
    if (VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(buffer);
    else
        std::free(buffer);
}

bool VFromUnicodeConverter::ConvertRealloc(const UniChar* source, int32 sourceUnits, void*& buffer,
                                           uint64& bufferBytes, uint64 trailingBytes)
{
    int32 done = 0;
    bool ok = true;
    do {
        int32 remaining = sourceUnits - done;
        // With a character size of 2 and 10 units left, the step is 2 * 12 = 24 bytes. The extra 2
        // keeps it above zero even for empty input.
        uint64 step = static_cast<uint64>(GetCharSize()) * (static_cast<uint64>(remaining) + 2);
        void* grown = ReallocateBuffer(buffer, bufferBytes + step + trailingBytes);
        // The caller's pointer and byte count are left as they were, so the caller still has the
        // earlier buffer to free.
        if (grown == nullptr) {
            VString message("mem failure");
            _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
            return false;
        }
        buffer = grown;
        int32 consumed = 0;
        uint64 produced = 0;
        ok = Convert(source + done, remaining, &consumed, static_cast<uint8*>(buffer) + bufferBytes, step,
                     &produced);
        done += consumed;
        bufferBytes += produced;
        // A round that yields no bytes ends the loop, since repeating it could go on forever.
        if (!ok || produced == 0)
            break;
    } while (done < sourceUnits);
    return ok;
}

}  // namespace qarn
