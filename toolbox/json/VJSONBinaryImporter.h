#ifndef QARN_TOOLBOX_JSON_VJSONBINARYIMPORTER_H
#define QARN_TOOLBOX_JSON_VJSONBINARYIMPORTER_H

#include <memory>
#include <vector>

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VJSONObject;
class VJSONPointerResolver;

// Reads a value tree back from the binary JSON form. References come back as the very container
// they point at, so shared containers and cycles are rebuilt. The bytes are outside input:
// damaged or cut data is refused with error 200, nothing is read past the block, and no count
// in the data makes room for more than the bytes left can hold. Containers are read with a stack
// of their own, not by recursion.
class VJSONBinaryImporter : public VObject {
public:
    // Containers nested deeper than this are refused with error 108, as the text parser does.
    static constexpr int32 kMaxNestingDepth = 1000;

    // Without a block GetValue gives undefined.
    VJSONBinaryImporter();
    // The block must outlive the importer; it is not copied.
    VJSONBinaryImporter(const void* data, uint64 size);
    VJSONBinaryImporter(const VJSONBinaryImporter&) = delete;
    VJSONBinaryImporter& operator=(const VJSONBinaryImporter&) = delete;
    ~VJSONBinaryImporter() override;

    // For a form met inside a document that is already that deep.
    void SetMaxNestingDepth(int32 depth) { fMaxDepth = depth; }

    // Reads one value and everything it holds. On failure the value holds what was read.
    VError GetValue(VJSONValue& outValue);

    uint64 GetPosition() const { return fPosition; }

private:
    // A container whose contents are being read: its items, or its properties up to the end
    // marker.
    struct Pending {
        VJSONValue fContainer;
        int32 fCount = 0;
        int32 fIndex = 0;
    };

    VError _GetValue(VJSONValue& value, Pending& outPending, bool& outIsPending);
    VError _GetContents(Pending&& top);
    VError _GetObjectBlock(VJSONObject& object);
    void _SetClassFromReference(VJSONObject& object, const uint8* data, uint64 size);
    // count code units; false when they are not all there or the text cannot be made.
    bool _GetUnits(int32 count, VString& out);
    // A 32-bit count and its code units.
    bool _GetText(VString& out);
    bool _Has(uint64 count) const { return fSize - fPosition >= count; }
    template <typename T>
    T _Take();

    const uint8* fData = nullptr;
    uint64 fSize = 0;
    uint64 fPosition = 0;
    int32 fMaxDepth = kMaxNestingDepth;
    std::unique_ptr<VJSONPointerResolver> fResolver;
    std::vector<Pending> fPending;
};

}  // namespace qarn

#endif
