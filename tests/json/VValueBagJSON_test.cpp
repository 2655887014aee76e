// The value bag's JSON text form: written by the bag, read through the JSON library.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::test {
namespace {

using BagRef = VRefPtr<VValueBag>;

BagRef NewBag()
{
    return BagRef(new VValueBag(), true);
}

std::string Json(const VValueBag& bag, uint32 options = 0)
{
    // Starts with content on purpose: the bag must replace the string, since appended text would
    // make every comparison fail.
    VString out("left over");
    EXPECT_EQ(bag.GetJSONString(out, options), VE_OK);
    return Utf8(out);
}

BagRef Item(const char* v)
{
    BagRef item = NewBag();
    item->SetString("v", v);
    return item;
}

BagRef Scalar(const VValueSingle& value)
{
    BagRef item = NewBag();
    // An item carrying this attribute is written as the bare value instead of an object, so a
    // "list" item with VLong(7) gives 7 and not {"v":7}.
    item->SetAttribute("____FakeArrayElement", value);
    return item;
}

using BagJSONTest = JSONTest;

TEST_F(BagJSONTest, Texts)
{
    struct Row {
        const char* name;
        // Fills a bag that the loop has just made, so each row starts empty and does not depend on
        // the rows before it.
        std::function<void(VValueBag&)> fill;
        uint32 options;
        std::string json;
    };
    const Row rows[] = {
        {"two children",
         [](VValueBag& b) {
             b.SetLong("n", 1);
             // Elements added under one name are gathered into a single array in the order they
             // were added, even when their content is equal.
             b.AddElement("item", Item("x").Get());
             b.AddElement("item", Item("x").Get());
         },
         0, R"({"n":1,"item":[{"v":"x"},{"v":"x"}]})"},
        {"one child is still an array", [](VValueBag& b) { b.AddElement("item", Item("x").Get()); }, 0,
         R"({"item":[{"v":"x"}]})"},
        {"one child as an object when asked", [](VValueBag& b) { b.AddElement("item", Item("x").Get()); },
         VValueBag::kJSONSingleObjects, R"({"item":{"v":"x"}})"},
        {"two children stay an array when asked for objects",
         [](VValueBag& b) {
             b.AddElement("item", Item("x").Get());
             b.AddElement("item", Item("y").Get());
         },
         VValueBag::kJSONSingleObjects, R"({"item":[{"v":"x"},{"v":"y"}]})"},
        {"a child marked as an object",
         [](VValueBag& b) {
             BagRef item = Item("x");
             // The mark works for this child alone and needs no option. It is not written out
             // itself, and the child appears as an object instead of a one-element array.
             item->SetBool("____objectunic", true);
             b.AddElement("item", item.Get());
         },
         0, R"({"item":{"v":"x"}})"},
        {"text as __CDATA, bookkeeping left out",
         [](VValueBag& b) {
             b.SetString(VValueBag::CDataAttributeName(), "t");
             b.SetString("____property_name_in_jsarray", "p");
             b.SetBool("____objectunic", true);
         },
         0, R"({"__CDATA":"t"})"},
        {"scalar items",
         [](VValueBag& b) {
             b.AddElement("list", Scalar(VLong(7)).Get());
             b.AddElement("list", Scalar(VString("s")).Get());
             b.AddElement("list", Scalar(VBoolean(false)).Get());
         },
         0, R"({"list":[7,"s",false]})"},
        {"values",
         [](VValueBag& b) {
             b.SetBool("on", true);
             b.SetReal("r", 0.5);
             b.SetString("s", "a\"b\n\\");
             VTime day;
             day.FromUTCTime(2024, 3, 5, 0, 0, 0, 0);
             b.SetAttribute("day", day);
         },
         0, R"({"on":true,"r":0.5,"s":"a\"b\n\\","day":"2024-03-05"})"},
        {"names escaped", [](VValueBag& b) { b.SetLong("say \"hi\"", 1); }, 0, R"({"say \"hi\"":1})"},
        {"empty", [](VValueBag&) {}, 0, "{}"},
        {"pretty",
         [](VValueBag& b) {
             b.SetLong("a", 1);
             b.AddElement("c", Item("x").Get());
         },
         JSON_PrettyFormatting, "\n{\n\t\"a\" : 1,\n\t\"c\" : \n\t[\n\t\t{\n\t\t\t\"v\" : \"x\"\n\t\t}\n\t]\n}"},
        {"pretty single object", [](VValueBag& b) { b.AddElement("c", Item("x").Get()); },
         JSON_PrettyFormatting | VValueBag::kJSONSingleObjects, "\n{\n\t\"c\" : \n\t{\n\t\t\"v\" : \"x\"\n\t}\n}"},
    };
    for (const Row& row : rows) {
        BagRef bag = NewBag();
        row.fill(*bag);
        EXPECT_EQ(Json(*bag, row.options), row.json) << row.name;
    }
}

// A nested bag with every reserved attribute: text, marked objects, scalar items, bookkeeping.
BagRef NestedBag()
{
    BagRef root = NewBag();
    root->SetString("name", "caf\xC3\xA9");
    root->SetString(VValueBag::CDataAttributeName(), "root text");
    root->SetString("____property_name_in_jsarray", "never written");
    // This is the only child under its name, but the mark makes it an object. Reading the text
    // back has to restore that, or writing it again would give a one-element array.
    BagRef settings = NewBag();
    settings->SetBool("____objectunic", true);
    settings->SetLong("port", 19812);
    settings->SetString(VValueBag::CDataAttributeName(), "inner \"text\"");
    BagRef deeper = NewBag();
    deeper->SetBool("on", false);
    settings->AddElement("deeper", deeper.Get());
    settings->AddElement("deeper", Item("second").Get());
    root->AddElement("settings", settings.Get());
    root->AddElement("list", Scalar(VLong(1)).Get());
    root->AddElement("list", Scalar(VString("two")).Get());
    root->AddElement("list", Item("object item").Get());
    return root;
}

TEST_F(BagJSONTest, NestedBagsRoundTrip)
{
    BagRef original = NestedBag();
    for (uint32 options : {0u, uint32(JSON_PrettyFormatting), uint32(VValueBag::kJSONSingleObjects)}) {
        const std::string text = Json(*original, options);
        BagRef read = NewBag();
        ASSERT_EQ(read->FromJSONString(FromUTF8(text)), VE_OK) << text;
        // Both bags are written with the default options, so the comparison shows that the layout
        // chosen for the text did not change what was read. No unmarked child stands alone under
        // its name here, so kJSONSingleObjects turns no array into an object.
        EXPECT_EQ(Json(*read), Json(*original)) << options;
        VString cdata;
        EXPECT_TRUE(read->GetString(VValueBag::CDataAttributeName(), cdata));
        EXPECT_EQ(Utf8(cdata), "root text");
        // The attribute is left out of the text, so a bag read from it cannot have it.
        EXPECT_FALSE(read->AttributeExists("____property_name_in_jsarray"));
    }
    // The attributes come before the child elements. The order in which the bag was filled is kept
    // within each group.
    EXPECT_EQ(Json(*original),
              R"({"name":"café","__CDATA":"root text","settings":{"port":19812,"__CDATA":"inner \"text\"",)"
              R"("deeper":[{"on":false},{"v":"second"}]},"list":[1,"two",{"v":"object item"}]})");
}

TEST_F(BagJSONTest, JSONValueOfABag)
{
    BagRef bag = NewBag();
    bag->SetLong("n", 1);
    bag->SetString("when", "2024-03-05");
    bag->AddElement("item", Item("x").Get());
    VJSONValue value;
    ASSERT_EQ(bag->GetJSONValue(value), VE_OK);
    ASSERT_TRUE(value.IsObject());
    EXPECT_EQ(value.GetProperty(VString("n")).GetNumber(), 1);
    // The bag holds plain text here. The conversion turns it into a date because of its form, so a
    // string property can change type on the way to JSON.
    EXPECT_TRUE(value.GetProperty(VString("when")).IsDate()) << "texts in a date form are read as dates";
    EXPECT_TRUE(value.GetProperty(VString("item")).IsArray());

    BagRef back = NewBag();
    ASSERT_EQ(back->FromJSONValue(value), VE_OK);
    EXPECT_EQ(back->GetAttribute("n")->GetLong(), 1);
    EXPECT_EQ(back->GetElements("item")->GetCount(), 1);

    // Starts as an error so that VE_OK afterwards proves the call has set it.
    VError error = VE_UNKNOWN_ERROR;
    VRefPtr<VJSONObject> object(bag->BuildJSONObject(error), true);
    EXPECT_EQ(error, VE_OK);
    ASSERT_TRUE(object);
    // Two attributes and one group of elements: "n", "when" and "item".
    EXPECT_EQ(object->GetPropertyCount(), 3);

    // Reports success but leaves the bag alone. The single item seen below is the one
    // FromJSONValue put there, neither doubled nor removed.
    EXPECT_EQ(back->FromBinaryJSONValue(value), VE_OK);
    EXPECT_EQ(back->GetElements("item")->GetCount(), 1) << "the binary form reads nothing";
}

TEST_F(BagJSONTest, TextThatIsNoObjectIsAnError)
{
    // The first text is valid JSON whose root is an array, which a bag cannot take. The others are
    // cut short, empty, or have a comma before the closing brace.
    for (const char* text : {"[1,2]", "{\"a\":", "", "{\"a\":1,}"}) {
        BagRef bag = NewBag();
        VError error = VE_OK;
        // The result is carried out of the lambda so that both signs of failure can be checked:
        // the returned code and at least one recorded error.
        CapturedErrors errors = Capture([&] { error = bag->FromJSONString(VString(text), 0); });
        EXPECT_NE(error, VE_OK) << text;
        EXPECT_FALSE(errors.fErrors.empty()) << text;
    }
}

}  // namespace
}  // namespace qarn::test
