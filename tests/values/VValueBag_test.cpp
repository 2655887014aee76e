/*
 * Exercises VValueBag in memory: its attributes, its named arrays of child bags, paths through
 * nested bags, and copying, merging, sorting and comparing. Small helpers turn a bag's content
 * into standard strings and vectors, which the tests compare as a whole. Some tests work directly
 * on the packed dictionary used for attributes, because packing and the hash index cannot be seen
 * through the bag. Ownership is checked by reference counts, where a bag held by a test handle and
 * by one array counts 2. Bag and array positions start at 1, while the dictionary's slots start at
 * 0.
 */
#include "toolbox/values/VValueBag.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "toolbox/text/VString.h"
#include "toolbox/values/IBaggable.h"
#include "toolbox/values/StBagElementsOrdering.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VEmpty.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"

namespace qarn {
namespace {

using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
using BagRef = VRefPtr<VValueBag>;

BagRef NewBag()
{
    // The true makes the handle adopt the new bag's first reference instead of adding one, and the
    // counts expected in the tests rely on that.
    return BagRef(new VValueBag(), true);
}

std::string Text(const VString& text)
{
    return ToUTF8(text);
}

// The attribute names in enumeration order.
std::vector<std::string> AttributeNames(const VValueBag& bag)
{
    std::vector<std::string> names;
    VString name;
    // Walks the positions from 1 to the count, both included.
    for (int32 i = 1; i <= bag.GetAttributesCount(); ++i) {
        bag.GetNthAttribute(i, &name);
        names.push_back(Text(name));
    }
    return names;
}

// "k0", "k1"...: built by appending, which one compiler's overlap warning misreads less.
std::string Numbered(const char* prefix, int i)
{
    std::string name(prefix);
    name.append(std::to_string(i));
    return name;
}

std::vector<std::string> ElementNames(const VValueBag& bag)
{
    // One entry for each distinct name, however many bags are stored under it.
    std::vector<std::string> names;
    VString name;
    for (int32 i = 1; i <= bag.GetElementNamesCount(); ++i) {
        bag.GetNthElementName(i, &name);
        names.push_back(Text(name));
    }
    return names;
}

int32 LongOf(const VValueBag& bag, const StPackedDictionaryKey& name)
{
    // A lookup that writes nothing leaves -999, so a missing attribute cannot pass for a stored
    // zero.
    int32 value = -999;
    bag.GetLong(name, value);
    return value;
}

std::string StringOf(const VValueBag& bag, const StPackedDictionaryKey& name)
{
    VString value("<missing>");
    bag.GetString(name, value);
    return Text(value);
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST(VValueBagTest, AttributesKeepInsertionOrderThroughRemovalAndReplacement)
{
    VValueBag bag;
    bag.SetLong("a", 1);
    bag.SetLong("b", 2);
    bag.SetLong("c", 3);
    EXPECT_EQ(AttributeNames(bag), (std::vector<std::string>{"a", "b", "c"}));
    // Removing from the middle and then setting an existing name covers both ways the order could
    // break: "c" must move up behind "a", and "a" must not move to the end.
    bag.RemoveAttribute("b");
    bag.SetLong("a", 5);
    EXPECT_EQ(AttributeNames(bag), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(LongOf(bag, "a"), 5);
    EXPECT_EQ(LongOf(bag, "c"), 3);
    EXPECT_FALSE(bag.AttributeExists("b"));

    // Filled beforehand to show that a position out of range clears the name and does not merely
    // leave it alone.
    VString name("stale");
    EXPECT_EQ(bag.GetNthAttribute(0, &name), nullptr);
    EXPECT_TRUE(name.IsEmpty());
    name.FromCString("stale");
    // Two attributes are left, so 3 is the first position past the end.
    EXPECT_EQ(bag.GetNthAttribute(3, &name), nullptr);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(VValueBagTest, NamesAreCaseSensitive)
{
    VValueBag bag;
    // Two names that differ only in case are two attributes; the second call must not overwrite
    // the first.
    bag.SetString("Name", VString("upper"));
    bag.SetString("name", VString("lower"));
    EXPECT_EQ(bag.GetAttributesCount(), 2);
    EXPECT_EQ(StringOf(bag, "Name"), "upper");
    EXPECT_EQ(StringOf(bag, "name"), "lower");
}

TEST(VValueBagTest, KeysAtTheLengthLimit)
{
    // 255 is the longest name that a one-byte length can describe, and 256 is the first that does
    // not fit.
    const std::string at255(255, 'k');
    const std::string at256(256, 'k');
    VValueBag bag;
    // The empty name is a real key. Its 0 is there to be overwritten by the oversized name further
    // down.
    bag.SetLong("", 0);
    bag.SetLong(VString(at255.c_str()), 255);
    EXPECT_EQ(bag.GetAttributesCount(), 2);
    EXPECT_EQ(LongOf(bag, at255.c_str()), 255);
    EXPECT_EQ(AttributeNames(bag)[1], at255);

    // A name that does not fit is refused as itself and meets every such name in the empty key.
    bag.SetLong(VString(at256.c_str()), 256);
    // Still two attributes: the value 256 replaced the 0 under the empty key, and the key of 255
    // characters was not touched by a shortened copy of the longer name.
    EXPECT_EQ(bag.GetAttributesCount(), 2);
    EXPECT_EQ(LongOf(bag, ""), 256);
    EXPECT_EQ(AttributeNames(bag), (std::vector<std::string>{"", at255}));
}

TEST(VValueBagTest, ValuesAreConvertedIntoTheReadersClass)
{
    VValueBag bag;
    bag.SetLong("number", 42);
    bag.SetString("text", VString("17"));
    bag.SetReal("real", 2.5);
    bag.SetBool("flag", true);

    // The class of the reader decides the result, not the stored kind: the number 42 is read as
    // text, the text "17" as a number, and 2.5 as a long loses its fraction.
    EXPECT_EQ(StringOf(bag, "number"), "42");
    EXPECT_EQ(LongOf(bag, "text"), 17);
    EXPECT_EQ(LongOf(bag, "real"), 2);
    EXPECT_EQ(StringOf(bag, "flag"), "true");
    VLong8 wide;
    EXPECT_TRUE(bag.GetAttribute("number", wide));
    EXPECT_EQ(wide.GetLong8(), 42);
    // Same flat size, another kind: converted, never the stored bits read as the reader's.
    EXPECT_TRUE(bag.GetAttribute("real", wide));
    EXPECT_EQ(wide.GetLong8(), 2);
    bag.SetLong8("wide", 5);
    VReal real;
    EXPECT_TRUE(bag.GetAttribute("wide", real));
    EXPECT_EQ(real.GetReal(), 5.0);
    // A reader of the stored kind that has no fast load of its own.
    VString text;
    EXPECT_TRUE(bag.GetAttribute("text", text));
    EXPECT_EQ(Text(text), "17");

    // A missing name returns false and leaves the reader as it was, so callers can put a default
    // into it first.
    VLong untouched(7);
    EXPECT_FALSE(bag.GetAttribute("missing", untouched));
    EXPECT_EQ(untouched.GetLong(), 7);

    // Without a reader the dictionary hands out its own value object in the stored kind. The test
    // does not release it.
    const VValueSingle* stored = bag.GetAttribute("number");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetValueKind(), VK_LONG);
    EXPECT_EQ(stored->GetLong(), 42);
}

TEST(VValueBagTest, ReplacingAValueInPlaceOrThroughItsObject)
{
    Attributes attributes;
    VLong one(1);
    // Setting "y" second puts a neighbour behind "x", so an overwrite of "x" that ran too far
    // would damage it.
    ASSERT_TRUE(attributes.SetValue("x", one));
    ASSERT_TRUE(attributes.SetValue("y", VLong(2)));

    attributes.SetValue("x", VLong(10));
    EXPECT_FALSE(attributes.NeedsPacking()) << "same size: overwritten in place";

    // The text cannot fit where the number was. The new value is kept in a separate object, and
    // the packed data is out of date until the next packing.
    attributes.SetValue("x", VString("a longer text"));
    EXPECT_TRUE(attributes.NeedsPacking()) << "a bigger value lives in its object until packed";
    EXPECT_EQ(attributes.GetKey(0).GetBytes()[0], 'x') << "the key keeps its place";

    Attributes copy;
    // CopyFrom changes the state of its source: pending objects are first written into the packed
    // data, which is then what gets copied.
    ASSERT_EQ(copy.CopyFrom(attributes), VE_OK);
    EXPECT_FALSE(attributes.NeedsPacking()) << "copying packs the source";
    VString text;
    EXPECT_TRUE(copy.GetValue("x", text));
    EXPECT_EQ(Text(text), "a longer text");
    VLong y;
    EXPECT_TRUE(copy.GetValue("y", y));
    EXPECT_EQ(y.GetLong(), 2);

    // A value that keeps its size after a read created its object is packed in place.
    ASSERT_NE(copy.GetValue("y"), nullptr);
    copy.SetValue("y", VLong(3));
    // The size is unchanged, yet packing is due, unlike the overwrite of "x" at the top, where no
    // object existed.
    EXPECT_TRUE(copy.NeedsPacking());
    ASSERT_TRUE(copy._Pack());
    Attributes second;
    // A second copy is made from the packed data, so it shows 3 only if packing wrote the object's
    // value back.
    ASSERT_EQ(second.CopyFrom(copy), VE_OK);
    EXPECT_TRUE(second.GetValue("y", y));
    EXPECT_EQ(y.GetLong(), 3);
}

TEST(VValueBagTest, AnOverwriteKeepsTheNewValuesKindWhateverItsSize)
{
    // Two things can go wrong in an overwrite: the bits are replaced but the old kind stays, or a
    // larger value is written over its neighbour. A real and a VLong8 have the same flat size, so
    // that row stays in place and must still change the kind. The rows that start from a boolean
    // or a VLong grow and have to wait for packing.
    const struct {
        const char* name;
        std::function<void(Attributes&)> first;
        std::function<void(Attributes&)> second;
        ValueKind kind;
        bool inPlace;
    } rows[] = {
        {"same kind", [](Attributes& a) { a.SetValue("v", VLong8(1)); }, [](Attributes& a) { a.SetValue("v", VLong8(-7)); },
         VK_LONG8, true},
        {"another kind of the same size", [](Attributes& a) { a.SetValue("v", VReal(2.5)); },
         [](Attributes& a) { a.SetValue("v", VLong8(-7)); }, VK_LONG8, true},
        {"one byte over one byte", [](Attributes& a) { a.SetValue("v", VBoolean(true)); },
         [](Attributes& a) { a.SetValue("v", VLong8(-7)); }, VK_LONG8, false},
        {"a bigger kind", [](Attributes& a) { a.SetValue("v", VLong(3)); }, [](Attributes& a) { a.SetValue("v", VLong8(-7)); },
         VK_LONG8, false},
    };
    for (const auto& row : rows) {
        Attributes attributes;
        row.first(attributes);
        // Stored behind "v", so it has to shift when "v" grows and would be damaged by a write
        // past the old size.
        attributes.SetValue("w", VLong(9));
        row.second(attributes);
        EXPECT_EQ(attributes.NeedsPacking(), !row.inPlace) << row.name;
        ASSERT_TRUE(attributes._Pack()) << row.name;
        // The checks run on a copy so that they see the packed data and not an object left over
        // from SetValue.
        Attributes copy;
        ASSERT_EQ(copy.CopyFrom(attributes), VE_OK) << row.name;
        const VValueSingle* value = copy.GetValue("v");
        ASSERT_NE(value, nullptr) << row.name;
        EXPECT_EQ(value->GetValueKind(), row.kind) << row.name;
        VLong8 read;
        EXPECT_TRUE(copy.GetValue("v", read)) << row.name;
        EXPECT_EQ(read.GetLong8(), -7) << row.name;
        VLong neighbour;
        EXPECT_TRUE(copy.GetValue("w", neighbour)) << row.name;
        EXPECT_EQ(neighbour.GetLong(), 9) << row.name;
    }
}

TEST(VValueBagTest, ReadsDoNotMarkTheBagForPacking)
{
    Attributes attributes;
    attributes.SetValue("n", VLong(5));
    VString text;
    attributes.GetValue("n", text);
    EXPECT_EQ(Text(text), "5");
    // Converting 5 to text for the reader changes nothing that is stored. If reads asked for
    // packing, each lookup could lead to a needless rebuild.
    EXPECT_FALSE(attributes.NeedsPacking());
}

TEST(VValueBagTest, RemovingCloseTheGapInTheValueStore)
{
    VValueBag bag;
    bag.SetString("first", VString("one"));
    bag.SetLong("second", 2);
    bag.SetString("third", VString("three"));
    // "second" lies between two other values when it outgrows its place, so the removals that
    // follow have to deal with packed values and one still waiting in its object.
    bag.SetString("second", VString("grown past its words"));
    bag.RemoveAttribute("first");
    bag.SetLong("fourth", 4);
    bag.RemoveAttribute("third");

    // Cloning goes through the packed data, so a value offset left wrong by a removal would give
    // wrong text or numbers in the copy.
    BagRef copy(bag.Clone(), true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(AttributeNames(*copy), (std::vector<std::string>{"second", "fourth"}));
    EXPECT_EQ(StringOf(*copy, "second"), "grown past its words");
    EXPECT_EQ(LongOf(*copy, "fourth"), 4);
}

TEST(VValueBagTest, TheHashIndexFindsWhatAScanFinds)
{
    Attributes attributes;
    for (int i = 0; i < 5; ++i)
        attributes.SetValue(VString(Numbered("k", i).c_str()), VLong(i));
    EXPECT_TRUE(attributes.Exists("k4"));
    EXPECT_FALSE(attributes.HasIndex()) << "five keys are scanned";
    // The sixth and seventh keys are added without looking anything up by Exists first; the check
    // after them shows the index in place once a lookup has run.
    attributes.SetValue("k5", VLong(5));
    attributes.SetValue("k6", VLong(6));
    EXPECT_TRUE(attributes.Exists("k0"));
    EXPECT_TRUE(attributes.HasIndex()) << "a lookup past five keys builds the index";

    // Covers keys added both before and after the count passed five, since the index has to
    // include the early ones too.
    for (int i = 0; i < 7; ++i) {
        VLong value;
        EXPECT_TRUE(attributes.GetValue(VString(Numbered("k", i).c_str()), value)) << i;
        EXPECT_EQ(value.GetLong(), i);
    }
    EXPECT_FALSE(attributes.Exists("k7"));

    attributes.Clear("k3");
    // Removing a key changes the slots of the keys behind it, so the old buckets would point at
    // the wrong names.
    EXPECT_FALSE(attributes.HasIndex()) << "a removal empties the index";
    EXPECT_FALSE(attributes.Exists("k3"));
    VLong six;
    EXPECT_TRUE(attributes.GetValue("k6", six));
    EXPECT_EQ(six.GetLong(), 6);
    // Six of the seven keys are left, still more than five, so the lookups above have built the
    // index again.
    EXPECT_TRUE(attributes.HasIndex());
}

TEST(VValueBagTest, ManyKeysAgreeWithAMapThroughSetsAndRemovals)
{
    // The seed is fixed, so each run performs the same 3000 steps. The map holds the expected
    // values and the vector the expected order, because a map sorts its names.
    std::mt19937 random(12345);
    std::map<std::string, int32> expected;
    std::vector<std::string> order;
    VValueBag bag;
    for (int step = 0; step < 3000; ++step) {
        // With 400 names for 3000 steps, many steps hit a name that is already there and so
        // replace or remove it.
        std::string name = Numbered("key", static_cast<int>(random() % 400));
        if (random() % 4 == 0) {
            bag.RemoveAttribute(name.c_str());
            // The name is in the vector exactly when it is in the map. Erasing only after a hit
            // keeps find from returning the end, which erase must not be given.
            if (expected.erase(name) > 0)
                order.erase(std::find(order.begin(), order.end(), name));
        } else {
            auto value = static_cast<int32>(random());
            // About a third of the values are stored as text, so replacing one often changes its
            // size and kind. LongOf later converts the text back.
            if (value % 3 == 0)
                bag.SetString(name.c_str(), ToString(value));
            else
                bag.SetLong(name.c_str(), value);
            // This must come before the assignment below, because the map's index operator creates
            // the entry and the name would then look known.
            if (expected.count(name) == 0)
                order.push_back(name);
            expected[name] = value;
        }
    }
    ASSERT_EQ(AttributeNames(bag), order);
    for (const auto& [name, value] : expected)
        EXPECT_EQ(LongOf(bag, name.c_str()), value) << name;
    // The loop above uses numbers 0 to 399 only, so these names were never set and each lookup has
    // to end in a miss.
    for (int i = 400; i < 450; ++i)
        EXPECT_FALSE(bag.AttributeExists(Numbered("key", i).c_str()));
}

TEST(VValueBagTest, AppendToCData)
{
    // The character data is an ordinary attribute under a reserved name, which is why the usual
    // getters and setters work with it below.
    const StPackedDictionaryKey& cdata = VValueBag::CDataAttributeName();
    EXPECT_EQ(std::string(cdata.GetBytes(), cdata.GetLength()), "<>");

    VValueBag fresh;
    // Appending to a bag without character data creates the attribute.
    fresh.AppendToCData(VString("abc"));
    EXPECT_EQ(StringOf(fresh, cdata), "abc");
    fresh.AppendToCData(VString("def"));
    EXPECT_EQ(StringOf(fresh, cdata), "abcdef");
    BagRef copy(fresh.Clone(), true);
    EXPECT_EQ(StringOf(*copy, cdata), "abcdef") << "text appended in place reaches copies";

    VValueBag number;
    number.SetLong(cdata, 12);
    // The stored 12 is turned into text before "px" is added, and the attribute's kind changes
    // from long to string for good.
    number.AppendToCData(VString("px"));
    EXPECT_EQ(StringOf(number, cdata), "12px");
    EXPECT_EQ(number.GetAttribute(cdata)->GetValueKind(), VK_STRING);
}

// ---------------------------------------------------------------------------------------------
// Elements

TEST(VValueBagTest, ElementsKeepTheirNamesInOrderAndHoldTheirBags)
{
    VValueBag bag;
    EXPECT_TRUE(bag.IsEmpty());
    BagRef first = NewBag();
    BagRef second = NewBag();
    BagRef other = NewBag();
    bag.AddElement("item", first.Get());
    bag.AddElement("other", other.Get());
    bag.AddElement("item", second.Get());
    // A null bag is ignored: the array under "item" still has two entries afterwards.
    bag.AddElement("item", nullptr);
    EXPECT_FALSE(bag.IsEmpty());
    // "item" was added again after "other", but a name keeps the place of its first use.
    EXPECT_EQ(ElementNames(bag), (std::vector<std::string>{"item", "other"}));
    VBagArray* items = bag.GetElements("item");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetCount(), 2);
    EXPECT_EQ(items->GetNth(1), first.Get());
    EXPECT_EQ(items->GetNth(2), second.Get());
    // One reference is held by the test's handle and one by the array. The bag stores the child
    // itself, not a copy.
    EXPECT_EQ(first->GetRefCount(), 2);

    VString name("stale");
    EXPECT_EQ(bag.GetNthElementName(3, &name), nullptr);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(bag.GetUniqueElementAnyKind(name), nullptr) << "two names";

    bag.RemoveElements("item");
    // Removing the name releases the array and with it the child, which leaves the test's handle
    // alone.
    EXPECT_EQ(first->GetRefCount(), 1);
    // With one name left and one bag under it, the call returns that bag and fills in its name, so
    // the caller need not know the name beforehand.
    EXPECT_EQ(bag.GetUniqueElementAnyKind(name), other.Get());
    EXPECT_EQ(Text(name), "other");

    bag.Destroy();
    EXPECT_TRUE(bag.IsEmpty());
    EXPECT_EQ(other->GetRefCount(), 1);
}

TEST(VValueBagTest, ReplaceElement)
{
    VValueBag bag;
    BagRef a = NewBag();
    BagRef b = NewBag();
    bag.AddElement("x", a.Get());
    bag.AddElement("x", b.Get());

    // The replacing bag is already the first of the two in the array. It must end up there once
    // with one reference, while the other is released.
    EXPECT_EQ(bag.ReplaceElement("x", a.Get()), VE_OK);
    ASSERT_EQ(bag.GetElements("x")->GetCount(), 1);
    EXPECT_EQ(bag.GetElements("x")->GetNth(1), a.Get());
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 1);

    EXPECT_EQ(bag.ReplaceElement("x", a.Get()), VE_OK);
    EXPECT_EQ(a->GetRefCount(), 2) << "already the only element: nothing changes";

    // The replacing bag may be held by nothing but the array it replaces.
    VValueBag* onlyHeldByTheArray = new VValueBag();
    onlyHeldByTheArray->SetLong("alive", 1);
    bag.AddElement("x", onlyHeldByTheArray);
    onlyHeldByTheArray->Release();
    // ReplaceElement has to retain the new bag before it lets the old array go; in the other order
    // the bag would be destroyed before it is stored again.
    EXPECT_EQ(bag.ReplaceElement("x", onlyHeldByTheArray), VE_OK);
    EXPECT_EQ(LongOf(*bag.GetElements("x")->GetNth(1), "alive"), 1);
    EXPECT_EQ(a->GetRefCount(), 1);

    // A name that does not exist yet is added at the end, and a null bag removes the name
    // altogether.
    EXPECT_EQ(bag.ReplaceElement("y", b.Get()), VE_OK);
    EXPECT_EQ(ElementNames(bag), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(bag.ReplaceElement("x", nullptr), VE_OK);
    EXPECT_EQ(ElementNames(bag), (std::vector<std::string>{"y"}));
}

TEST(VValueBagTest, SetElementsRetainsTheNewArrayAndReleasesTheOld)
{
    VValueBag bag;
    // Each array starts with the reference its handle adopted, so a count of 2 means that the bag
    // holds it too and 1 means that it has let go.
    VRefPtr<VBagArray> first(new VBagArray(), true);
    VRefPtr<VBagArray> second(new VBagArray(), true);
    bag.SetElements("list", first.Get());
    EXPECT_EQ(first->GetRefCount(), 2);
    bag.SetElements("list", second.Get());
    EXPECT_EQ(first->GetRefCount(), 1);
    // The same pointer comes back: the array is shared with the caller, so later changes to it are
    // seen through the bag.
    EXPECT_EQ(bag.GetElements("list"), second.Get());
    bag.SetElements("list", nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(bag.GetElementNamesCount(), 0);
}

TEST(VValueBagTest, RetainUniqueElementWithAttribute)
{
    VValueBag bag;
    // The ids 1, 2 and 2 give one search with a single match, one with two and, for 3, one with
    // none.
    for (int id : {1, 2, 2}) {
        BagRef child = NewBag();
        child->SetLong("id", id);
        bag.AddElement("group", child.Get());
    }
    // The result comes with a reference for the caller, which the handle adopts. The count of 2
    // below is this reference plus the array's, as the child handle went away with its loop.
    BagRef found(bag.RetainUniqueElementWithAttribute("group", "id", VLong(1)), true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Get(), bag.GetElements("group")->GetNth(1));
    EXPECT_EQ(found->GetRefCount(), 2);
    // An ambiguous match counts as no match. Nothing is retained then, so there is nothing to
    // release.
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute("group", "id", VLong(2)), nullptr) << "two match";
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute("group", "id", VLong(3)), nullptr);
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute("none", "id", VLong(1)), nullptr);
    BagRef byText(bag.RetainUniqueElementWithAttribute("group", "id", VString("1")), true);
    EXPECT_EQ(byText.Get(), found.Get()) << "compared with conversion";
}

// A stand-alone IBaggable whose save result is chosen by the test. It writes its attribute and
// kind even when it reports a failure, so the caller must go by the returned code and not by what
// is in the bag.
class SavedThing : public IBaggable {
public:
    explicit SavedThing(VError result) : fResult(result) {}
    VError SaveToBag(VValueBag& bag, VString& outKind) const override
    {
        bag.SetString("saved", VString("yes"));
        outKind.FromCString("thing");
        return fResult;
    }

private:
    VError fResult;
};

TEST(VValueBagTest, AddElementOfABaggableObject)
{
    VValueBag bag;
    // A null object is no error and adds nothing.
    EXPECT_EQ(bag.AddElement(static_cast<const IBaggable*>(nullptr)), VE_OK);
    SavedThing saved(VE_OK);
    EXPECT_EQ(bag.AddElement(&saved), VE_OK);
    // The kind filled in by SaveToBag becomes the element name, here "thing".
    ASSERT_NE(bag.GetElements("thing"), nullptr);
    EXPECT_EQ(StringOf(*bag.GetElements("thing")->GetNth(1), "saved"), "yes");

    SavedThing failing(VE_MEMORY_FULL);
    EXPECT_EQ(bag.AddElement(&failing), VE_MEMORY_FULL);
    EXPECT_EQ(bag.GetElements("thing")->GetCount(), 1) << "a failed save adds nothing";

    SavedThing loader(VE_OK);
    // SavedThing overrides SaveToBag alone, so these calls run the loading methods inherited from
    // IBaggable, which succeed without doing anything the test could see.
    EXPECT_EQ(loader.LoadFromBag(bag), VE_OK);
    EXPECT_EQ(loader.LoadFromBagWithLoader(bag, nullptr), VE_OK);
}

TEST(VBagArrayTest, PositionsAreOneBasedAndOutOfRangeDoesNothing)
{
    VRefPtr<VBagArray> array(new VBagArray(), true);
    BagRef a = NewBag();
    BagRef b = NewBag();
    BagRef c = NewBag();
    array->AddTail(b.Get());
    array->AddNth(a.Get(), 0);    // below 1: first
    array->AddNth(c.Get(), 99);   // past the end: last
    EXPECT_EQ(array->GetCount(), 3);
    EXPECT_EQ(array->Find(a.Get()), 1);
    EXPECT_EQ(array->Find(b.Get()), 2);
    EXPECT_EQ(array->Find(c.Get()), 3);

    // The array has three entries, so position 4 is past the end, and a null bag is not stored at
    // a valid position either. Unlike AddNth, these calls do not move the position into range.
    array->SetNth(c.Get(), 4);
    array->SetNth(nullptr, 1);
    array->DeleteNth(0);
    array->DeleteNth(4);
    EXPECT_EQ(array->GetCount(), 3);
    EXPECT_EQ(array->GetNth(1), a.Get());

    array->SetNth(c.Get(), 1);
    EXPECT_EQ(a->GetRefCount(), 1);
    // One reference from the handle and one for each of positions 1 and 3: a bag may stand in the
    // same array twice, and each place counts.
    EXPECT_EQ(c->GetRefCount(), 3);
    array->Delete(c.Get());
    EXPECT_EQ(array->GetCount(), 2);
    EXPECT_EQ(array->GetNth(1), b.Get()) << "the first occurrence goes";
    EXPECT_EQ(c->GetRefCount(), 2);

    // The array has two entries now, so 0 and 3 lie just outside. RetainNth then returns a new
    // empty bag that is not added to the array, so callers get something to release in either
    // case.
    for (int32 index : {0, 3}) {
        BagRef fresh(array->RetainNth(index), true);
        ASSERT_TRUE(fresh) << index;
        EXPECT_TRUE(fresh->IsEmpty());
        EXPECT_EQ(array->Find(fresh.Get()), 0);
    }
    BagRef held(array->RetainNth(1), true);
    EXPECT_EQ(held.Get(), b.Get());
    // The handle b, the array and the handle held. Destroy takes away the array's share, which
    // leaves 2.
    EXPECT_EQ(b->GetRefCount(), 3);

    array->Destroy();
    EXPECT_EQ(array->GetCount(), 0);
    EXPECT_EQ(b->GetRefCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST(VValueBagTest, SplittingPaths)
{
    struct Row {
        const char* path;
        std::vector<std::string> keys;
    };
    // Each slash ends a component, even an empty one, while the text after the last slash counts
    // only if there is some. So "a//b/" gives "a", "" and "b" with nothing after the final slash,
    // "//" gives two empty names, and the empty path gives none.
    const Row rows[] = {
        {"a//b/", {"a", "", "b"}},
        {"/a", {"", "a"}},
        {"//", {"", ""}},
        {"", {}},
        {"single", {"single"}},
        {"x/y/z", {"x", "y", "z"}},
    };
    for (const Row& row : rows) {
        VValueBag::KeyPath utf8Keys;
        // These keys point into the path's own bytes, so the text has to outlive them. The IsOwner
        // check below confirms that they hold no copy.
        VValueBag::GetKeysFromUTF8PathNoCopy(row.path, utf8Keys);
        VValueBag::KeyPath stringKeys;
        VValueBag::GetKeysFromPath(VString(row.path), stringKeys);
        std::vector<std::string> fromUTF8;
        for (const auto& key : utf8Keys) {
            fromUTF8.emplace_back(key.GetBytes(), key.GetLength());
            EXPECT_FALSE(key.IsOwner()) << row.path;
        }
        std::vector<std::string> fromString;
        for (const auto& key : stringKeys)
            fromString.emplace_back(key.GetBytes(), key.GetLength());
        EXPECT_EQ(fromUTF8, row.keys) << "UTF-8 form of '" << row.path << "'";
        EXPECT_EQ(fromString, row.keys) << "string form of '" << row.path << "'";
    }

    VValueBag::KeyPath keys;
    // The middle part has 300 characters, more than the 255 a key can hold. It is left out,
    // whereas setting an attribute with such a name falls back to the empty key.
    VValueBag::GetKeysFromPath(VString(("a/" + std::string(300, 'z') + "/b").c_str()), keys);
    ASSERT_EQ(keys.size(), 2u) << "a component too long for a key is skipped";
    EXPECT_TRUE(keys[1] == StPackedDictionaryKey("b"));
}

TEST(VValueBagTest, PathOperations)
{
    VValueBag root;
    VValueBag::KeyPath path;
    // The keys refer to the string literal, which lives for the whole program, so the path can be
    // reused throughout the test.
    VValueBag::GetKeysFromUTF8PathNoCopy("config/server/address", path);
    // A plain lookup on a missing step returns null.
    EXPECT_EQ(root.GetUniqueElementByPath(path), nullptr);

    // Creates a bag for each of the three steps and returns the last one, which now belongs to the
    // tree and is not released here.
    VValueBag* created = root.GetElementByPathAndCreateIfDontExists(path);
    ASSERT_NE(created, nullptr);
    created->SetString("host", VString("example"));
    EXPECT_EQ(root.GetElementByPathAndCreateIfDontExists(path), created) << "existing steps are followed";
    EXPECT_EQ(root.GetUniqueElementByPath(VString("config/server/address")), created);

    // The first bag of a name is followed.
    BagRef second = NewBag();
    // "server" now has two bags, and only the first one has an "address" below it. The path would
    // be lost if the newest bag were followed.
    root.GetUniqueElementByPath(VString("config"))->AddElement("server", second.Get());
    EXPECT_EQ(root.GetUniqueElementByPath(path), created);

    BagRef replacement = NewBag();
    EXPECT_EQ(root.ReplaceElementByPath(path, replacement.Get()), VE_OK);
    EXPECT_EQ(root.GetUniqueElementByPath(path), replacement.Get());

    VValueBag::KeyPath missing;
    VValueBag::GetKeysFromUTF8PathNoCopy("nothing/here", missing);
    // With nothing to store there is no reason to create the steps "nothing" and "here", so the
    // tree stays as it is and the call still reports success.
    EXPECT_EQ(root.ReplaceElementByPath(missing, nullptr), VE_OK);
    EXPECT_EQ(ElementNames(root), (std::vector<std::string>{"config"})) << "null on a missing step changes nothing";

    EXPECT_EQ(root.ReplaceElementByPath(path, nullptr), VE_OK);
    EXPECT_EQ(root.GetUniqueElementByPath(path), nullptr);
    // The same path without its last key. Removing "address" must leave "config/server" in place,
    // even though nothing is left inside that bag.
    VValueBag::KeyPath parent(path.begin(), path.end() - 1);
    EXPECT_NE(root.GetUniqueElementByPath(parent), nullptr);

    VValueBag::KeyPath fresh;
    VValueBag::GetKeysFromUTF8PathNoCopy("made/on/demand", fresh);
    // With a real bag the missing steps "made" and "on" are created on the way.
    EXPECT_EQ(root.ReplaceElementByPath(fresh, replacement.Get()), VE_OK);
    EXPECT_EQ(root.GetUniqueElementByPath(VString("made/on/demand")), replacement.Get());
}

// ---------------------------------------------------------------------------------------------
// Copies, merges, sorting and comparison

TEST(VValueBagTest, CloneIsDeep)
{
    BagRef original = NewBag();
    original->SetLong("n", 1);
    BagRef child = NewBag();
    child->SetString("name", VString("child"));
    original->AddElement("kid", child.Get());

    BagRef copy(original->Clone(), true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetValueKind(), VK_BAG);
    VValueBag* copiedChild = copy->GetElements("kid")->GetNth(1);
    // A different address shows that the child was copied as well and not merely retained.
    EXPECT_NE(copiedChild, child.Get());
    EXPECT_EQ(StringOf(*copiedChild, "name"), "child");

    // Changes the copy on both levels; the original must keep its own child text and number.
    copiedChild->SetString("name", VString("changed"));
    copy->SetLong("n", 2);
    EXPECT_EQ(StringOf(*child, "name"), "child");
    EXPECT_EQ(LongOf(*original, "n"), 1);
}

TEST(VValueBagTest, BagsCompareEqualOnlyWithTheSameContent)
{
    // Builds a bag from three settings, so each row below can differ from the base in one respect.
    // The number is also stored in the child, which means that another n changes two levels.
    auto make = [](int32 n, const char* text, bool withChild) {
        BagRef bag = NewBag();
        bag->SetLong("n", n);
        bag->SetString("s", VString(text));
        if (withChild) {
            BagRef child = NewBag();
            child->SetLong("c", n);
            bag->AddElement("kid", child.Get());
        }
        return bag;
    };
    BagRef base = make(1, "Text", true);
    // The same content as the base, but with the text set before the number.
    BagRef reordered = NewBag();
    reordered->SetString("s", VString("Text"));
    reordered->SetLong("n", 1);
    BagRef kid = NewBag();
    kid->SetLong("c", 1);
    reordered->AddElement("kid", kid.Get());

    const struct {
        const char* name;
        BagRef other;
        bool equal;
    } rows[] = {
        {"same content", make(1, "Text", true), true},
        {"attributes in another order", reordered, true},
        {"different number", make(2, "Text", true), false},
        {"text differing in case", make(1, "text", true), false},
        {"missing child", make(1, "Text", false), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(base->EqualToSameKind(row.other.Get()), row.equal) << row.name;
        // Bags have no order, so the comparison knows equal and CR_UNRELEVANT and never says less
        // or greater. Null and a value of another kind also give CR_UNRELEVANT.
        EXPECT_EQ(base->CompareToSameKind(row.other.Get()), row.equal ? CR_EQUAL : CR_UNRELEVANT) << row.name;
    }
    EXPECT_EQ(base->CompareToSameKind(nullptr), CR_UNRELEVANT);
    VLong notABag(1);
    EXPECT_EQ(base->CompareToSameKind(&notABag), CR_UNRELEVANT);
}

// An empty value has no order, yet two of them hold the same nothing: a bag with one equals its
// clone, and differs from a bag holding another kind under that name.
TEST(VValueBagTest, EmptyAttributesAreEqualToEachOther)
{
    BagRef bag = NewBag();
    bag->SetAttribute("nothing", VEmpty());
    BagRef copy(bag->Clone(), true);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(bag->EqualToSameKind(copy.Get()));
    EXPECT_EQ(copy->CompareToSameKind(bag.Get()), CR_EQUAL);

    BagRef other = NewBag();
    other->SetLong("nothing", 0);
    EXPECT_FALSE(bag->EqualToSameKind(other.Get()));
}

TEST(VValueBagTest, UnionCloneSetsAttributesAndAppendsCopiesOfElements)
{
    VValueBag target;
    target.SetLong("keep", 1);
    target.SetLong("shared", 1);
    // An existing "item" in the target shows that elements are appended behind what is there,
    // whereas attributes of the same name are replaced.
    BagRef mine = NewBag();
    target.AddElement("item", mine.Get());

    VValueBag source;
    source.SetLong("shared", 2);
    source.SetString("added", VString("new"));
    BagRef theirs = NewBag();
    theirs->SetLong("from", 2);
    source.AddElement("item", theirs.Get());
    // The same bag under a second name, so the source holds it twice and the target must get a
    // separate copy for each.
    source.AddElement("extra", theirs.Get());

    ASSERT_EQ(target.UnionClone(&source), VE_OK);
    // "shared" took the new value in its old place, and "added" came last.
    EXPECT_EQ(AttributeNames(target), (std::vector<std::string>{"keep", "shared", "added"}));
    EXPECT_EQ(LongOf(target, "shared"), 2);
    EXPECT_EQ(ElementNames(target), (std::vector<std::string>{"item", "extra"}));
    ASSERT_EQ(target.GetElements("item")->GetCount(), 2);
    VValueBag* appended = target.GetElements("item")->GetNth(2);
    EXPECT_NE(appended, theirs.Get()) << "copies, not shared bags";
    EXPECT_EQ(LongOf(*appended, "from"), 2);

    // Merging a bag into itself reads the arrays it is adding to. The two entries of "item" must
    // become four, so the entries to copy have to be settled before the first is appended, or the
    // loop would chase its own additions.
    ASSERT_EQ(target.UnionClone(&target), VE_OK);
    EXPECT_EQ(target.GetElements("item")->GetCount(), 4) << "a bag merged into itself doubles its elements once";
}

TEST(VValueBagTest, OverrideMergesSingleElementsRecursively)
{
    VValueBag target;
    // "settings" has one bag on each side and is merged; "list" has two against one, where no
    // single partner exists to merge with.
    BagRef settings = NewBag();
    settings->SetLong("port", 80);
    settings->SetString("host", VString("old"));
    target.AddElement("settings", settings.Get());
    BagRef a = NewBag();
    BagRef b = NewBag();
    target.AddElement("list", a.Get());
    target.AddElement("list", b.Get());

    VValueBag source;
    BagRef newSettings = NewBag();
    newSettings->SetString("host", VString("new"));
    source.AddElement("settings", newSettings.Get());
    BagRef c = NewBag();
    source.AddElement("list", c.Get());

    ASSERT_EQ(target.Override(&source), VE_OK);
    ASSERT_EQ(target.GetElements("settings")->GetCount(), 1);
    VValueBag* merged = target.GetElements("settings")->GetNth(1);
    // The target's own bag is changed in place, so pointers to it stay valid. "host" is
    // overwritten and "port", which the source lacks, keeps its 80.
    EXPECT_EQ(merged, settings.Get());
    EXPECT_EQ(StringOf(*merged, "host"), "new");
    EXPECT_EQ(LongOf(*merged, "port"), 80);
    EXPECT_EQ(target.GetElements("list")->GetCount(), 3) << "two against one: appended";
}

TEST(VValueBagTest, SortElementsOrdersNamesByRankThenRecurses)
{
    // Each row gives an element name and the order of the names inside it. The row with the null
    // name ends the table, so it has to stay last.
    static const StBagElementsOrdering kOrdering[] = {
        {"root", {"first", "second", "third"}},
        {"second", {"b", "a"}},
        {nullptr, {}},
    };
    VValueBag root;
    for (const char* name : {"third", "unlisted", "first", "second", "other"}) {
        BagRef child = NewBag();
        root.AddElement(name, child.Get());
    }
    // Fetched before the sort, so that the test can see whether the same bag is still under
    // "second" afterwards.
    VValueBag* second = root.GetElements("second")->GetNth(1);
    BagRef a = NewBag();
    BagRef b = NewBag();
    second->AddElement("a", a.Get());
    second->AddElement("b", b.Get());

    // A bag does not store its own name, so the caller passes "root" to select the row for the top
    // level. Further down, the element names select the rows.
    root.SortElements("root", kOrdering);
    // Names that are not in the row come first and keep their relative order, "unlisted" before
    // "other". The listed ones follow in the order of the row.
    EXPECT_EQ(ElementNames(root), (std::vector<std::string>{"unlisted", "other", "first", "second", "third"}));
    EXPECT_EQ(ElementNames(*second), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(root.GetElements("second")->GetNth(1), second) << "the bags move with their names";
    EXPECT_EQ(root.GetElements("third")->GetCount(), 1);

    VValueBag::KeyPath path;
    VValueBag::GetKeysFromUTF8PathNoCopy("second/b", path);
    EXPECT_EQ(root.GetUniqueElementByPath(path), b.Get()) << "lookups work after the reorder";
}

TEST(VValueBagTest, DebugDumpShowsAttributesAndElements)
{
    VValueBag bag;
    bag.SetLong("n", 3);
    BagRef child = NewBag();
    bag.AddElement("kid", child.Get());
    VString dump;
    bag.DebugDump(dump);
    // An attribute is shown with its value, an element name just with the number of its bags.
    EXPECT_EQ(Text(dump), "{n=3; kid[1]}");

    char small[4];
    // The size goes in as the room in the buffer and comes back as the number of characters
    // written. The full text has 13 characters, so it is cut and the size stays at 4.
    int32 size = sizeof(small);
    bag.DebugDump(small, size);
    EXPECT_EQ(size, 4);
}

}  // namespace
}  // namespace qarn
