#ifndef QARN_TOOLBOX_VALUES_VDURATION_H
#define QARN_TOOLBOX_VALUES_VDURATION_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// A signed span of milliseconds (kind 9). As a number it reads and writes whole seconds; its
// string form is the number of milliseconds.
class VDuration : public VValueSingle {
public:
    VDuration() = default;
    explicit VDuration(int64 milliseconds) : fMilliseconds(milliseconds) {}
    // The int64 at data; with init, 0 instead, marked dirty.
    VDuration(const void* data, bool init);
    VDuration(const VDuration& other) = default;
    VDuration& operator=(const VDuration&) = default;
    ~VDuration() override = default;

    static const VValueInfo_scalar<VDuration, VK_DURATION, int64> sInfo;

    // Option bits of the text forms.
    static constexpr uint32 kXML_ISO8601 = 0x01;
    static constexpr uint32 kJSON_Milliseconds = 0x02;
    static constexpr uint32 kJSON_HoursMinutesSeconds = 0x04;

    const VValueInfo* GetValueInfo() const override { return &sInfo; }
    void Clear() override;
    VDuration* Clone() const override;

    // Setting and adding spans.
    void FromNbMilliseconds(int64 n);
    void FromNbSeconds(int64 n);
    void FromNbMinutes(int64 n);
    void FromNbHours(int64 n);
    void FromNbDays(int64 n);
    void SetDuration(int64 days, int64 hours, int64 minutes, int64 seconds, int64 milliseconds);
    void AddDuration(int64 days, int64 hours, int64 minutes, int64 seconds, int64 milliseconds);
    void AddDays(int64 n);
    void AddHours(int64 n);
    void AddMinutes(int64 n);
    void AddSeconds(int64 n);
    void AddMilliseconds(int64 n);
    void Add(const VDuration& other);
    void Substract(const VDuration& other);
    // ms × x and ms / x, truncated toward zero.
    void Multiply(double factor);
    void Divide(double divisor);
    // The ratio of this span to other.
    double Divide(const VDuration& other) const;
    // This span modulo other (truncating); other must not be 0.
    void Remainder(const VDuration& other);

    // Components, truncating: negative spans give negative components.
    int64 GetDay() const;
    int32 GetHour() const;
    int32 GetMinute() const;
    int32 GetSecond() const;
    int32 GetMillisecond() const;
    // The five components, or -1 each when null.
    void GetDuration(int64& days, int32& hours, int32& minutes, int32& seconds, int32& milliseconds) const;
    // Replace one component, keeping the others.
    void AdjustDay(int64 days);
    void AdjustHour(int32 hours);
    void AdjustMinute(int32 minutes);
    void AdjustSecond(int32 seconds);
    void AdjustMillisecond(int32 milliseconds);

    int64 ConvertToMilliseconds() const { return fMilliseconds; }
    int64 ConvertToSeconds() const { return fMilliseconds / 1000; }
    int64 ConvertToMinutes() const { return fMilliseconds / 60000; }
    int64 ConvertToHours() const { return fMilliseconds / 3600000; }
    double GetDecimalHour() const { return static_cast<double>(fMilliseconds) / 3600000.0; }
    void FromDecimalHour(double hours);
    void AddDecimalHour(double hours);

    // Days:hours:minutes:seconds:milliseconds, unpadded, appended to out.
    void GetFormattedString(VString& out) const;

    // Value interface.
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 /*maxBytes*/ = 0) const override { return sizeof(fMilliseconds); }
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;

    bool GetBoolean() const override { return fMilliseconds != 0; }
    int8 GetByte() const override { return static_cast<int8>(ConvertToSeconds()); }
    int16 GetWord() const override { return static_cast<int16>(ConvertToSeconds()); }
    int32 GetLong() const override { return static_cast<int32>(ConvertToSeconds()); }
    int64 GetLong8() const override { return ConvertToSeconds(); }
    int64 GetLong8OrMilliSeconds() const override { return fMilliseconds; }
    double GetReal() const override { return static_cast<double>(fMilliseconds) / 1000.0; }
    void GetDuration(VDuration& out) const override;
    void GetString(VString& out) const override;
    void GetValue(VValueSingle& out) const override;

    void FromBoolean(bool value) override;
    void FromByte(int8 seconds) override;
    void FromWord(int16 seconds) override;
    void FromLong(int32 seconds) override;
    void FromLong8(int64 seconds) override;
    void FromReal(double seconds) override;
    void FromDuration(const VDuration& other) override;
    // Whole seconds, or minutes:seconds, hours:minutes:seconds, hours:minutes:seconds:ms.
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;

    // Whole seconds, or with kXML_ISO8601 an ISO 8601 duration ("P1DT1H1M1S").
    void GetXMLString(VString& out, uint32 options) const override;
    // Reads the ISO 8601 form, whole seconds or the FromString form; never fails.
    bool FromXMLString(const VString& text) override;
    // The number of milliseconds.
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    // Seconds, or with kJSON_Milliseconds milliseconds, or with kJSON_HoursMinutesSeconds "h:mm:ss".
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;

private:
    void _Set(int64 milliseconds);

    int64 fMilliseconds = 0;
};

}  // namespace qarn

#endif
