#ifndef QARN_TOOLBOX_JSON_VJSONBINARYWRITER_H
#define QARN_TOOLBOX_JSON_VJSONBINARYWRITER_H

#include <unordered_map>
#include <vector>

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VJSONArray;
class VJSONClass;
class VJSONObject;
class VMemoryBuffer;

// A value tree in the binary JSON form: one value, little-endian, texts as UTF-16 code units.
// Unlike the text form it keeps containers shared by several parents and cycles: the first
// occurrence of a container is written whole, every later one as a reference to the JSON
// pointer of the first ("#/a/1"). Delegate objects with a binary signature write their own data.
// One writer writes one tree.
class VJSONBinaryWriter : public VObject {
public:
    explicit VJSONBinaryWriter(uint32 options = 0) : fOptions(options) {}

    // Appends the value as the top-level value (pointer "#") to the buffer.
    VError StreamValue(const VJSONValue& value, VMemoryBuffer& buffer);
    VError StreamObject(const VJSONObject* object, VMemoryBuffer& buffer);
    VError StreamArray(const VJSONArray* array, VMemoryBuffer& buffer);

    uint32 GetOptions() const { return fOptions; }

    // A container is refused with error 108 when the task has less stack than this left: as
    // for the text writer, recording the container and reporting the error must still fit,
    // also under the sanitizers, whose allocations take several kilobytes of stack.
    static constexpr size_t kMinimumFreeStack = 32 * 1024;

    // Where a container was first met: its parent's part, and the property name or the array
    // index that leads to it from there. The top-level value has no parent.
    struct PathPart {
        int32 fParent = -1;
        VString fName;
        int32 fIndex = -1;
    };
    // The JSON pointer of a part: "#", then "/" and the escaped name or the index per step.
    static void BuildPathPointerString(const std::vector<PathPart>& parts, int32 part, VString& out);

private:
    class Output;
    // Where the value being written sits, before it is known to need a part of its own.
    struct Step {
        int32 fParent;
        const UniChar* fName;
        int32 fNameLength;
        int32 fIndex;
    };

    VError _StreamValue(const VJSONSlot& slot, const Step& step, Output& out);
    VError _StreamObject(const VJSONObject* object, const Step& step, Output& out);
    VError _StreamArray(const VJSONArray* array, const Step& step, Output& out);
    void _StreamClassReference(const VJSONClass* jsonClass, Output& out);
    VError _StreamProperty(const UniChar* name, int32 nameLength, const VJSONSlot& value, int32 part, Output& out);
    // Writes a reference when the container was met before, else records where it is met.
    bool _StreamReference(const void* container, const Step& step, int32& outPart, Output& out);
    VError _Finish(VError error, Output& out);

    uint32 fOptions;
    std::vector<PathPart> fParts;
    std::unordered_map<const void*, int32> fContainers;
};

}  // namespace qarn

#endif
