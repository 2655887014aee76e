#ifndef QARN_TOOLBOX_JSON_VJSONWRITER_H
#define QARN_TOOLBOX_JSON_VJSONWRITER_H

#include <string>
#include <vector>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VFile;
class VJSONArray;
class VJSONObject;
class VValueSingle;

// JSON text out of a value tree: compact, or with each member on its own line indented by tabs
// (JSON_PrettyFormatting). The options are those of EJSONWriteOptions.
class VJSONWriter : public VObject {
public:
    explicit VJSONWriter(uint32 options = 0);

    // Each sets out to the text; on failure out holds what was written before it.
    VError StringifyValue(const VJSONValue& value, VString& out);
    VError StringifyObject(const VJSONObject* object, VString& out);
    VError StringifyArray(const VJSONArray* array, VString& out);
    // The same text in UTF-8, written straight as bytes with no UTF-16 text of the whole between.
    VError StringifyValue(const VJSONValue& value, std::string& out);
    // VJSONValue::Stringify in UTF-8, the binary fallback included.
    static VError StringifyValueToUTF8(const VJSONValue& value, std::string& out, uint32 options);
    // The value's text as the file's whole content, in UTF-8 after a byte-order mark, line endings
    // unchanged. A value that cannot be written leaves the file as it was; a null file does
    // nothing.
    static VError StringifyValueToFile(const VFile* file, const VJSONValue& value, uint32 options);

    uint32 GetOptions() const { return fOptions; }
    bool IsPretty() const { return (fOptions & JSON_PrettyFormatting) != 0; }

    // For delegates that write their objects themselves: one level deeper or back, and the
    // current line break and indentation put before or after a text (pretty mode only).
    void IncrementLevel();
    void DecrementLevel();
    void InsertIndentString(VString& text) const;
    void AppendIndentString(VString& text) const;

    // Nesting past this leaves too little stack: error 108.
    static constexpr size_t kMinimumFreeStack = 32 * 1024;

private:
    // The text being written, in UTF-16 units (UniChar) or UTF-8 bytes (uint8).
    template <class Unit>
    class Output;

    VError _Run(const VJSONSlot& slot, VString& out);
    template <class Unit>
    VError _AppendValue(const VJSONSlot& slot, Output<Unit>& out);
    template <class Unit>
    VError _AppendObject(const VJSONObject* object, Output<Unit>& out);
    template <class Unit>
    VError _AppendArray(const VJSONArray* array, Output<Unit>& out);
    template <class Unit>
    VError _AppendMember(const UniChar* name, int32 nameLength, const VJSONSlot& value, Output<Unit>& out);
    template <class Unit>
    VError _AppendItem(const VJSONSlot& value, Output<Unit>& out);
    bool _AppendString(const UniChar* units, int32 count, Output<UniChar>& out) const;
    bool _AppendString(const UniChar* units, int32 count, Output<uint8>& out) const;
    bool _Enter(const void* container);
    void _Leave() { fStack.pop_back(); }
    template <class Unit>
    void _AppendDate(uint32 date, Output<Unit>& out) const;

    uint32 fOptions;
    int32 fLevel = 0;
    // A line feed and one tab per level, in pretty mode only.
    VString fIndent;
    std::vector<const void*> fStack;
    int64 fWrittenCount = 0;
    bool fEllipsisWritten = false;
};

// A flat JSON array built straight from values: "[" then one item and a comma per add, closed
// by Close or GetArray.
class VJSONArrayWriter : public VObject {
public:
    VJSONArrayWriter();

    bool Add(const VValueSingle& value, uint32 options = JSON_WithQuotes);
    bool AddString(const char* utf8Text, uint32 options = JSON_WithQuotes);
    bool AddString(const VString& text, uint32 options = JSON_WithQuotes);
    bool AddBool(bool value);
    bool AddLong(int64 value);
    bool AddReal(double value);
    bool AddLongs(const std::vector<int64>& values);
    bool AddWords(const std::vector<int16>& values);
    bool AddReals(const std::vector<double>& values);
    bool AddBools(const std::vector<bool>& values);
    bool AddStrings(const std::vector<VString>& values, uint32 options = JSON_WithQuotes);
    // Closes the other writer, adds its text as one item and resets it to "[]".
    bool AddJSONArray(VJSONArrayWriter& other);
    // Without keep the writer starts again from "[]".
    void GetArray(VString& out, bool keep = false);
    void Close();

private:
    bool _AddItem(const VString& text);
    void _Reopen();

    VString fText;
    bool fClosed = false;
};

// A flat JSON object built straight from values.
class VJSONSingleObjectWriter : public VObject {
public:
    VJSONSingleObjectWriter();

    // False, with nothing added, for an empty name or a value without a JSON text.
    bool AddMember(const VString& name, const VValueSingle& value, uint32 options = JSON_WithQuotes);
    // Closes the object (once) and copies its text.
    void GetObject(VString& out);

private:
    VString fText;
    bool fClosed = false;
    bool fHasMembers = false;
};

// The layout of the value bag's JSON form: opening brackets on a line of their own and " : "
// between names and values in pretty mode.
void AppendJSONNewline(VString& out, bool pretty);
void AjustJSONTab(VString& out, int32& level, bool pretty);
void AppendBeginJSONObject(VString& out, int32& level, bool pretty);
void AppendBeginJSONArray(VString& out, int32& level, bool pretty);
void AppendEndJSONObject(VString& out, int32& level, bool pretty);
void AppendEndJSONArray(VString& out, int32& level, bool pretty);
void AppendJSONPropertyName(VString& out, int32& level, bool pretty, const VString& name);

}  // namespace qarn

#endif
