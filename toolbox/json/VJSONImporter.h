#ifndef QARN_TOOLBOX_JSON_VJSONIMPORTER_H
#define QARN_TOOLBOX_JSON_VJSONIMPORTER_H

#include <memory>
#include <string>
#include <vector>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONStore.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VFile;
class VMemoryBuffer;
class VStorageLocker;
class VValueBag;

// JSON text into a value tree, or an object straight into a value bag. Lenient by default:
// unquoted words are strings and an unterminated string ends with the text; JSON_Strict makes
// both errors. Errors are pushed with the line and column of the offending token and the parse
// returns error 550. Parsing stops after the first value; what follows is not examined.
class VJSONImporter : public VObject {
public:
    // The property under which callers keep a paths-and-lines object next to the data.
    static const VStr<16> sNameOfThePropertyWithPathsAndLines;
    // Containers nested deeper than this are refused with error 108, as is any nesting that
    // would leave the task less than kMinimumFreeStack bytes of stack.
    static constexpr int32 kMaxNestingDepth = 1000;
    static constexpr size_t kMinimumFreeStack = 64 * 1024;

    VJSONImporter(const VString& text, uint32 options = 0);
    VJSONImporter(const VJSONImporter&) = delete;
    VJSONImporter& operator=(const VJSONImporter&) = delete;
    ~VJSONImporter() override;

    // Named in error reports; ParseFile gives the file's path.
    void SetSourceName(const VString& name) { fSourceName = name; }

    VError Parse(VJSONValue& outValue);
    // With JSON_WithPathsAndLines: for each property path, an object with the "line" (1-based)
    // and the "offset" (0-based column) where it starts; undefined otherwise.
    VJSONValue GetPathsLines() const;
    // Reads an object, its "{" included, into the bag.
    VError JSONObjectToBag(VValueBag& bag);

    static VError ParseString(const VString& text, VJSONValue& outValue, uint32 options = 0);
    // The file's whole content as UTF-8, or in the form its byte-order mark names, line endings
    // unchanged; errors name the file's path. A null file reads as undefined. When the file
    // cannot be read its error is returned as is, and when its bytes stop decoding part-way the
    // result is VE_TEXT_CONVERSION_FAILED; the value is then undefined.
    static VError ParseFile(const VFile* file, VJSONValue& outValue, uint32 options = 0);
    // The same on a file's content already read; errors name sourceName.
    static VError ParseFileContent(const void* bytes, uint64 size, const VString& sourceName, VJSONValue& outValue,
                                   uint32 options = 0);

private:
    friend class VJSONArrayReader;

    // UTF-8 bytes read as they are, without a widened copy of the whole text.
    VJSONImporter(const uint8* bytes, int32 length, uint32 options);

    // A file's content as text, in the form its byte-order mark names or else UTF-8.
    static VError _DecodeContent(const void* bytes, uint64 size, const VString& sourceName, VString& outText);
    // A file's content parsed; content, when given, holds the bytes and is let go once they are
    // decoded, before the tree is built.
    static VError _ParseContent(const void* bytes, uint64 size, VMemoryBuffer* content, const VString& sourceName,
                                VJSONValue& outValue, uint32 options);
    // UTF-8 content parsed straight from its bytes. Anything this reading does not decide the
    // same way as the decoded text would (an error, whose line and column count UTF-16 units,
    // bytes that are not well-formed UTF-8, the binary form, paths and lines, shared objects)
    // answers false, and the caller reads the decoded text instead.
    static bool _ParseUTF8(const uint8* bytes, uint64 size, const VString& sourceName, VJSONValue& outValue,
                           uint32 options, VError& outError);
    template <typename Unit>
    const Unit* _Source() const;
    template <typename Unit>
    VError _Parse(VJSONValue& outValue);
    // In UTF-8 reading: gives up the reading, for the decoded text to decide.
    VError _FallBack();
    // The bytes from start on, a word or the text of a string, appended to the scratch buffer
    // as UTF-16; false, falling back, when they are not well-formed UTF-8.
    bool _AppendDecoded(const uint8* start, const uint8* end);

    enum Token : int32 {
        eEnd = 0,
        eOpenBrace = 1,
        eCloseBrace = 2,
        eOpenBracket = 3,
        eCloseBracket = 4,
        eComma = 5,
        eColon = 6,
        eString = 7,
    };

    template <typename Unit = UniChar>
    Token _NextToken();
    // After a value: a comma straight after it is taken without the token machinery.
    template <typename Unit = UniChar>
    Token _NextSeparator();
    template <typename Unit = UniChar>
    bool _ScanString();
    bool _ScanStringUTF8();
    // Room for count units in fWide, kept from string to string, the first kept units kept.
    UniChar* _WideRoom(size_t count, size_t kept);
    template <typename Unit = UniChar>
    void _ScanWord();
    template <typename Unit = UniChar>
    void _SkipBlanks();
    // Counts a line when the unit at position ends one.
    template <typename Unit = UniChar>
    void _NoteLineEnd(int32 position);

    template <typename Unit>
    VError _ParseValue(Token token, VJSONSlot& outSlot, int32 depth, const char* expected);
    // A value where one is expected: numbers and the words true, false and null are read
    // straight from the text, anything else through the tokens.
    template <typename Unit>
    VError _ParseNextValue(VJSONSlot& outSlot, int32 depth, const char* expected);
    template <typename Unit>
    VError _ParseObject(VJSONSlot& outSlot, int32 depth);
    template <typename Unit>
    VError _ParseArray(VJSONSlot& outSlot, int32 depth);
    // The value of an object holding the binary form of a value in Base64.
    VError _ReadBinaryObject(const VJSONValue& base64, int32 depth, VJSONValue& outValue);
    VError _StringToValue(VJSONSlot& outSlot, const char* expected);
    // With the date options: the quoted token as a date, when it is one.
    bool _TokenToDate(VJSONSlot& outSlot) const;
    VError _CheckDepth(int32 depth);
    // Stamps for the values read, taken from the global counter a batch at a time.
    uint32 _NewStamp()
    {
        if (fStampNext == fStampEnd) {
            fStampNext = VJSONValue::NewStamps(kStampBatch);
            fStampEnd = fStampNext + kStampBatch;
        }
        return fStampNext++;
    }
    // Counts a container made by _NewWithRoom in the live counts, taken a batch at a time; what
    // is left of the batch is given back with the importer.
    void _CountMade(bool array)
    {
        uint32& left = fCountsLeft[array ? 1 : 0];
        if (left == 0) {
            (array ? VJSONArray::sCount : VJSONObject::sCount).fetch_add(kCountBatch, std::memory_order_relaxed);
            left = kCountBatch;
        }
        --left;
        VJSONContainer::CountForMonitoredTask(1);
    }
    bool _IsNumberWord() const;
    double _WordToNumber() const;
    // The common number form scanned and read in one pass from the current position, when the
    // word there is exactly -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: with at most 15
    // significant digits and a power of ten within 10^22 either way one multiplication or
    // division rounds correctly, and other such words go to from_chars. Anything else (and a
    // number out of range) answers false and leaves the position alone.
    template <typename Unit = UniChar>
    bool _ScanPlainNumber();
    // outEntry: the name's place in the table of names, or -1 when it has none.
    bool _MakeKey(VJSONSlot::Text& outName, uint32& outHash, int32& outEntry);
    // Objects of a document mostly repeat the names of the previous object at the same depth,
    // in the same order: when the text at the current position is that name, quoted, it is the
    // current token without being scanned or hashed.
    template <typename Unit = UniChar>
    bool _TakePredictedKey(int32 depth, size_t index, VJSONSlot::Text& outName, uint32& outHash);
    void _RecordPath(int32 line, int32 offset);

    VError _BagObject(VValueBag& bag, int32 depth);
    VError _BagValue(Token token, VValueBag& bag, const VString& name, bool arrayItem, int32 depth);

    VError _InvalidToken(const VString& found, const char* expected);
    VError _InvalidTokenHere(const char* expected);
    VError _Unterminated();
    VError _ExtraComma(UniChar token);
    VError _LocationError(VError specific, const char* key1, const VString* value1, const char* key2,
                          const VString* value2);
    void _TokenText(VString& out) const;

    VString fText;
    const UniChar* fUnits;
    // The UTF-8 bytes read instead of fUnits, or null.
    const uint8* fBytes = nullptr;
    int32 fLength;
    // The UTF-8 reading gave up.
    bool fFallBack = false;
    int32 fPosition = 0;
    int32 fTokenStart = 0;
    // The line of the token's start, which a line break inside the token does not move.
    int32 fTokenLine = 1;
    int32 fTokenLineStart = 0;
    int32 fLineStart = 0;
    int32 fLine = 1;
    VString fSourceName;
    uint32 fOptions;
    // The current token's text: a slice of the source, or the scratch buffer when escapes or
    // dropped characters made it differ.
    const UniChar* fTokenUnits = nullptr;
    int32 fTokenLength = 0;
    bool fTokenQuoted = false;
    // The current bare word is a number already read, fTokenNumber.
    bool fTokenIsNumber = false;
    double fTokenNumber = 0;
    // In strict mode, the text ended inside the current string.
    bool fTokenUnterminated = false;
    std::u16string fScratch;
    // The text of a string read from UTF-8 bytes.
    std::unique_ptr<UniChar[]> fWide;
    size_t fWideCapacity = 0;
    static constexpr uint32 kStampBatch = 256;
    static constexpr uint32 kCountBatch = 256;
    uint32 fCountsLeft[2] = {0, 0};
    uint32 fStampNext = 0;
    uint32 fStampEnd = 0;
    // Where the last object closed, for the "}" entry of the paths and lines.
    int32 fLastCloseLine = 0;
    int32 fLastCloseColumn = 0;
    // A text made once during the parse and handed out many times. The importer holds fHeld
    // references on its buffer, added to the count a batch at a time, so handing one out costs
    // no atomic operation; what is left is let go with the importer.
    struct SharedText {
        VJSONSlot::Text fText;
        uint32 fHash;
        uint32 fHeld;
        // The text stands quoted in a source exactly as it is: no escapes, quotes or controls.
        bool fPlain;
        // Its units are all ASCII, so it stands the same in UTF-8 bytes.
        bool fAscii;
    };
    static void _HandOut(SharedText& entry, VJSONSlot::Text& out);
    static void _Forget(SharedText& entry);
    // The current token as a shared short text; false when it is empty or not short. hash is
    // VJSONObject::HashName of the token when the caller has it, or 0.
    bool _MakeShortText(VJSONSlot& outSlot, uint32 hash = 0);
    // A quoted string with no escapes, controls or U+0000 read straight from the text, with its
    // hash computed on the way; false, with the position unchanged, for any other.
    template <typename Unit = UniChar>
    bool _TakePlainString(VJSONSlot& outSlot, VError& outError);
    // Property names met during the parse, shared by every object that uses them.
    std::vector<SharedText> fKeys;
    // By depth, then by position in the object: the entry of fKeys last met there, or -1.
    std::vector<std::vector<int32>> fPredictedKeys;
    // Short string values, which documents repeat too (kinds, states, tags): the last one met
    // for each hash bucket.
    std::vector<SharedText> fShortTexts;
    // Members and items read for the containers being parsed, by depth: each container's storage
    // is then made once, at its size.
    using Member = VJSONObject::ParsedProperty;
    std::vector<std::vector<Member>> fMembers;
    std::vector<VJSONStore<VJSONSlot>> fItems;
    // Room for the containers made.
    VJSONChunkCarver fCarver;
    // With JSON_WithPathsAndLines.
    VString fPath;
    VJSONObject* fPathsLines = nullptr;
    // With JSON_SharedObjects.
    VStorageLocker* fLocker = nullptr;
};

// Reads the items of a flat JSON array as texts: strings and words alike, nested arrays
// skipped, the names and values of objects taken as items.
class VJSONArrayReader : public VObject {
public:
    VJSONArrayReader() = default;
    explicit VJSONArrayReader(const VString& text);

    // Error 550 for an empty text, a text without "[" or an array that does not end.
    VError FromJSONString(const VString& text);
    int32 GetCountOfElements(VError* outError = nullptr) const;
    VError ToArrayShort(int16* out) const;
    VError ToArrayLong(int32* out) const;
    VError ToArrayReal(double* out) const;
    VError ToArrayBool(char* out) const;
    VError ToArrayString(std::vector<VString>& out, bool append = false) const;

private:
    std::vector<VString> fElements;
    VError fError = VE_OK;
};

}  // namespace qarn

#endif
