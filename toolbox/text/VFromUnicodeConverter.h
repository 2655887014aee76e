#ifndef QARN_TOOLBOX_TEXT_VFROMUNICODECONVERTER_H
#define QARN_TOOLBOX_TEXT_VFROMUNICODECONVERTER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// Encodes UTF-16 into the bytes of one charset. Converters keep no state between calls.
class VFromUnicodeConverter : public VObject, public IRefCountable {
public:
    VFromUnicodeConverter() = default;
    VFromUnicodeConverter(const VFromUnicodeConverter&) = delete;
    VFromUnicodeConverter& operator=(const VFromUnicodeConverter&) = delete;

    virtual bool IsValid() const { return true; }

    // Appends the encoded text to buffer, which holds bufferBytes bytes of earlier output and is
    // grown as needed (AllocateBuffer and FreeBuffer own its memory); bufferBytes is updated.
    // trailingBytes more bytes are always left free after the output, for a terminator.
    virtual bool ConvertRealloc(const UniChar* source, int32 sourceUnits, void*& buffer,
                                uint64& bufferBytes, uint64 trailingBytes);

    // Encodes into at most destinationMaxBytes bytes and stops before a character that does not
    // fit. With a null destination it measures: the bytes the whole input needs.
    virtual bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                         void* destination, uint64 destinationMaxBytes,
                         uint64* outBytesProduced) = 0;

    // Bytes per unit that size the growth step of ConvertRealloc.
    virtual int32 GetCharSize() const = 0;

    // The memory of ConvertRealloc buffers, from the toolbox memory manager when it exists.
    static void* AllocateBuffer(uint64 size);
    static void* ReallocateBuffer(void* buffer, uint64 size);
    static void FreeBuffer(void* buffer);

protected:
    ~VFromUnicodeConverter() override = default;
};

}  // namespace qarn

#endif
