#ifndef QARN_TOOLBOX_TEXT_VSTRINGCOMPARE_P_H
#define QARN_TOOLBOX_TEXT_VSTRINGCOMPARE_P_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/values/VValue.h"

namespace qarn::stringcompare {

inline UniChar FoldASCII(UniChar c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<UniChar>(c + (u'a' - u'A')) : c;
}

// The collator that compares texts for the calling task, or for the options when they name one.
inline const VCollator& CurrentCollator(const VCompareOptions* options = nullptr)
{
    VIntlMgr* manager = options == nullptr ? nullptr : options->GetIntlMgr();
    if (manager == nullptr)
        manager = VTask::GetCurrentIntlManager();
    return *manager->GetCollator();
}

// The flat form of a string: an int32 length, then the units. The length may be unaligned; the
// units are handed to the collator in place when they sit on a 2-byte boundary (always so inside
// a bag, whose values are 16-bit words), and copied otherwise.
class FlatText {
public:
    FlatText(const UniChar* text, int32 textLength) : fLength(textLength), fUnits(text) {}
    explicit FlatText(const void* data)
    {
        std::memcpy(&fLength, data, sizeof(fLength));
        if (fLength < 0)
            fLength = 0;
        const char* units = static_cast<const char*>(data) + sizeof(int32);
        if (reinterpret_cast<std::uintptr_t>(units) % alignof(UniChar) == 0) {
            fUnits = reinterpret_cast<const UniChar*>(units);
        } else {
            // An empty copy has no buffer, and memcpy must never be handed a null one.
            fCopy.resize(static_cast<size_t>(fLength));
            if (!fCopy.empty())
                std::memcpy(fCopy.data(), units, fCopy.size() * sizeof(UniChar));
            fUnits = fCopy.data();
        }
    }
    FlatText(const FlatText&) = delete;
    FlatText& operator=(const FlatText&) = delete;

    int32 Length() const { return fLength; }
    const UniChar* Units() const { return fUnits; }
    void CutTo(int32 length) { fLength = std::min(fLength, std::max(length, 0)); }

private:
    int32 fLength = 0;
    const UniChar* fUnits = nullptr;
    std::vector<UniChar> fCopy;
};

inline CompareResult Compare(const VCollator& collator, const FlatText& a, const FlatText& b, bool diacritical,
                             bool like)
{
    if (like)
        return collator.CompareString_Like(a.Units(), a.Length(), b.Units(), b.Length(), diacritical);
    return collator.CompareString(a.Units(), a.Length(), b.Units(), b.Length(), diacritical);
}

inline bool Equal(const VCollator& collator, const FlatText& a, const FlatText& b, bool diacritical, bool like)
{
    if (like)
        return collator.EqualString_Like(a.Units(), a.Length(), b.Units(), b.Length(), diacritical);
    return collator.EqualString(a.Units(), a.Length(), b.Units(), b.Length(), diacritical);
}

}  // namespace qarn::stringcompare

#endif
