#ifndef QARN_TOOLBOX_TEXT_VCOLLATOR_SYSTEM_H
#define QARN_TOOLBOX_TEXT_VCOLLATOR_SYSTEM_H

#include <string>

#include "toolbox/text/VCollator.h"
#include "XTextPlatformFwd.h"

namespace qarn {


// The collator of the system's language rules for one locale.
class VCollator_system : public VCollator {
public:
    // localeName is the platform's name of the dialect's locale; IsValid tells whether rules
    // could be made for it.
    VCollator_system(DialectCode dialect, const std::string& localeName, uint8 options = kOption_System);
    VCollator_system(const VCollator_system& other);

    bool IsValid() const;

    CompareResult CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                bool diacritical) const override;
    bool EqualString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                     bool diacritical) const override;
    int32 FindString(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                     bool diacritical, int32* outMatchedLength) const override;
    int32 ReversedFindString(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                             bool diacritical, int32* outMatchedLength) const override;
    VCollator_system* Clone() const override;
    // "system:" and the version of the rules.
    void GetStringComparisonAlgorithmSignature(VString& out) const override;

protected:
    ~VCollator_system() override;

private:
    int32 _Find(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                bool diacritical, bool last, int32* outMatchedLength) const;

    XStringCompare* fCompare;
};

}  // namespace qarn

#endif
