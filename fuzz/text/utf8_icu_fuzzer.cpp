// The UTF-8 codec on any input: its wide steps and its portable loops give the same result, and
// on well-formed input both give ICU's. The first byte chooses the direction (even: the bytes are
// UTF-8; odd: they are UTF-16 units, low byte first) and the room of a second, short output.
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VUnicodeConverters_p.h"

namespace qarn::fuzz {
namespace {

struct Decoded {
    std::vector<UniChar> units;
    uint64 consumed = 0;
    bool ok = false;
};

// Into a heap block of exactly room units, so that a write past it is a write past the block.
Decoded Decode(const uint8* bytes, size_t size, int32 room, EUTF8Kernel kernel)
{
    std::unique_ptr<UniChar[]> output(new UniChar[room > 0 ? static_cast<size_t>(room) : 1]);
    Decoded r;
    int32 produced = 0;
    r.ok = DecodeUTF8(bytes, size, &r.consumed, output.get(), room, &produced, kernel);
    r.units.assign(output.get(), output.get() + produced);
    return r;
}

struct Encoded {
    std::vector<uint8> bytes;
    int32 consumed = 0;
};

Encoded Encode(const UniChar* units, int32 count, uint64 room, EUTF8Kernel kernel)
{
    std::unique_ptr<uint8[]> output(new uint8[room > 0 ? room : 1]);
    Encoded r;
    uint64 produced = 0;
    EncodeUTF8(units, count, &r.consumed, output.get(), room, &produced, kernel);
    r.bytes.assign(output.get(), output.get() + produced);
    return r;
}

void CheckDecoding(const uint8* bytes, size_t size, int32 shortRoom)
{
    for (int32 room : {static_cast<int32>(size), shortRoom}) {
        Decoded wide = Decode(bytes, size, room, EUTF8Kernel::kBest);
        Decoded portable = Decode(bytes, size, room, EUTF8Kernel::kPortable);
        if (wide.units != portable.units || wide.consumed != portable.consumed || wide.ok != portable.ok)
            Fail("the wide and the portable UTF-8 decoders disagree");
    }
    if (!DetectUTF8(bytes, static_cast<int64>(size)))
        return;
    std::vector<UniChar> expected(size + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(expected.data(), static_cast<int32_t>(expected.size()), &length, reinterpret_cast<const char*>(bytes),
                  static_cast<int32_t>(size), &status);
    if (U_FAILURE(status))
        Fail("ICU refuses bytes DetectUTF8 accepts");
    expected.resize(static_cast<size_t>(length));
    Decoded whole = Decode(bytes, size, static_cast<int32>(size), EUTF8Kernel::kBest);
    if (!whole.ok || whole.consumed != size || whole.units != expected)
        Fail("well-formed UTF-8 decodes otherwise than with ICU");
}

bool IsWellFormedUTF16(const std::vector<UniChar>& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        if ((units[i] & 0xFC00) == 0xD800 && i + 1 < units.size() && (units[i + 1] & 0xFC00) == 0xDC00)
            ++i;
        else if ((units[i] & 0xF800) == 0xD800)
            return false;
    }
    return true;
}

void CheckEncoding(const std::vector<UniChar>& units, uint64 shortRoom)
{
    const int32 count = static_cast<int32>(units.size());
    for (uint64 room : {static_cast<uint64>(units.size()) * 3, shortRoom}) {
        Encoded wide = Encode(units.data(), count, room, EUTF8Kernel::kBest);
        Encoded portable = Encode(units.data(), count, room, EUTF8Kernel::kPortable);
        if (wide.bytes != portable.bytes || wide.consumed != portable.consumed)
            Fail("the wide and the portable UTF-8 encoders disagree");
    }
    if (!IsWellFormedUTF16(units))
        return;
    std::vector<uint8> expected(units.size() * 3 + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(reinterpret_cast<char*>(expected.data()), static_cast<int32_t>(expected.size()), &length, units.data(),
                count, &status);
    if (U_FAILURE(status))
        Fail("ICU refuses well-formed UTF-16");
    expected.resize(static_cast<size_t>(length));
    Encoded whole = Encode(units.data(), count, units.size() * 3, EUTF8Kernel::kBest);
    if (whole.consumed != count || whole.bytes != expected)
        Fail("well-formed UTF-16 encodes otherwise than with ICU");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    if (size < 1)
        return 0;
    const uint8 mode = data[0];
    // Heap copies of exactly the input's size, so that a read past it is a read past the block.
    const size_t bodySize = size - 1;
    if ((mode & 1) == 0) {
        std::unique_ptr<uint8[]> bytes(new uint8[bodySize > 0 ? bodySize : 1]);
        std::memcpy(bytes.get(), data + 1, bodySize);
        const int32 shortRoom = static_cast<int32>(bodySize * (mode >> 1) / 128);
        fuzz::CheckDecoding(bytes.get(), bodySize, shortRoom);
    } else {
        std::vector<UniChar> units(bodySize / 2);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<UniChar>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
        const uint64 shortRoom = units.size() * 3 * (mode >> 1) / 128;
        fuzz::CheckEncoding(units, shortRoom);
    }
    return 0;
}
