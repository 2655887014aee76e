#ifndef QARN_TOOLBOX_FILES_IFILE_H
#define QARN_TOOLBOX_FILES_IFILE_H

#include "toolbox/files/IFileSystemObject.h"
#include "toolbox/text/CharSet.h"
#include "toolbox/text/ECarriageReturnMode.h"

namespace qarn {

class VJSONValue;
class VMemoryBuffer;
class VTime;

// What a file answers through the interfaces.
class IFile : public IFileSystemObject {
public:
    virtual void GetNameWithoutExtension(VString& out) const = 0;
    virtual VError GetTimeAttributes(VTime* modification, VTime* creation = nullptr, VTime* access = nullptr) const = 0;
    virtual VError GetContent(VMemoryBuffer& out) const = 0;
    virtual VError SetContent(const void* data, uint64 size) const = 0;
    virtual VError AppendContent(const void* data, uint64 size) const = 0;
    virtual VError Delete() const = 0;
    virtual bool IsWritable() const = 0;
    virtual VError GetSize(int64* out) const = 0;

    // The whole content as text: a byte-order mark names the character set, else charSet does;
    // line endings become mode. Each returns the last error it met.
    VError GetContentAsString(VString& out, CharSet charSet, ECarriageReturnMode mode) const;
    // With withBOM, a text that is not empty is preceded by the character set's byte-order mark.
    VError SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode,
                              bool withBOM = false) const;
    // The same with the JSON text of a value; a text that does not parse leaves the value
    // undefined. Both are built with the JSON area, which reads and writes files.
    VError GetContentAsJSON(VJSONValue& out, CharSet charSet = CS_UTF_8) const;
    VError SetContentAsJSON(const VJSONValue& value, CharSet charSet = CS_UTF_8,
                            ECarriageReturnMode mode = CR_MODE_NONE, bool withBOM = false) const;
};

}  // namespace qarn

#endif
