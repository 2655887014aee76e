// Containers used from several tasks at once: shared containers read while their owner changes
// them, and plain containers emptied while another task frees a parsed document. Run under
// ThreadSanitizer these rounds show any access that misses its lock.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/IRefCountable.h"

namespace qarn {
namespace {

using test::U8;

// The two counters are loaded one after the other, so the sum is exact only while no other task
// creates or frees containers. The tests therefore take it before starting their tasks and after
// joining them.
int32 Alive()
{
    return VJSONObject::sCount.load() + VJSONArray::sCount.load();
}

// A document whose objects share their names, so freeing it lets go of each name many times.
std::string Document()
{
    // One parse creates 121 containers: the outer array, and for each of the 40 entries an object,
    // its list and the empty object inside.
    std::string text = "[";
    for (int i = 0; i < 40; ++i)
        text += std::string(i > 0 ? "," : "") + "{\"a property name\":" + std::to_string(i) +
                ",\"another property name\":\"some longer value text\",\"list\":[1,2,{}]}";
    return text + "]";
}

class VJSONSharedAccessTest : public test::JSONTest {};

TEST_F(VJSONSharedAccessTest, ClearingAnObjectWhileAnotherTaskFreesADocument)
{
    const int32 before = Alive();
    const VString document = U8(Document());
    std::atomic<bool> clearing{true};
    std::thread freeing([&] {
        // parsed goes out of scope at the end of each pass, so this task keeps freeing whole
        // documents while the other one clears objects.
        while (clearing.load()) {
            VJSONValue parsed;
            ASSERT_EQ(VJSONImporter::ParseString(document, parsed), VE_OK);
        }
    });
    // These are the names the document uses, so both tasks take and drop the same names at the
    // same time.
    const VString names[] = {VString("a property name"), VString("another property name"), VString("list")};
    for (int round = 0; round < 3000; ++round) {
        VJSONValue value(JSON_object);
        VJSONObject* object = value.GetObject();
        for (const VString& name : names)
            ASSERT_EQ(object->SetProperty(name, VJSONValue(VString("some longer value text"))), VE_OK);
        object->Clear();
        ASSERT_TRUE(object->IsEmpty());
    }
    clearing.store(false);
    freeing.join();
    EXPECT_EQ(Alive(), before);
    for (const VString& name : names)
        EXPECT_FALSE(name.IsEmpty()) << "the names' buffers outlive every object that held them";
}

// The owner keeps changing a shared array and a shared object inside Use; readers on other tasks
// go through every read of both. Each read must see a whole container, never one half-changed.
TEST_F(VJSONSharedAccessTest, SharedContainersReadWhileTheirOwnerChangesThem)
{
    const int32 before = Alive();
    {
        // One locker serves both containers, so a single Use and EndUse pair covers a change to
        // either. It is attached before the readers start. The enclosing block releases the
        // containers before the final count.
        VRefPtr<VStorageLocker> locker(new VStorageLocker, true);
        VJSONValue array(JSON_array);
        VJSONValue object(JSON_object);
        ASSERT_EQ(array.GetArray()->SetStorageLocker(locker.Get()), VE_OK);
        ASSERT_EQ(object.GetObject()->SetStorageLocker(locker.Get()), VE_OK);
        std::atomic<bool> writing{true};

        std::vector<std::thread> readers;
        readers.emplace_back([&, items = array.GetArray()] {
            while (writing.load()) {
                // The count may be out of date by the time of GetAt, since the owner can shrink
                // the array in between. An index past the end must then give undefined, which the
                // check accepts.
                const size_t count = items->GetCount();
                for (size_t i = 0; i < count; ++i) {
                    VJSONValue item = items->GetAt(i);
                    EXPECT_TRUE(item.IsUndefined() || item.IsObject() || item.IsString());
                }
                std::vector<VJSONValue> values;
                items->GetValues(values);
                VString joined;
                EXPECT_EQ(items->GetString(joined), VE_OK);
            }
        });
        readers.emplace_back([&, properties = object.GetObject()] {
            while (writing.load()) {
                const int32 count = properties->GetPropertyCount();
                EXPECT_GE(count, 0);
                properties->IsEmpty();
                // The owner may remove a property while the iterator stands on it, so undefined is
                // accepted here too; the values stored are otherwise arrays.
                for (VJSONPropertyConstIterator it(properties); it.IsValid(); ++it) {
                    VString name = it.GetName();
                    VJSONValue value = it.GetValue();
                    EXPECT_TRUE(value.IsUndefined() || value.IsArray());
                }
                // p1 may hold an array or be missing at this moment, so the result is ignored; the
                // call is made for its reads through the object and on into the array.
                properties->GetPropertyWithPath(VString("p1.length"));
            }
        });

        for (int round = 0; round < 3000; ++round) {
            locker->Use();
            VJSONValue child(JSON_object);
            ASSERT_EQ(array.GetArray()->Push(child), VE_OK);
            ASSERT_EQ(array.GetArray()->Push(VJSONValue(VString("item text long enough for the heap"))), VE_OK);
            // Each round adds two elements, so the array grows to 10 and is cut back to 8 within
            // the same Use, dropping the oldest pair.
            if (array.GetArray()->GetCount() > 8) {
                ASSERT_EQ(array.GetArray()->RemoveAt(0, 2), VE_OK);
            }
            std::string key = "p";
            key += std::to_string(round % 5);
            VString name = U8(key);
            // As 3 and 5 share no factor, every 15 rounds each of the five names is both set and
            // removed. Round 0 removes p0 before it was ever set, so removing a missing name must
            // return VE_OK.
            if (round % 3 == 0) {
                ASSERT_EQ(object.GetObject()->RemoveProperty(name), VE_OK);
            } else {
                ASSERT_EQ(object.GetObject()->SetProperty(name, VJSONValue(JSON_array)), VE_OK);
            }
            if (round % 50 == 0) {
                array.GetArray()->Clear();
                object.GetObject()->Clear();
            }
            locker->EndUse();
        }
        // The readers hold raw pointers into the containers, so they must be stopped and joined
        // before the block ends and the values go.
        writing.store(false);
        for (std::thread& reader : readers)
            reader.join();
    }
    EXPECT_EQ(Alive(), before);
}

}  // namespace
}  // namespace qarn
