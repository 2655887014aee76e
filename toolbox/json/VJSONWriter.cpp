#include "toolbox/json/VJSONWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

namespace {

// Past this many written characters the size cap stops adding members.
constexpr int64 kCapCharacters = 512;

bool AppendASCII(VString& out, const char* text)
{
    return out.AppendCString(text);
}

// Holds a shared container's locker while its members are read.
class StUse {
public:
    explicit StUse(VStorageLocker* locker) : fLocker(locker)
    {
        if (fLocker != nullptr)
            fLocker->Use();
    }
    ~StUse()
    {
        if (fLocker != nullptr)
            fLocker->EndUse();
    }
    StUse(const StUse&) = delete;
    StUse& operator=(const StUse&) = delete;

private:
    VStorageLocker* fLocker;
};

VError Fail(VError error)
{
    _ThrowError(error);
    return error;
}

}  // namespace

VJSONWriter::VJSONWriter(uint32 options) : fOptions(options)
{
    if (IsPretty())
        fIndent.AppendUniChar(u'\n');
}

void VJSONWriter::IncrementLevel()
{
    ++fLevel;
    if (IsPretty())
        fIndent.AppendUniChar(u'\t');
}

void VJSONWriter::DecrementLevel()
{
    --fLevel;
    if (IsPretty() && fIndent.GetLength() > 1)
        fIndent.Truncate(fIndent.GetLength() - 1);
}

void VJSONWriter::InsertIndentString(VString& text) const
{
    if (IsPretty())
        text.Insert(fIndent, 1);
}

void VJSONWriter::AppendIndentString(VString& text) const
{
    if (IsPretty())
        text.AppendString(fIndent);
}

VError VJSONWriter::StringifyValue(const VJSONValue& value, VString& out)
{
    out.Clear();
    return _AppendValue(value.GetSlot(), out);
}

VError VJSONWriter::StringifyObject(const VJSONObject* object, VString& out)
{
    out.Clear();
    return _AppendObject(object, out);
}

VError VJSONWriter::StringifyArray(const VJSONArray* array, VString& out)
{
    out.Clear();
    return _AppendArray(array, out);
}

void VJSONWriter::_AppendDate(uint32 date, VString& out) const
{
    // Midnight of the date, UTC or local, in the time's JSON form.
    const auto year = static_cast<int32>(date >> 16);
    const auto month = static_cast<int32>((date >> 8) & 0xFF);
    const auto day = static_cast<int32>(date & 0xFF);
    VTime time;
    if ((fOptions & JSON_DateAsLocal) != 0)
        time.FromLocalTime(year, month, day, 0, 0, 0, 0);
    else
        time.FromUTCTime(year, month, day, 0, 0, 0, 0);
    VString text;
    time.GetJSONString(text, fOptions & (JSON_WithQuotes | JSON_DateOnlyAtMidnight | JSON_DateWithMarks));
    out.AppendString(text);
}

VError VJSONWriter::_AppendValue(const VJSONSlot& slot, VString& out)
{
    switch (slot.fType) {
        case JSON_false:
            return AppendASCII(out, "false") ? VE_OK : VE_STRING_ALLOC_FAILED;
        case JSON_true:
            return AppendASCII(out, "true") ? VE_OK : VE_STRING_ALLOC_FAILED;
        case JSON_string:
            return VString::AppendJSONString(out, slot.fText.fUnits, slot.fText.fLength, fOptions)
                       ? VE_OK
                       : VE_STRING_ALLOC_FAILED;
        case JSON_number:
            if (std::isfinite(slot.fNumber))
                return out.AppendReal(slot.fNumber) ? VE_OK : VE_STRING_ALLOC_FAILED;
            return AppendASCII(out, "null") ? VE_OK : VE_STRING_ALLOC_FAILED;
        case JSON_object:
            return _AppendObject(slot.fObject, out);
        case JSON_array:
            return _AppendArray(slot.fArray, out);
        case JSON_date:
            _AppendDate(slot.fDate, out);
            return VE_OK;
        default:
            return AppendASCII(out, "null") ? VE_OK : VE_STRING_ALLOC_FAILED;
    }
}

bool VJSONWriter::_Enter(const void* container)
{
    for (const void* open : fStack) {
        if (open == container)
            return false;
    }
    fStack.push_back(container);
    return true;
}

VError VJSONWriter::_AppendMember(const UniChar* name, int32 nameLength, const VJSONSlot& value, VString& out)
{
    int32 start = out.GetLength();
    if (IsPretty())
        out.AppendString(fIndent);
    if (!VString::AppendJSONString(out, name, nameLength, fOptions))
        return VE_STRING_ALLOC_FAILED;
    out.AppendUniChar(u':');
    if (IsPretty())
        out.AppendUniChar(u' ');
    VError error = _AppendValue(value, out);
    fWrittenCount += out.GetLength() - start;
    return error;
}

VError VJSONWriter::_AppendObject(const VJSONObject* object, VString& out)
{
    if (object == nullptr)
        return AppendASCII(out, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
    if (!_Enter(object)) {
        if ((fOptions & JSON_CircularAsText) != 0)
            return AppendASCII(out, "\"[circular]\"") ? VE_OK : VE_STRING_ALLOC_FAILED;
        return Fail(VE_JSON_CIRCULAR);
    }
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack) {
        _Leave();
        return Fail(VE_JSON_STACK_OVERFLOW);
    }

    IJSONObject* delegate = object->GetDelegate();
    if (delegate != nullptr) {
        if ((fOptions & JSON_NoBinaryDelegates) != 0 && delegate->IJSON_GetBinarySignature() != 0) {
            _Leave();
            return Fail(VE_JSON_BINARY_ONLY);
        }
        VString text;
        VError error = VE_OK;
        if (delegate->IJSON_Stringify(*object, text, *this, error)) {
            out.AppendString(text);
            _Leave();
            return error;
        }
    }

    StUse use(object->GetStorageLocker());
    VError error = VE_OK;
    bool cut = false;
    int32 pieces = 0;
    const bool capped = (fOptions & JSON_CapSize) != 0;
    auto beginPiece = [&]() -> bool {
        if (pieces == 0) {
            IncrementLevel();
            out.AppendUniChar(u'{');
        } else {
            if (capped && fWrittenCount > kCapCharacters) {
                cut = true;
                return false;
            }
            out.AppendUniChar(u',');
        }
        ++pieces;
        return true;
    };

    if (delegate == nullptr) {
        for (const VJSONObject::Property& property : object->_GetProperties()) {
            if (!beginPiece())
                break;
            error = _AppendMember(property.fName.fUnits, property.fName.fLength, property.fValue, out);
            if (error != VE_OK)
                break;
        }
    } else {
        for (VJSONPropertyConstOrderedIterator it(object); it.IsValid(); ++it) {
            if (!beginPiece())
                break;
            const VString& name = it.GetName();
            VJSONValue value = it.GetValue();
            error = _AppendMember(name.GetCPointer(), name.GetLength(), value.GetSlot(), out);
            if (error != VE_OK)
                break;
        }
    }

    if (error == VE_OK) {
        if (pieces == 0) {
            out.AppendCString("{}");
        } else {
            DecrementLevel();
            if (IsPretty())
                out.AppendString(fIndent);
            if (!cut)
                out.AppendUniChar(u'}');
            if (cut && !fEllipsisWritten) {
                out.AppendCString("...");
                fEllipsisWritten = true;
            }
        }
    } else if (pieces > 0) {
        DecrementLevel();
    }
    _Leave();
    return error;
}

VError VJSONWriter::_AppendItem(const VJSONSlot& value, VString& out)
{
    int32 start = out.GetLength();
    if (IsPretty())
        out.AppendString(fIndent);
    VError error = _AppendValue(value, out);
    fWrittenCount += out.GetLength() - start;
    return error;
}

VError VJSONWriter::_AppendArray(const VJSONArray* array, VString& out)
{
    if (array == nullptr)
        return AppendASCII(out, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
    if (!_Enter(array))
        return Fail(VE_JSON_CIRCULAR);
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack) {
        _Leave();
        return Fail(VE_JSON_STACK_OVERFLOW);
    }
    StUse use(array->GetStorageLocker());
    const auto& items = array->_GetItems();
    if (items.empty()) {
        _Leave();
        return out.AppendCString("[]") ? VE_OK : VE_STRING_ALLOC_FAILED;
    }
    const bool capped = (fOptions & JSON_CapSize) != 0;
    VError error = VE_OK;
    bool cut = false;
    IncrementLevel();
    out.AppendUniChar(u'[');
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            if (capped && fWrittenCount > kCapCharacters) {
                cut = true;
                break;
            }
            out.AppendUniChar(u',');
        }
        error = _AppendItem(items[i], out);
        if (error != VE_OK)
            break;
    }
    DecrementLevel();
    if (error == VE_OK) {
        if (IsPretty())
            out.AppendString(fIndent);
        if (!cut)
            out.AppendUniChar(u']');
        if (cut && !fEllipsisWritten) {
            out.AppendCString("...");
            fEllipsisWritten = true;
        }
    }
    _Leave();
    return error;
}

// The value's entry points

VError VJSONValue::Stringify(VString& out, uint32 options) const
{
    if ((options & JSON_BinaryFallback) == 0) {
        VJSONWriter writer(options);
        return writer.StringifyValue(*this, out);
    }
    // The binary form is the fallback of values that have no text form; until it exists such
    // values report why they cannot be written.
    VJSONWriter writer(options | JSON_NoBinaryDelegates);
    return writer.StringifyValue(*this, out);
}

// VJSONArrayWriter

VJSONArrayWriter::VJSONArrayWriter() : fText("[") {}

void VJSONArrayWriter::_Reopen()
{
    if (fClosed) {
        // Closing took the last comma away; the next item needs it back.
        fText.Truncate(fText.GetLength() - 1);
        if (fText.GetLength() > 1)
            fText.AppendUniChar(u',');
        fClosed = false;
    }
}

bool VJSONArrayWriter::_AddItem(const VString& text)
{
    _Reopen();
    return fText.AppendString(text) && fText.AppendUniChar(u',');
}

bool VJSONArrayWriter::Add(const VValueSingle& value, uint32 options)
{
    VString text;
    if (value.GetJSONString(text, options) != VE_OK)
        return false;
    return _AddItem(text);
}

bool VJSONArrayWriter::AddString(const char* utf8Text, uint32 options)
{
    if (utf8Text == nullptr)
        return false;
    VString text;
    text.FromBlock(utf8Text, std::strlen(utf8Text), CS_UTF_8);
    return AddString(text, options);
}

bool VJSONArrayWriter::AddString(const VString& text, uint32 options)
{
    VString json;
    if (text.GetJSONString(json, options) != VE_OK)
        return false;
    return _AddItem(json);
}

bool VJSONArrayWriter::AddBool(bool value)
{
    return _AddItem(value ? VJSONValue::sTrueString : VJSONValue::sFalseString);
}

bool VJSONArrayWriter::AddLong(int64 value)
{
    VString text;
    text.FromLong8(value);
    return _AddItem(text);
}

bool VJSONArrayWriter::AddReal(double value)
{
    // Only finite numbers have a JSON text; the others are written null, as the writer does.
    VString text;
    VReal(value).GetJSONString(text);
    return _AddItem(text);
}

bool VJSONArrayWriter::AddLongs(const std::vector<int64>& values)
{
    for (int64 value : values) {
        if (!AddLong(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddWords(const std::vector<int16>& values)
{
    for (int16 value : values) {
        if (!AddLong(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddReals(const std::vector<double>& values)
{
    for (double value : values) {
        if (!AddReal(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddBools(const std::vector<bool>& values)
{
    for (bool value : values) {
        if (!AddBool(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddStrings(const std::vector<VString>& values, uint32 options)
{
    for (const VString& value : values) {
        if (!AddString(value, options))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddJSONArray(VJSONArrayWriter& other)
{
    VString text;
    other.GetArray(text, false);
    return _AddItem(text);
}

void VJSONArrayWriter::Close()
{
    if (fClosed)
        return;
    if (fText.IsEmpty()) {
        fText.FromCString("[]");
    } else {
        if (fText.GetLength() > 1 && fText.GetUniChar(fText.GetLength()) == u',')
            fText.Truncate(fText.GetLength() - 1);
        fText.AppendUniChar(u']');
    }
    fClosed = true;
}

void VJSONArrayWriter::GetArray(VString& out, bool keep)
{
    Close();
    out.FromString(fText);
    if (!keep)
        fText.FromCString("[]");
}

// VJSONSingleObjectWriter

VJSONSingleObjectWriter::VJSONSingleObjectWriter() : fText("{") {}

bool VJSONSingleObjectWriter::AddMember(const VString& name, const VValueSingle& value, uint32 options)
{
    if (name.IsEmpty() || name.IsNull())
        return false;
    VString text;
    if (value.GetJSONString(text, options) != VE_OK)
        return false;
    if (fClosed) {
        fText.Truncate(fText.GetLength() - 1);
        fClosed = false;
    }
    if (fHasMembers)
        fText.AppendUniChar(u',');
    // Names are escaped like any string, so that a name with a quotation mark stays one name.
    VString::AppendJSONString(fText, name.GetCPointer(), name.GetLength(), JSON_WithQuotes);
    fText.AppendUniChar(u':');
    fText.AppendString(text);
    fHasMembers = true;
    return true;
}

void VJSONSingleObjectWriter::GetObject(VString& out)
{
    if (!fClosed) {
        fText.AppendUniChar(u'}');
        fClosed = true;
    }
    out.FromString(fText);
}

// The value bag's layout

namespace {

void AppendTabs(VString& out, int32 level)
{
    for (int32 i = 0; i < level; ++i)
        out.AppendUniChar(u'\t');
}

}  // namespace

void AppendJSONNewline(VString& out, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
}

void AjustJSONTab(VString& out, int32& level, bool pretty)
{
    if (pretty)
        AppendTabs(out, level);
}

void AppendBeginJSONObject(VString& out, int32& level, bool pretty)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    out.AppendUniChar(u'{');
    ++level;
}

void AppendBeginJSONArray(VString& out, int32& level, bool pretty)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    out.AppendUniChar(u'[');
    ++level;
}

void AppendEndJSONObject(VString& out, int32& level, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
    --level;
    if (pretty)
        AppendTabs(out, level);
    out.AppendUniChar(u'}');
}

void AppendEndJSONArray(VString& out, int32& level, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
    --level;
    if (pretty)
        AppendTabs(out, level);
    out.AppendUniChar(u']');
}

void AppendJSONPropertyName(VString& out, int32& level, bool pretty, const VString& name)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    VString::AppendJSONString(out, name.GetCPointer(), name.GetLength(), JSON_WithQuotes);
    out.AppendCString(pretty ? " : " : ":");
}

}  // namespace qarn
