#ifndef QARN_TOOLBOX_VALUES_VTIME_H
#define QARN_TOOLBOX_VALUES_VTIME_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

class VDuration;

enum VTimeInitParam : int32 {
    eInitWithZero = 0,
    eInitWithCurrentTime = 1,
};

// A point in time (kind 8): a UTC calendar date and the milliseconds since its midnight, to the
// millisecond, in the proleptic Gregorian calendar. The zero date (year, month and day 0) is a
// valid value meaning "no date"; it may carry a time of day.
class VTime : public VValueSingle {
public:
    VTime() = default;
    explicit VTime(VTimeInitParam init);
    explicit VTime(uint64 stamp);
    // The stamp at data; with init, the zero date instead, marked dirty.
    VTime(const void* data, bool init);
    VTime(const VTime& other) = default;
    VTime& operator=(const VTime&) = default;
    ~VTime() override = default;

    static const VValueInfo_scalar<VTime, VK_TIME, uint64> sInfo;

    // Options of GetRfc3339String (and so GetXMLString).
    static constexpr uint32 kRfc3339_UTC = 0x01;
    static constexpr uint32 kRfc3339_NoOffset = 0x02;
    static constexpr uint32 kRfc3339_TimeOnly = 0x04;
    static constexpr uint32 kRfc3339_DateOnly = 0x08;
    static constexpr uint32 kRfc3339_ZeroDate = 0x10;
    static constexpr uint32 kRfc3339_NoMilliseconds = 0x20;
    // Options of GetJSONString.
    static constexpr uint32 kJSON_Quoted = 0x01;
    static constexpr uint32 kJSON_DateOnlyAtMidnight = 0x200;
    static constexpr uint32 kJSON_Bangs = 0x1000;

    const VValueInfo* GetValueInfo() const override { return &sInfo; }
    // The zero date, not null.
    void Clear() override;
    VTime* Clone() const override;

    // The packed form: year << 48 | month << 40 | day << 32 | milliseconds.
    uint64 GetStamp() const;
    void FromStamp(uint64 stamp);

    // Setting. An invalid date or time makes the value null (the zero date).
    void FromUTCTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                     int32 millisecond);
    void FromLocalTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                       int32 millisecond);
    void FromSystemTime();
    static void Now(VTime& out);
    // Midnight of today's local date, in UTC, plus milliseconds.
    void FromToday(int64 milliseconds);
    // 0 gives the zero date, -1 a null time.
    void FromMilliseconds(int64 milliseconds);
    void FromJulianDay(int64 dayNumber);
    // A date of the Julian calendar.
    void FromJulianDate(int32 year, int32 month, int32 day);
    // The compiler's build date ("Mar  7 2024") and time ("14:05:09"), as UTC.
    void FromCompilerDateTime(const char* date, const char* time);
    // Numeric runs: year, month, day, hour, minute, second, millisecond; or with a leading '!',
    // day!month!year.
    void FromString(const VString& text) override;
    bool FromXMLString(const VString& text) override;
    bool FromRfc3339String(const VString& text);
    bool FromRfc822String(const VString& text);
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    void NullIfZero();

    // Reading fields.
    void GetUTCTime(int32& year, int32& month, int32& day, int32& hour, int32& minute, int32& second,
                    int32& millisecond) const;
    void GetLocalTime(int32& year, int32& month, int32& day, int32& hour, int32& minute, int32& second,
                      int32& millisecond) const;
    int32 GetLocalYear() const;
    int32 GetLocalMonth() const;
    int32 GetLocalDay() const;
    int32 GetLocalHour() const;
    int32 GetLocalMinute() const;
    int32 GetLocalSecond() const;
    int32 GetLocalMillisecond() const;
    void GetLocalDurationSinceMidnight(VDuration& out) const;
    int64 GetLocalUnixTime() const;
    int32 GetYearDay() const;
    // Day number × 86,400,000 + milliseconds of the day; 0 for the zero date, -1 when null.
    int64 GetMilliseconds() const;
    int64 GetJulianDay() const;
    void GetJulianDate(int32& year, int32& month, int32& day) const;
    // 0 Sunday ... 6 Saturday; -1 when null.
    int32 GetWeekDay() const;

    // Setting local fields: the others stay as they read in local time.
    void SetLocalYear(int32 value);
    void SetLocalMonth(int32 value);
    void SetLocalDay(int32 value);
    void SetLocalHour(int32 value);
    void SetLocalMinute(int32 value);
    void SetLocalSecond(int32 value);
    void SetLocalMillisecond(int32 value);

    // Arithmetic through the millisecond count.
    void Add(const VDuration& duration);
    void Substract(const VDuration& duration);
    void Substract(const VTime& other, VDuration& outDuration) const;
    void AddMilliseconds(int64 n);
    void AddSeconds(int64 n);
    void AddMinutes(int64 n);
    void AddHours(int64 n);
    void AddDays(int64 n);
    // The day is left as it is, even past the end of the new month.
    void AddMonths(int32 n);
    void AddYears(int32 n);

    static bool CheckDate(int32 year, int32 month, int32 day);
    static bool IsLeapYear(int32 year);
    static int32 ComputeWeekDay(int32 year, int32 month, int32 day);
    static int64 ComputeJulianDay(int32 year, int32 month, int32 day);
    static int32 ComputeYearDay(int32 year, int32 month, int32 day);

    // Text forms.
    // The locale's short date and time, in UTC.
    void GetString(VString& out) const override;
    // The short date and time of the current task's language, one space between; local time, or
    // UTC with gmt. Empty for a null time.
    void FormatByOS(VString& out, bool gmt) const;
    void FormatByOS(VString& outDate, VString& outTime, bool gmt) const;
    // "2024-03-07 14:05:09:250" in local time; empty when null.
    void GetStringLocalTime(VString& out) const;
    // "7!3!2024"; a null string when null.
    void toSimpleDateString(VString& out) const;
    void GetXMLString(VString& out, uint32 options) const override;
    void GetRfc3339String(VString& out, uint32 options) const;
    void GetRfc822String(VString& out) const;
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    // With kJSON_Quoted a JSON date (the UTC date alone), otherwise the JSON text as a string.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;

    // Value interface.
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 /*maxBytes*/ = 0) const override { return sizeof(uint64); }
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;

    int64 GetLong8OrMilliSeconds() const override { return GetMilliseconds(); }
    double GetReal() const override { return static_cast<double>(GetStamp()); }
    void GetTime(VTime& out) const override;
    void GetValue(VValueSingle& out) const override;
    void FromTime(const VTime& other) override;
    void FromValue(const VValueSingle& value) override;

    bool operator==(const VTime& other) const { return _Compare(other) == CR_EQUAL; }
    bool operator!=(const VTime& other) const { return _Compare(other) != CR_EQUAL; }
    bool operator<(const VTime& other) const { return _Compare(other) == CR_SMALLER; }
    bool operator<=(const VTime& other) const { return _Compare(other) != CR_BIGGER; }
    bool operator>(const VTime& other) const { return _Compare(other) == CR_BIGGER; }
    bool operator>=(const VTime& other) const { return _Compare(other) != CR_SMALLER; }

private:
    CompareResult _Compare(const VTime& other) const;
    void _SetFields(int32 year, int32 month, int32 day, uint32 milliseconds);
    void _SetZero(bool null);

    int16 fYear = 0;
    uint8 fMonth = 0;
    uint8 fDay = 0;
    uint32 fMilliseconds = 0;
};

}  // namespace qarn

#endif
