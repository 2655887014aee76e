#include "toolbox/values/VValue.h"

#include <gtest/gtest.h>

#include <memory>

#include "toolbox/values/VValueInfo.h"
#include "toolbox/values/VValueSingle.h"

// Built as a program of its own that names no value class, as a bag reader would be: every
// scalar kind must still be creatable from its number.
namespace qarn {
namespace {

TEST(VValueRegistryTest, EveryScalarKindIsRegisteredWithoutNamingItsClass)
{
    for (ValueKind kind : {VK_EMPTY, VK_BOOLEAN, VK_BYTE, VK_WORD, VK_LONG, VK_LONG8, VK_REAL, VK_TIME,
                           VK_DURATION, VK_STRING, VK_BLOB}) {
        std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(kind));
        ASSERT_NE(value, nullptr) << "kind " << kind;
        EXPECT_EQ(value->GetValueKind(), kind) << "kind " << kind;
        EXPECT_NE(value->IsVValueSingle(), nullptr) << "kind " << kind;
    }
}

}  // namespace
}  // namespace qarn
