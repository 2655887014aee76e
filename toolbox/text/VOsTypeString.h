/*
 * Turns an OsType into a string whose four units live inside the object; both constructors set the
 * inline area before they fill in the text.
 */
#ifndef QARN_TOOLBOX_TEXT_VOSTYPESTRING_H
#define QARN_TOOLBOX_TEXT_VOSTYPESTRING_H

#include "toolbox/text/VString.h"

namespace qarn {

// The text of a four-character code, held inline.
class VOsTypeString : public VString {
public:
    explicit VOsTypeString(OsType code)
    {
        _UseInlineArea(fArea, 4);
        FromOsType(code);
    }
    VOsTypeString(const VOsTypeString& other) : VString()
    {
        _UseInlineArea(fArea, 4);
        FromString(other);
    }
    VOsTypeString& operator=(const VOsTypeString& other)
    {
        FromString(other);
        return *this;
    }

    VOsTypeString* Clone() const override { return new VOsTypeString(*this); }

private:
    // Four units and one more for the terminating zero.
    UniChar fArea[5];
};

}  // namespace qarn

#endif
