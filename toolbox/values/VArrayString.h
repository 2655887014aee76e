#ifndef QARN_TOOLBOX_VALUES_VARRAYSTRING_H
#define QARN_TOOLBOX_VALUES_VARRAYSTRING_H

#include <vector>

#include "toolbox/text/VString.h"
#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VValueMultiple.h"

namespace qarn {

class VValueSingle;

// An array of texts (kind 109), indexed from 1 like every array value. Setting an element past
// the end grows the array with empty texts, so no index is ever silently dropped.
class VArrayString : public VValueMultiple {
public:
    using VArrayString_info = VValueInfo_default<VArrayString, VK_ARRAY_STRING>;
    static const VArrayString_info sInfo;

    VArrayString() = default;
    VArrayString(const VArrayString&) = default;
    VArrayString& operator=(const VArrayString&) = default;
    ~VArrayString() override = default;

    const VValueInfo* GetValueInfo() const override;
    VArrayString* Clone() const override;
    // Removes every element; the array is then empty, not null.
    void Clear() override;

    int32 GetCount() const override { return static_cast<int32>(fStrings.size()); }

    // Index below 1 does nothing.
    void FromString(const VString& value, int32 index) override;
    void AppendString(const VString& value);
    // False and an empty text when index is outside 1 ... count.
    bool GetString(VString& out, int32 index) const;
    const std::vector<VString>& GetStrings() const { return fStrings; }
    void SetStrings(std::vector<VString> strings);

    // The element at index against the value's text, by the current language rules; CR_UNRELEVANT
    // when index is outside 1 ... count.
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, int32 index) const override;

    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    bool FromValueSameKind(const VValue* other) override;

private:
    std::vector<VString> fStrings;
};

}  // namespace qarn

#endif
