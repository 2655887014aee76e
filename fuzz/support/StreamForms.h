#ifndef QARN_FUZZ_SUPPORT_STREAMFORMS_H
#define QARN_FUZZ_SUPPORT_STREAMFORMS_H

#include <cstddef>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/values/VValue.h"

namespace qarn::fuzz {

inline void SetByteOrder(VStream& stream, bool bigEndian)
{
    if (bigEndian)
        stream.SetBigEndian();
    else
        stream.SetLittleEndian();
}

// The value's stream form in the given byte order; a value that cannot be written fails the run.
inline std::vector<uint8> WriteStreamForm(const VValue& value, bool bigEndian)
{
    VPtrStream out;
    SetByteOrder(out, bigEndian);
    if (out.OpenWriting() != VE_OK || value.WriteToStream(&out) != VE_OK)
        Fail("a value could not be written to a stream");
    out.CloseWriting();
    return std::vector<uint8>(out.GetDataPtr(), out.GetDataPtr() + out.GetDataSize());
}

// Reads value from bytes in the given byte order, as a reader of a file's bytes would.
inline VError ReadStreamForm(const uint8* data, size_t size, bool bigEndian, VValue& value)
{
    VPtrStream in(data, size);
    SetByteOrder(in, bigEndian);
    VError error = in.OpenReading();
    if (error == VE_OK)
        error = value.ReadFromStream(&in);
    in.CloseReading();
    return error;
}

}  // namespace qarn::fuzz

#endif
