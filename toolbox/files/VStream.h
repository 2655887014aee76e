#ifndef QARN_TOOLBOX_FILES_VSTREAM_H
#define QARN_TOOLBOX_FILES_VSTREAM_H

#include <cstdarg>

#include "toolbox/text/CharSet.h"
#include "toolbox/text/ECarriageReturnMode.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VProgressIndicator;
class VString;
class VToUnicodeConverter;
class VFromUnicodeConverter;
class VValue;

constexpr VError VE_INVALID_PARAMETER = MakeVError(kCOMPONENT_TOOLBOX, 3);
constexpr VError VE_STREAM_EOF = MakeVError(kCOMPONENT_TOOLBOX, 200);
constexpr VError VE_STREAM_NOT_OPENED = MakeVError(kCOMPONENT_TOOLBOX, 201);
constexpr VError VE_STREAM_ALREADY_OPENED = MakeVError(kCOMPONENT_TOOLBOX, 202);
constexpr VError VE_STREAM_CANNOT_READ = MakeVError(kCOMPONENT_TOOLBOX, 203);
constexpr VError VE_STREAM_CANNOT_WRITE = MakeVError(kCOMPONENT_TOOLBOX, 204);
constexpr VError VE_STREAM_NO_FILE = MakeVError(kCOMPONENT_TOOLBOX, 205);
constexpr VError VE_STREAM_USER_ABORTED = MakeVError(kCOMPONENT_TOOLBOX, 206);
constexpr VError VE_STREAM_BAD_SIGNATURE = MakeVError(kCOMPONENT_TOOLBOX, 207);
constexpr VError VE_STREAM_NO_TEXT_CONVERTER = MakeVError(kCOMPONENT_TOOLBOX, 208);
constexpr VError VE_STREAM_TEXT_CONVERSION_FAILURE = MakeVError(kCOMPONENT_TOOLBOX, 210);
constexpr VError VE_STREAM_CANNOT_UNGET_DATA = MakeVError(kCOMPONENT_TOOLBOX, 211);

// A byte stream with a position, a byte order and a sticky error: once an operation fails, every
// later one returns that error without doing anything until the stream is opened again.
// Concrete streams supply the Do... primitives.
class VStream : public VObject {
public:
    VStream() = default;
    VStream(const VStream&) = delete;
    VStream& operator=(const VStream&) = delete;
    ~VStream() override;

    VError OpenReading();
    // Opens and reads a leading 32-bit signature; the byte-reversed signature turns swapping on.
    VError OpenReading(uint32 signature);
    VError OpenWriting();
    VError CloseReading();
    VError CloseWriting(bool setSize = true);
    bool IsReading() const { return fReading; }
    bool IsWriting() const { return fWriting; }

    // Opening begins a session on it ("Reading From Stream" over the size, "Writing to Stream" of
    // unknown length), closing ends it; transfers advance it by the bytes they move, and a stop
    // asked for on it fails the next transfer with VE_STREAM_USER_ABORTED. Retained.
    void SetProgressIndicator(VProgressIndicator* progress);
    VProgressIndicator* GetProgressIndicator() const { return fProgress; }

    void SetReadOnly(bool readOnly) { fReadOnly = readOnly; }
    void SetWriteOnly(bool writeOnly) { fWriteOnly = writeOnly; }

    // Scalars are written in the machine's order unless swapping is on.
    void SetNeedSwap(bool needSwap) { fNeedSwap = needSwap; }
    bool NeedSwap() const { return fNeedSwap; }
    void SetBigEndian();
    void SetLittleEndian();

    int64 GetPos() const { return fPos; }
    VError SetPos(int64 pos);
    VError SetPosByOffset(int64 delta);
    int64 GetSize() { return DoGetSize(); }
    VError SetSize(int64 size);
    VError Flush();

    VError GetLastError() const { return fError; }
    // Forgets an end of stream, the one error a reader may want to go past.
    void ResetLastErrorIfEndOfStream()
    {
        if (fError == VE_STREAM_EOF)
            fError = VE_OK;
    }

    // Reads up to size bytes; fewer than asked gives the end-of-stream error with what was there.
    VError GetData(void* buffer, uint64 size, uint64* outRead = nullptr);
    VError PutData(const void* buffer, uint64 size);
    // Pushes back bytes just read; at most as many as the position.
    VError UngetData(const void* buffer, uint64 size);
    // Copies this whole stream, from its start, into destination (open for writing).
    VError PutContentInto(VStream* destination);

    // On failure the out-parameter of a getter is left unchanged.
    VError PutByte(uint8 value);
    VError PutWord(int16 value);
    VError PutLong(int32 value);
    VError PutLong8(int64 value);
    VError PutReal(double value);
    VError GetByte(uint8& value);
    VError GetWord(int16& value);
    VError GetLong(int32& value);
    VError GetLong8(int64& value);
    VError GetReal(double& value);

    // ioCount: the elements wanted on entry, the whole elements read on return.
    VError GetWords(int16* values, int32* ioCount);
    VError GetLongs(int32* values, int32* ioCount);
    VError GetLong8s(int64* values, int32* ioCount);
    VError GetReals(double* values, int32* ioCount);
    VError PutWords(const int16* values, int32 count);
    VError PutLongs(const int32* values, int32 count);
    VError PutLong8s(const int64* values, int32 count);
    VError PutReals(const double* values, int32 count);
    // Each byte as two upper-case hexadecimal digits.
    VError PutHexBytes(const char* bytes, uint64 size);

    // Text goes through the stream's character set; the converters are made as the stream opens.
    VError SetCharSet(CharSet charSet);
    CharSet GetCharSet() const { return fCharSet; }
    // Reads a byte-order mark or guesses from the first bytes, pushes back what is not a mark,
    // and selects the result.
    VError GuessCharSetFromLeadingBytes(CharSet fallback, bool detectUTF8 = false, bool* outHasBOM = nullptr);
    VError WriteBOM();
    // The line ending the stream's text is to use, CR until set. It travels with the stream for
    // the code that writes and reads its text; the text operations convert nothing themselves.
    void SetCarriageReturnMode(ECarriageReturnMode mode) { fCarriageReturnMode = mode; }
    ECarriageReturnMode GetCarriageReturnMode() const { return fCarriageReturnMode; }
    // The rest of the stream as text.
    VError GetText(VString& out);
    // Appends up to maxChars characters (exactly that many unless allowMore, when the stream
    // holds them).
    VError GetText(VString& out, int32 maxChars, bool allowMore);
    // One line, without its end unless keepEndOfLine (then a CR stands for any line end).
    // terminator, when given, ends lines instead of LF, CR and CR LF.
    VError GetTextLine(VString& out, bool keepEndOfLine, const UniChar* terminator = nullptr);
    VError PutText(const VString& text);
    VError PutPrintf(const char* format, ...);
    VError PutVPrintf(const char* format, va_list args);

    // The value's 16-bit kind (when asked) followed by its own stream form.
    VError PutValue(const VValue& value, bool withKind = true);
    // Reads a kind and a value of that kind; null when the kind is unknown or reading failed.
    // The caller owns the result.
    VValue* GetValue();

protected:
    virtual VError DoOpenReading() { return VE_OK; }
    virtual VError DoOpenWriting() { return VE_OK; }
    virtual VError DoCloseReading() { return VE_OK; }
    virtual VError DoCloseWriting(bool /*setSize*/) { return VE_OK; }
    virtual VError DoPutData(const void* buffer, uint64 size) = 0;
    // ioCount: the bytes wanted on entry, the bytes read on return.
    virtual VError DoGetData(void* buffer, uint64* ioCount) = 0;
    virtual int64 DoGetSize() = 0;
    virtual VError DoSetSize(int64 size) = 0;
    virtual VError DoSetPos(int64 /*pos*/) { return VE_OK; }
    virtual VError DoUngetData(const void* /*buffer*/, uint64 /*size*/) { return VE_OK; }
    virtual VError DoFlush() { return VE_OK; }

private:
    VError _Fail(VError error);
    void _BeginProgress(int64 maxValue, const char* title);
    void _EndProgress();
    bool _AdvanceProgress(int64 size);
    VError _MakeConverters(bool reading, bool writing);
    // The sticky error, or the failure of a text read on a stream that cannot read text.
    VError _CheckTextReading();
    // Bytes that do not form a complete character.
    VError _FailUnterminatedText();
    void _DropConverters();
    template <typename T>
    VError _GetArray(T* values, int32* ioCount);
    template <typename T>
    VError _PutArray(const T* values, int32 count);
    template <typename T>
    VError _PutScalar(T value);
    template <typename T>
    VError _GetScalar(T& value);

    VError fError = VE_OK;
    int64 fPos = 0;
    bool fReading = false;
    bool fWriting = false;
    bool fReadOnly = false;
    bool fWriteOnly = false;
    bool fNeedSwap = false;
    CharSet fCharSet = CS_SYSTEM;
    ECarriageReturnMode fCarriageReturnMode = CR_MODE_CR;
    VToUnicodeConverter* fToUnicode = nullptr;
    VFromUnicodeConverter* fFromUnicode = nullptr;
    VProgressIndicator* fProgress = nullptr;
    bool fProgressSession = false;
};

}  // namespace qarn

#endif
