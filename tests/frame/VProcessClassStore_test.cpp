#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CommandLineGlobals.h"
#include "toolbox/json/VJSONBinaryImporter.h"
#include "toolbox/json/VJSONBinaryWriter.h"
#include "toolbox/json/VJSONClass.h"
#include "toolbox/json/VJSONClassStore.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VProcess.h"

namespace qarn {
namespace {

using Bytes = std::vector<uint8>;

Bytes Write(const VJSONValue& value)
{
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer;
    EXPECT_EQ(writer.StreamValue(value, buffer), VE_OK);
    const uint8* data = static_cast<const uint8*>(buffer.GetDataPtr());
    return Bytes(data, data + buffer.GetDataSize());
}

VJSONValue Read(const Bytes& bytes)
{
    VJSONValue value;
    VJSONBinaryImporter importer(bytes.data(), bytes.size());
    EXPECT_EQ(importer.GetValue(value), VE_OK);
    return value;
}

VJSONValue ObjectOfClass(VJSONObject* classObject)
{
    VJSONObject* object = new VJSONObject();
    object->SetPrototype(classObject);
    object->SetProperty(VString("x"), VJSONValue(2.0));
    VJSONValue value(object);
    object->Release();
    return value;
}

class VProcessClassStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fProcess.Init(0)); }

    test::CommandLineGlobals fGlobals{{"updater"}};
    VProcess fProcess;
};

TEST_F(VProcessClassStore, StartUpMakesTheOrvoStoreWithItsRootClasses)
{
    VJSONClassStore* store = fProcess.GetClassStore();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->GetName().EqualToStringRaw(VString("orvo")));
    for (const char* name : {"Object", "Array"}) {
        VJSONObject* classObject = fProcess.GetClassObject(VString("orvo"), VString(name));
        ASSERT_NE(classObject, nullptr) << name;
        ASSERT_NE(classObject->GetClassOfClassObject(), nullptr) << name;
        EXPECT_EQ(classObject->GetClassOfClassObject()->GetDepth(), 0) << name;
        EXPECT_TRUE(classObject->GetClassOfClassObject()->GetName().EqualToStringRaw(VString(name))) << name;
    }
    // The store answers only to its own name, exactly.
    EXPECT_EQ(fProcess.GetClassObject(VString("Orvo"), VString("Object")), nullptr);
    EXPECT_EQ(fProcess.GetClassObject(VString("orvo"), VString("Missing")), nullptr);
    EXPECT_EQ(store->GetClassObject(VString("Missing"), false), nullptr);
}

TEST_F(VProcessClassStore, MethodsComeThroughThePrototypeChain)
{
    VJSONClassStore* store = fProcess.GetClassStore();
    VJSONObject* shape = store->AddClass(VString("Shape"), nullptr);
    VJSONObject* point = store->AddClass(VString("Point"), shape);
    VJSONObject* area = new VJSONObject();
    shape->GetClassOfClassObject()->SetMethod(VString("area"), area);
    area->Release();
    EXPECT_EQ(point->GetClassOfClassObject()->GetDepth(), 1);

    VJSONValue value = ObjectOfClass(point);
    VJSONObject* object = value.GetObject();
    EXPECT_EQ(object->GetProperty(VString("area")).GetObject(), area);
    EXPECT_TRUE(object->HasProperty(VString("area")));
    EXPECT_FALSE(object->HasOwnProperty(VString("area")));
    EXPECT_TRUE(object->GetOwnProperty(VString("area")).IsUndefined());
    EXPECT_TRUE(object->GetProperty(VString("perimeter")).IsUndefined());
    // An own property hides the method.
    object->SetProperty(VString("area"), VJSONValue(3.0));
    EXPECT_EQ(object->GetProperty(VString("area")).GetNumber(), 3.0);
    VString className;
    object->GetClassName(className);
    EXPECT_EQ(ToUTF8(className), "Point");
    EXPECT_TRUE(object->IsInstanceOf(VString("Point")));
}

TEST_F(VProcessClassStore, ClassReferenceBlocksRoundTrip)
{
    VJSONObject* point = fProcess.GetClassStore()->AddClass(VString("Pt"), nullptr);
    VJSONValue value = ObjectOfClass(point);
    const Bytes bytes = Write(value);
    const Bytes expected = {0x05, 0x01, 0x00, 'x', 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0x00, 0x40,
                            0xFD, 0xFF, 0x2A, 0x2A, 0x2A, 0x2A, 16, 0, 0, 0, 0, 0, 0, 0,
                            0x04, 0x00, 'o', 0, 'r', 0, 'v', 0, 'o', 0, 0x02, 0x00, 'P', 0, 't', 0};
    EXPECT_EQ(bytes, expected);

    VJSONValue back = Read(bytes);
    ASSERT_TRUE(back.IsObject());
    EXPECT_EQ(back.GetObject()->GetPrototype(), point);
    EXPECT_EQ(back.GetObject()->GetProperty(VString("x")).GetNumber(), 2.0);
}

TEST_F(VProcessClassStore, PlainObjectsAndUnknownClassesCarryNoClass)
{
    // The root Object class needs no block: {"a":1} keeps its 16 bytes.
    VJSONObject* objectClass = fProcess.GetClassObject(VString("orvo"), VString("Object"));
    VJSONObject* plain = new VJSONObject();
    plain->SetPrototype(objectClass);
    plain->SetProperty(VString("a"), VJSONValue(1.0));
    VJSONValue plainValue(plain);
    plain->Release();
    const Bytes plainBytes = {0x05, 0x01, 0x00, 0x61, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xFF, 0xFF};
    EXPECT_EQ(Write(plainValue), plainBytes);

    // Another store's class, and a class this store lacks, leave the object without prototype.
    struct Row {
        const char* store;
        const char* className;
    };
    for (const Row& row : {Row{"nope", "Pt"}, Row{"orvo", "Gone"}}) {
        Bytes bytes = {0x05, 0xFD, 0xFF, 0x2A, 0x2A, 0x2A, 0x2A};
        const VString store(row.store);
        const VString className(row.className);
        const int64 size = 4 + 2 * (store.GetLength() + className.GetLength());
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8>(size >> (8 * i)));
        for (const VString* name : {&store, &className}) {
            bytes.push_back(static_cast<uint8>(name->GetLength()));
            bytes.push_back(0);
            for (int32 i = 0; i < name->GetLength(); ++i) {
                bytes.push_back(static_cast<uint8>(name->GetCPointer()[i]));
                bytes.push_back(0);
            }
        }
        VJSONValue back = Read(bytes);
        ASSERT_TRUE(back.IsObject()) << row.store << "/" << row.className;
        EXPECT_EQ(back.GetObject()->GetPrototype(), nullptr) << row.store << "/" << row.className;
    }
    // A block too short for its names reads as a plain object.
    const Bytes truncated = {0x05, 0xFD, 0xFF, 0x2A, 0x2A, 0x2A, 0x2A, 3, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 'o'};
    VJSONValue back = Read(truncated);
    ASSERT_TRUE(back.IsObject());
    EXPECT_EQ(back.GetObject()->GetPrototype(), nullptr);
}

}  // namespace
}  // namespace qarn
