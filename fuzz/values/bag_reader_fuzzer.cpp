// The binary form of a value bag, read in both byte orders. Whatever the bytes, reading answers
// with a bag or an error; a bag that was read survives a clone, a write and a second read, and
// writes the same bytes each time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/support/StreamForms.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::fuzz {
namespace {

using BagRef = VRefPtr<VValueBag>;

void RoundTrip(const uint8* data, size_t size, bool bigEndian)
{
    BagRef bag(new VValueBag(), true);
    if (ReadStreamForm(data, size, bigEndian, *bag.Get()) != VE_OK)
        return;
    BagRef clone(bag->Clone(), true);
    if (clone.Get() == nullptr)
        return;
    if (!clone->EqualToSameKind(bag.Get()) || !bag->EqualToSameKind(clone.Get()))
        Fail("a bag is not equal to its clone");

    std::vector<uint8> first = WriteStreamForm(*clone.Get(), bigEndian);
    BagRef again(new VValueBag(), true);
    if (ReadStreamForm(first.data(), first.size(), bigEndian, *again.Get()) != VE_OK)
        Fail("a bag's own binary form does not read back");
    if (WriteStreamForm(*again.Get(), bigEndian) != first)
        Fail("a bag read back from its binary form writes other bytes");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::RoundTrip(data, size, false);
    qarn::fuzz::RoundTrip(data, size, true);
    return 0;
}
