/*
 * Provides the checked front of a byte stream, on which derived classes supply the storage through
 * Do hooks. A stream is opened for reading or for writing, used and then closed, and the public
 * calls test that state before they reach a hook. The first failure stays in fError and makes
 * later transfers return it at once, until the next opening resets it. Typed reads and writes all
 * end in GetData and PutData, which move fPos, and reverse the bytes of their values when
 * fNeedSwap is set.
 */
#include "toolbox/files/VStream.h"

#include <bit>
#include <cstring>

#include <algorithm>
#include <memory>
#include <vector>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"
#include "toolbox/values/VValue.h"

namespace qarn {

namespace {

// Reverses the bytes through a byte array, so it works for doubles as for integers: 0x01020304
// becomes 0x04030201 after two exchanges. A single byte comes back unchanged.
template <typename T>
T ByteSwapped(T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char tmp = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = tmp;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

constexpr uint64 kContentChunk = 4096;

}  // namespace

VStream::~VStream()
{
    _DropConverters();
}

void VStream::_DropConverters()
{
    if (fToUnicode != nullptr)
        fToUnicode->Release();
    if (fFromUnicode != nullptr)
        fFromUnicode->Release();
    fToUnicode = nullptr;
    fFromUnicode = nullptr;
}

// Makes only the converter that the direction needs and keeps it for later openings, until
// _DropConverters releases it.
VError VStream::_MakeConverters(bool reading, bool writing)
{
    VError error = VE_OK;
    if (reading && fToUnicode == nullptr) {
        fToUnicode = VTextConverters::Get()->RetainToUnicodeConverter(fCharSet);
        if (fToUnicode == nullptr)
            error = VE_STREAM_NO_TEXT_CONVERTER;
    }
    if (writing && fFromUnicode == nullptr) {
        fFromUnicode = VTextConverters::Get()->RetainFromUnicodeConverter(fCharSet);
        if (fFromUnicode == nullptr)
            error = VE_STREAM_NO_TEXT_CONVERTER;
    }
    return error;
}

// Keeps the earliest error as the state of the stream, while the present one is still raised and
// returned. Misuse counts as well: opening a stream twice leaves the open stream in error.
VError VStream::_Fail(VError error)
{
    if (fError == VE_OK)
        fError = error;
    _ThrowError(error);
    return error;
}

VError VStream::OpenReading()
{
    if (fReading || fWriting)
        return _Fail(VE_STREAM_ALREADY_OPENED);
    if (fWriteOnly)
        return _Fail(VE_STREAM_CANNOT_READ);
    if (_MakeConverters(true, false) != VE_OK)
        return _Fail(VE_STREAM_NO_TEXT_CONVERTER);
    fPos = 0;
    // Overwrites whatever error an earlier session left, which makes a closed stream usable again.
    fError = DoOpenReading();
    if (fError != VE_OK) {
        _ThrowError(fError);
        return fError;
    }
    fReading = true;
    return VE_OK;
}

// Uses the first four bytes to find the byte order. If the signature is 0x01020304 and 0x04030201
// is read, the data was written in the other order, so fNeedSwap is flipped for everything that
// follows. After a failed signature read or comparison the stream stays open, and the caller must
// still close it.
VError VStream::OpenReading(uint32 signature)
{
    VError error = OpenReading();
    if (error != VE_OK)
        return error;
    uint32 read = 0;
    uint64 count = 0;
    error = GetData(&read, sizeof(read), &count);
    if (error != VE_OK)
        return error;
    if (fNeedSwap)
        read = ByteSwapped(read);
    if (read == signature)
        return VE_OK;
    if (ByteSwapped(read) == signature) {
        fNeedSwap = !fNeedSwap;
        return VE_OK;
    }
    // Must come before _Fail, because SetPos does nothing once the stream holds an error.
    SetPos(0);
    return _Fail(VE_STREAM_BAD_SIGNATURE);
}

VError VStream::OpenWriting()
{
    if (fReading || fWriting)
        return _Fail(VE_STREAM_ALREADY_OPENED);
    if (fReadOnly)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    // Without a converter the stream still carries bytes; only its text fails.
    if (_MakeConverters(false, true) != VE_OK)
        _ThrowError(VE_STREAM_NO_TEXT_CONVERTER);
    fPos = 0;
    fError = DoOpenWriting();
    if (fError != VE_OK) {
        _ThrowError(fError);
        return fError;
    }
    fWriting = true;
    return VE_OK;
}

// Returns the error of the whole session, not only of the closing, so a caller may check once at
// the end. A read that hit the end of the data therefore shows up here too.
VError VStream::CloseReading()
{
    if (!fReading)
        return _Fail(VE_STREAM_CANNOT_READ);
    VError error = DoCloseReading();
    fReading = false;
    if (error != VE_OK)
        _Fail(error);
    return fError;
}

VError VStream::CloseWriting(bool setSize)
{
    if (!fWriting)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    // A stream that has already failed is not flushed, but the closing hook below still runs.
    if (fError == VE_OK) {
        VError error = DoFlush();
        if (error != VE_OK)
            _Fail(error);
    }
    VError error = DoCloseWriting(setSize);
    fWriting = false;
    if (error != VE_OK)
        _Fail(error);
    return fError;
}

void VStream::SetBigEndian()
{
    // Swapping is needed only when the machine's own order differs, so on a little-endian machine
    // this turns it on.
    fNeedSwap = std::endian::native != std::endian::big;
}

void VStream::SetLittleEndian()
{
    fNeedSwap = std::endian::native != std::endian::little;
}

VError VStream::SetPos(int64 pos)
{
    if (fError != VE_OK)
        return fError;
    if (!fReading && !fWriting)
        return _Fail(VE_STREAM_NOT_OPENED);
    if (pos < 0)
        return _Fail(VE_INVALID_PARAMETER);
    VError error = DoSetPos(pos);
    if (error != VE_OK)
        return _Fail(error);
    fPos = pos;
    return VE_OK;
}

VError VStream::SetPosByOffset(int64 delta)
{
    if (fError != VE_OK)
        return fError;
    if (!fReading && !fWriting)
        return _Fail(VE_STREAM_NOT_OPENED);
    // The upper limit is tested by subtracting from INT64_MAX, since adding first could overflow.
    // At position 10, an offset of -12 is refused because 10 is less than 12.
    if ((delta < 0 && fPos < -delta) || (delta > 0 && fPos > INT64_MAX - delta))
        return _Fail(VE_INVALID_PARAMETER);
    return SetPos(fPos + delta);
}

VError VStream::SetSize(int64 size)
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    if (size < 0)
        return _Fail(VE_INVALID_PARAMETER);
    VError error = DoSetSize(size);
    if (error != VE_OK)
        return _Fail(error);
    // Keeps the position inside a shortened stream: at position 100, a new size of 40 moves it to
    // 40.
    if (fPos > size)
        fPos = size;
    return VE_OK;
}

VError VStream::Flush()
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    VError error = DoFlush();
    return error == VE_OK ? VE_OK : _Fail(error);
}

VError VStream::GetData(void* buffer, uint64 size, uint64* outRead)
{
    if (outRead != nullptr)
        *outRead = 0;
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return _Fail(VE_STREAM_CANNOT_READ);
    uint64 count = size;
    VError error = DoGetData(buffer, &count);
    // The position moves by what was really read, even on an error. With 4 bytes left and 10 asked
    // for, it moves by 4, outRead gets 4 and the end-of-file error then blocks further reads.
    fPos += static_cast<int64>(count);
    if (outRead != nullptr)
        *outRead = count;
    return error == VE_OK ? VE_OK : _Fail(error);
}

VError VStream::PutData(const void* buffer, uint64 size)
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    VError error = DoPutData(buffer, size);
    if (error != VE_OK)
        return _Fail(error);
    fPos += static_cast<int64>(size);
    return VE_OK;
}

// Steps back over bytes already read, so size may not exceed the position. It is accepted after an
// end-of-file error, which it clears because there is data to read again.
VError VStream::UngetData(const void* buffer, uint64 size)
{
    if (fError != VE_OK && fError != VE_STREAM_EOF)
        return fError;
    if (!fReading)
        return _Fail(VE_STREAM_CANNOT_READ);
    if (size > static_cast<uint64>(fPos))
        return _Fail(VE_STREAM_CANNOT_UNGET_DATA);
    VError error = DoUngetData(buffer, size);
    if (error != VE_OK)
        return _Fail(error);
    fPos -= static_cast<int64>(size);
    if (fError == VE_STREAM_EOF)
        fError = VE_OK;
    return VE_OK;
}

// Opens and closes this stream itself, so it must be closed on entry, while the destination must
// already be open for writing. The size is taken once at the start: 10000 bytes go over in pieces
// of 4096, 4096 and 1808.
VError VStream::PutContentInto(VStream* destination)
{
    if (destination == nullptr)
        return _Fail(VE_INVALID_PARAMETER);
    VError error = OpenReading();
    if (error != VE_OK)
        return error;
    int64 size = GetSize();
    std::vector<uint8> chunk(kContentChunk);
    for (int64 done = 0; done < size && error == VE_OK;) {
        uint64 piece = static_cast<uint64>(std::min<int64>(size - done, kContentChunk));
        error = GetData(chunk.data(), piece);
        if (error == VE_OK)
            error = destination->PutData(chunk.data(), piece);
        done += static_cast<int64>(piece);
    }
    // Closes after a failure as well, and the copy error takes precedence over the closing one.
    VError closed = CloseReading();
    return error != VE_OK ? error : closed;
}

template <typename T>
VError VStream::_GetArray(T* values, int32* ioCount)
{
    // A missing or negative count is taken as zero elements.
    int32 wanted = ioCount == nullptr ? 0 : std::max(*ioCount, 0);
    uint64 read = 0;
    VError error = GetData(values, static_cast<uint64>(wanted) * sizeof(T), &read);
    // Counts complete elements only: 10 bytes read as 4-byte values give 2, although the position
    // has moved past all 10. These are swapped even when the read ended in an error, so the
    // reported elements are usable.
    int32 whole = static_cast<int32>(read / sizeof(T));
    if (fNeedSwap) {
        for (int32 i = 0; i < whole; ++i)
            values[i] = ByteSwapped(values[i]);
    }
    if (ioCount != nullptr)
        *ioCount = whole;
    return error;
}

template <typename T>
VError VStream::_PutArray(const T* values, int32 count)
{
    if (count <= 0)
        return fError;
    if (!fNeedSwap)
        return PutData(values, static_cast<uint64>(count) * sizeof(T));
    // The caller's array is const, so the swapped values go into a temporary copy, and a failed
    // allocation becomes a stream error instead of an exception.
    std::unique_ptr<T[]> swapped(new (std::nothrow) T[static_cast<size_t>(count)]);
    if (!swapped)
        return _Fail(VE_MEMORY_FULL);
    for (int32 i = 0; i < count; ++i)
        swapped[i] = ByteSwapped(values[i]);
    return PutData(swapped.get(), static_cast<uint64>(count) * sizeof(T));
}

VError VStream::GetWords(int16* values, int32* ioCount) { return _GetArray(values, ioCount); }
VError VStream::GetLongs(int32* values, int32* ioCount) { return _GetArray(values, ioCount); }
VError VStream::GetLong8s(int64* values, int32* ioCount) { return _GetArray(values, ioCount); }
VError VStream::GetReals(double* values, int32* ioCount) { return _GetArray(values, ioCount); }
VError VStream::PutWords(const int16* values, int32 count) { return _PutArray(values, count); }
VError VStream::PutLongs(const int32* values, int32 count) { return _PutArray(values, count); }
VError VStream::PutLong8s(const int64* values, int32 count) { return _PutArray(values, count); }
VError VStream::PutReals(const double* values, int32 count) { return _PutArray(values, count); }

// Writes two upper-case digits for each byte, high half first, so 0x3F becomes "3F". The cast to
// unsigned keeps the shift from giving a negative index for bytes above 0x7F.
VError VStream::PutHexBytes(const char* bytes, uint64 size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char pair[2];
    for (uint64 i = 0; i < size; ++i) {
        uint8 byte = static_cast<uint8>(bytes[i]);
        pair[0] = kDigits[byte >> 4];
        pair[1] = kDigits[byte & 0x0F];
        VError error = PutData(pair, 2);
        if (error != VE_OK)
            return error;
    }
    return fError;
}

template <typename T>
VError VStream::_PutScalar(T value)
{
    if (fNeedSwap)
        value = ByteSwapped(value);
    return PutData(&value, sizeof(T));
}

template <typename T>
VError VStream::_GetScalar(T& value)
{
    // Reads into a local first, so the caller's value is unchanged when the read fails.
    T read;
    uint64 count = 0;
    VError error = GetData(&read, sizeof(T), &count);
    if (error != VE_OK)
        return error;
    value = fNeedSwap ? ByteSwapped(read) : read;
    return VE_OK;
}

VError VStream::PutByte(uint8 value) { return PutData(&value, 1); }
VError VStream::PutWord(int16 value) { return _PutScalar(value); }
VError VStream::PutLong(int32 value) { return _PutScalar(value); }
VError VStream::PutLong8(int64 value) { return _PutScalar(value); }
VError VStream::PutReal(double value) { return _PutScalar(value); }
VError VStream::GetByte(uint8& value) { return _GetScalar(value); }
VError VStream::GetWord(int16& value) { return _GetScalar(value); }
VError VStream::GetLong(int32& value) { return _GetScalar(value); }
VError VStream::GetLong8(int64& value) { return _GetScalar(value); }
VError VStream::GetReal(double& value) { return _GetScalar(value); }

// The kind is needed by GetValue to choose the object to create; without it, the reader must know
// the kind by other means.
VError VStream::PutValue(const VValue& value, bool withKind)
{
    if (withKind) {
        VError error = PutWord(static_cast<int16>(value.GetValueKind()));
        if (error != VE_OK)
            return error;
    }
    return value.WriteToStream(this);
}

// Reads back what PutValue wrote with its kind, and the caller owns the result. Null stands for a
// failed read as well as for a kind that gives no value, and the bytes consumed so far are not put
// back.
VValue* VStream::GetValue()
{
    int16 kind = 0;
    if (GetWord(kind) != VE_OK)
        return nullptr;
    VValue* value = VValue::NewValueFromValueKind(static_cast<ValueKind>(kind));
    if (value == nullptr)
        return nullptr;
    if (value->ReadFromStream(this) != VE_OK) {
        delete value;
        return nullptr;
    }
    return value;
}

}  // namespace qarn
