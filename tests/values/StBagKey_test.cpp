/*
 * Stores values in a VValueBag through typed keys and reads them back, checking both the C++ value
 * and the kind of value object the bag holds. A key ties an attribute name to a C++ type and a
 * value class, and the same key serves for writing and reading. The second test covers absent
 * attributes, defaults and conversion from another class.
 */
#include <gtest/gtest.h>

#include "toolbox/text/VString.h"
#include "toolbox/values/StBagKeyNoDefault.h"
#include "toolbox/values/StBagKeyWithDefault.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"

namespace qarn {
namespace {

const StBagKeyNoDefault<VString, VString> kText("text");
const StBagKeyNoDefault<int, VLong> kInt("int");
const StBagKeyNoDefault<unsigned int, VLong> kUnsigned("unsigned");
const StBagKeyNoDefault<long long, VLong8> kWide("wide");
const StBagKeyNoDefault<unsigned long long, VLong8> kUnsignedWide("unsignedWide");
const StBagKeyNoDefault<bool, VBoolean> kFlag("flag");
const StBagKeyNoDefault<const char*, const char*> kConstant("constant");
const StBagKeyWithDefault<unsigned int, VLong> kWithDefault("withDefault", 42);

// The numbers sit where a wrong width or sign would show: 0xFFFFFFFF is too large for a signed
// 32-bit integer, -(1LL << 40) does not fit in 32 bits, and the last one has all 64 bits set.
TEST(StBagKeyTest, ValuesRoundTripThroughTheirValueClass)
{
    VValueBag bag;
    kText.Set(bag, VString("hello"));
    kInt.Set(bag, -5);
    kUnsigned.Set(bag, 0xFFFFFFFFu);
    kWide.Set(bag, -(1LL << 40));
    kUnsignedWide.Set(bag, 0xFFFFFFFFFFFFFFFFull);
    kFlag.Set(bag, true);
    kConstant.Set(bag, "caf\xC3\xA9");

    EXPECT_EQ(ToUTF8(kText.Get(bag)), "hello");
    EXPECT_EQ(kInt.Get(bag), -5);
    EXPECT_EQ(kUnsigned.Get(bag), 0xFFFFFFFFu);
    EXPECT_EQ(kWide.Get(bag), -(1LL << 40));
    EXPECT_EQ(kUnsignedWide.Get(bag), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(kFlag.Get(bag));
    VString constant;
    EXPECT_TRUE(kConstant.Get(bag, constant));
    EXPECT_EQ(ToUTF8(constant), "caf\xC3\xA9");

    EXPECT_EQ(bag.GetAttribute(kInt)->GetValueKind(), VK_LONG) << "stored in the key's value class";
    EXPECT_EQ(bag.GetAttribute(kWide)->GetValueKind(), VK_LONG8);
    EXPECT_EQ(bag.GetAttribute(kFlag)->GetValueKind(), VK_BOOLEAN);
    EXPECT_FALSE(kText.IsOwner()) << "static keys borrow their names";
}

TEST(StBagKeyTest, MissingAttributesGiveAClearedValueOrTheDefault)
{
    VValueBag bag;
    // Starting from 99 shows that a failed Get overwrites the variable with 0 and does not leave
    // the old value.
    int number = 99;
    EXPECT_FALSE(kInt.Get(bag, number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(kText.Get(bag).IsEmpty());
    EXPECT_FALSE(kFlag.Get(bag));

    unsigned int withDefault = 0;
    // False means the attribute is absent, even though the variable now holds a usable 42. Once 7
    // is set, the same call returns true.
    EXPECT_FALSE(kWithDefault.Get(bag, withDefault));
    EXPECT_EQ(withDefault, 42u);
    EXPECT_EQ(kWithDefault.GetDefault(), 42u);
    kWithDefault.Set(bag, 7);
    EXPECT_TRUE(kWithDefault.Get(bag, withDefault));
    EXPECT_EQ(withDefault, 7u);

    // A value of another class is converted on the way out.
    bag.SetString("int", VString("123"));
    EXPECT_EQ(kInt.Get(bag), 123);
}

}  // namespace
}  // namespace qarn
