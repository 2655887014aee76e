// The toolbox's objects come from the object memory manager: with the toolbox arenas selected,
// bags, values and JSON containers take arena blocks, and give them back when they go. The
// program selects the arenas itself, before anything else runs, as a bundle asking for them does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

// The global below runs this constructor during static initialization, so the manager is in place
// when the tests start. Nothing here deletes the manager, so it stays valid for objects that are
// destroyed at exit.
struct ArenaManagerSetup {
    ArenaManagerSetup()
    {
        auto* manager = new VCppMemMgr(eAllocatorToolbox);
        // 256 << 20 is 268435456 bytes, or 256 MiB.
        manager->AddVirtualAllocation(size_t{256} << 20, nullptr, false);
        VObject::sCppMemMgr = manager;
    }
} gArenaManagerSetup;

// The figures cover the whole manager, not one test, so the tests compare two snapshots and must
// allocate nothing unrelated between them.
VMemStats Statistics()
{
    VMemStats stats;
    VObject::sCppMemMgr->GetStatistics(stats);
    return stats;
}

constexpr int kObjects = 10000;

TEST(VObjectMemoryTest, BagsValuesAndJSONContainersComeFromTheArenas)
{
    // Stops here if the setup did not take effect, since the byte counts below are meant for the
    // arenas.
    ASSERT_FALSE(VObject::sCppMemMgr->IsSystemAllocator());
    struct Row {
        const char* what;
        size_t objectSize;
        // Makes kObjects objects and hands back what lets them go.
        std::function<std::function<void()>()> make;
    };
    const Row rows[] = {
        {"bags", sizeof(VValueBag),
         [] {
             // The vector is shared because std::function needs a copyable callable, and the
             // release step returned below has to reach the same pointers after this lambda has
             // ended.
             auto bags = std::make_shared<std::vector<VValueBag*>>();
             for (int i = 0; i < kObjects; ++i)
                 bags->push_back(new VValueBag);
             return [bags] {
                 for (VValueBag* bag : *bags)
                     bag->Release();
             };
         }},
        {"integer values", sizeof(VLong),
         [] {
             auto values = std::make_shared<std::vector<VValue*>>();
             for (int i = 0; i < kObjects; ++i)
                 values->push_back(new VLong(i));
             return [values] {
                 // The deletion goes through the base class, as owners of a VValue do it, and
                 // still has to return the full block of the derived object.
                 for (VValue* value : *values)
                     delete value;
             };
         }},
        {"real values", sizeof(VReal),
         [] {
             auto values = std::make_shared<std::vector<VValue*>>();
             for (int i = 0; i < kObjects; ++i)
                 values->push_back(new VReal(i * 0.5));
             return [values] {
                 for (VValue* value : *values)
                     delete value;
             };
         }},
        {"JSON objects", sizeof(VJSONObject),
         [] {
             auto objects = std::make_shared<std::vector<VJSONValue>>();
             for (int i = 0; i < kObjects; ++i)
                 objects->emplace_back(JSON_object);
             return [objects] { objects->clear(); };
         }},
        {"JSON arrays", sizeof(VJSONArray),
         [] {
             auto arrays = std::make_shared<std::vector<VJSONValue>>();
             for (int i = 0; i < kObjects; ++i)
                 arrays->emplace_back(JSON_array);
             return [arrays] { arrays->clear(); };
         }},
        {"a parsed document's containers", sizeof(VJSONObject) + sizeof(VJSONArray),
         [] {
             // The text looks like [{"n":0,"list":[0]},{"n":1,"list":[1]}], so an element brings
             // one object and one array, which is why the row's size is the sum of both. The outer
             // array comes on top, within the lower bound.
             std::string text = "[";
             for (int i = 0; i < kObjects; ++i)
                 text += std::string(i > 0 ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"list\":[" +
                         std::to_string(i) + "]}";
             text += "]";
             auto document = std::make_shared<VJSONValue>();
             // An ASSERT macro returns without a value, which a lambda that returns a function
             // cannot do, so this is an EXPECT.
             EXPECT_EQ(VJSONImporter::ParseString(VString(text.c_str()), *document), VE_OK);
             return [document] { document->SetUndefined(); };
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const VMemStats before = Statistics();
        std::function<void()> letGo = row.make();
        const VMemStats held = Statistics();
        // This is a lower bound, since containers may take more than their own size.
        EXPECT_GE(held.fUsedBytes - before.fUsedBytes, uint64{kObjects} * row.objectSize);
        EXPECT_GE(held.fMallocCount - before.fMallocCount, uint64{1});
        letGo();
        const VMemStats after = Statistics();
        // letGo still owns the emptied vector here, so the equality holds only as long as the
        // vector's storage is not counted by the manager.
        EXPECT_EQ(after.fUsedBytes, before.fUsedBytes) << "every block went back";
        EXPECT_EQ(after.fBlockCount, before.fBlockCount);
    }
}

TEST(VObjectMemoryTest, ObjectsThatFindNoMemoryFailTheirNew)
{
    // A request larger than any arena area is refused, as a full arena refuses.
    struct Huge : VObject {
        // 128 << 20 is half of the 256 MiB set up above, so it is the size of the single request
        // that gets refused, not the total.
        char fBytes[(size_t{128} << 20)];
    };
    EXPECT_EQ(new (std::nothrow) Huge, nullptr);
    // The delete is reached only if the new unexpectedly succeeds, and then it frees the block.
    EXPECT_THROW(delete new Huge, std::bad_alloc);
}

}  // namespace
}  // namespace qarn
