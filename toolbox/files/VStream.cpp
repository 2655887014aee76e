#include "toolbox/files/VStream.h"

#include <bit>
#include <cstring>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/values/VValue.h"

namespace qarn {

namespace {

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

}  // namespace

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
    fPos = 0;
    fError = DoOpenReading();
    if (fError != VE_OK) {
        _ThrowError(fError);
        return fError;
    }
    fReading = true;
    return VE_OK;
}

VError VStream::OpenWriting()
{
    if (fReading || fWriting)
        return _Fail(VE_STREAM_ALREADY_OPENED);
    if (fReadOnly)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    fPos = 0;
    fError = DoOpenWriting();
    if (fError != VE_OK) {
        _ThrowError(fError);
        return fError;
    }
    fWriting = true;
    return VE_OK;
}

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

VError VStream::PutValue(const VValue& value, bool withKind)
{
    if (withKind) {
        VError error = PutWord(static_cast<int16>(value.GetValueKind()));
        if (error != VE_OK)
            return error;
    }
    return value.WriteToStream(this);
}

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
