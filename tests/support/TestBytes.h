#ifndef QARN_TESTS_SUPPORT_TESTBYTES_H
#define QARN_TESTS_SUPPORT_TESTBYTES_H

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolbox/files/VPtrStream.h"
#include "toolbox/values/VValue.h"

namespace qarn::test {

using Bytes = std::vector<uint8>;
using Units = std::u16string;

// Bytes and units spelled out in hexadecimal, so a failure message shows exactly what differs.
inline std::string Hex(const Bytes& bytes)
{
    std::string out;
    char buffer[4];
    for (uint8 b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02X ", b);
        out += buffer;
    }
    return out;
}

inline std::string Hex(const Units& units)
{
    std::string out;
    char buffer[8];
    for (char16_t u : units) {
        std::snprintf(buffer, sizeof(buffer), "%04X ", static_cast<unsigned>(u));
        out += buffer;
    }
    return out;
}

// The stream form of a value, written in the given byte order.
inline Bytes StreamImage(const VValue& value, bool bigEndian)
{
    VPtrStream stream;
    if (bigEndian)
        stream.SetBigEndian();
    else
        stream.SetLittleEndian();
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(value.WriteToStream(&stream), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return Bytes(stream.GetDataPtr(), stream.GetDataPtr() + stream.GetDataSize());
}

}  // namespace qarn::test

#endif
