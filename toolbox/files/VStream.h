#ifndef QARN_TOOLBOX_FILES_VSTREAM_H
#define QARN_TOOLBOX_FILES_VSTREAM_H

#include "toolbox/values/VObject.h"

namespace qarn {

class VValue;

constexpr VError VE_INVALID_PARAMETER = MakeVError(kCOMPONENT_TOOLBOX, 3);
constexpr VError VE_STREAM_EOF = MakeVError(kCOMPONENT_TOOLBOX, 200);
constexpr VError VE_STREAM_NOT_OPENED = MakeVError(kCOMPONENT_TOOLBOX, 201);
constexpr VError VE_STREAM_ALREADY_OPENED = MakeVError(kCOMPONENT_TOOLBOX, 202);
constexpr VError VE_STREAM_CANNOT_READ = MakeVError(kCOMPONENT_TOOLBOX, 203);
constexpr VError VE_STREAM_CANNOT_WRITE = MakeVError(kCOMPONENT_TOOLBOX, 204);

// A byte stream with a position, a byte order and a sticky error: once an operation fails, every
// later one returns that error without doing anything until the stream is opened again.
// Concrete streams supply the Do... primitives.
class VStream : public VObject {
public:
    VStream() = default;
    VStream(const VStream&) = delete;
    VStream& operator=(const VStream&) = delete;
    ~VStream() override = default;

    VError OpenReading();
    VError OpenWriting();
    VError CloseReading();
    VError CloseWriting(bool setSize = true);
    bool IsReading() const { return fReading; }
    bool IsWriting() const { return fWriting; }

    void SetReadOnly(bool readOnly) { fReadOnly = readOnly; }
    void SetWriteOnly(bool writeOnly) { fWriteOnly = writeOnly; }

    // Scalars are written in the machine's order unless swapping is on.
    void SetNeedSwap(bool needSwap) { fNeedSwap = needSwap; }
    bool NeedSwap() const { return fNeedSwap; }
    void SetBigEndian();
    void SetLittleEndian();

    int64 GetPos() const { return fPos; }
    VError SetPos(int64 pos);
    int64 GetSize() { return DoGetSize(); }
    VError SetSize(int64 size);
    VError Flush();

    VError GetLastError() const { return fError; }

    // Reads up to size bytes; fewer than asked gives the end-of-stream error with what was there.
    VError GetData(void* buffer, uint64 size, uint64* outRead = nullptr);
    VError PutData(const void* buffer, uint64 size);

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
    virtual VError DoFlush() { return VE_OK; }

private:
    VError _Fail(VError error);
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
};

}  // namespace qarn

#endif
