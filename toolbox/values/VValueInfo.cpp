/*
 * Ties a value kind's description to the registry in VValue for as long as the object lives, and
 * supplies neutral defaults: comparisons find everything equal and sizes are 0. The _Like
 * comparisons and the bounded size are built on the plain ones.
 */
#include "toolbox/values/VValueInfo.h"

namespace qarn {

VValueInfo::VValueInfo(ValueKind kind, ValueKind trueKind) : fKind(kind), fTrueKind(trueKind)
{
    // The derived part is not constructed yet, so a virtual call made during registration would
    // reach this class's versions.
    VValue::RegisterValueInfo(this);
}

VValueInfo::~VValueInfo()
{
    VValue::UnregisterValueInfo(this);
}

CompareResult VValueInfo::CompareTwoPtrToData(const void*, const void*, bool) const { return CR_EQUAL; }
CompareResult VValueInfo::CompareTwoPtrToDataBegining(const void*, const void*, bool) const { return CR_EQUAL; }
CompareResult VValueInfo::CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const
{
    return CompareTwoPtrToData(a, b, diacritical);
}
CompareResult VValueInfo::CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const
{
    return CompareTwoPtrToDataBegining(a, b, diacritical);
}
CompareResult VValueInfo::CompareTwoPtrToDataWithOptions(const void*, const void*, const VCompareOptions&) const
{
    return CR_EQUAL;
}
int32 VValueInfo::GetSizeOfValueDataPtr(const void*) const { return 0; }

// Gives -1 when the size is negative or exceeds availableBytes: a size of 12 passes with 12 bytes
// available but not with 8.
int64 VValueInfo::GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const
{
    int64 size = GetSizeOfValueDataPtr(data);
    return size < 0 || static_cast<uint64>(size) > availableBytes ? -1 : size;
}
int32 VValueInfo::GetAvgSpace() const { return 0; }

}  // namespace qarn
