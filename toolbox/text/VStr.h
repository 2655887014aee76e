/*
 * Gives a string a fixed array inside the object, which the base class uses as its inline area;
 * longer texts go to the heap. The constructors start from an empty base, set the area and only
 * then take the text, because _UseInlineArea replaces the buffer fields without releasing
 * anything.
 */
#ifndef QARN_TOOLBOX_TEXT_VSTR_H
#define QARN_TOOLBOX_TEXT_VSTR_H

#include <utility>

#include "toolbox/text/VString.h"

namespace qarn {

// A VString with room for N units inline: texts of at most N units never touch the heap.
template <int32 N>
class VStr : public VString {
    static_assert(N > 0, "VStr needs an inline area");

public:
    VStr() { _UseInlineArea(fArea, N); }
    VStr(const VStr& other) : VString()
    {
        _UseInlineArea(fArea, N);
        FromString(other);
    }
    VStr(const VString& other)
    {
        _UseInlineArea(fArea, N);
        FromString(other);
    }
    VStr(VString&& other)
    {
        _UseInlineArea(fArea, N);
        // An owned heap buffer of other is taken over, even for a text that would fit in N units.
        VString::operator=(std::move(other));
    }
    VStr(const UniChar* text)
    {
        _UseInlineArea(fArea, N);
        FromUniString(text, UniCStringLength(text));
    }
    VStr(const char* text)
    {
        _UseInlineArea(fArea, N);
        FromCString(text);
    }

    VStr& operator=(const VStr& other)
    {
        FromString(other);
        return *this;
    }
    VStr& operator=(const VString& other)
    {
        FromString(other);
        return *this;
    }
    VStr& operator=(VString&& other)
    {
        VString::operator=(std::move(other));
        return *this;
    }

    VStr* Clone() const override { return new VStr(*this); }

private:
    UniChar fArea[N + 1];
};

}  // namespace qarn

#endif
