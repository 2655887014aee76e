#ifndef QARN_TOOLBOX_VALUES_VVALUEBAG_H
#define QARN_TOOLBOX_VALUES_VVALUEBAG_H

#include <memory>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VPackedDictionary.h"
#include "toolbox/values/VPackedDictionary_with_backstore.h"
#include "toolbox/values/VValue.h"
#include "toolbox/values/VValueInfo_default.h"

namespace qarn {

class IBaggable;
class VBagArray;
class VJSONObject;
class VJSONValue;
class VString;
class VValueSingle;
struct StBagElementsOrdering;

// The data is not a bag's binary form: a wrong leading tag, or contents that contradict
// themselves.
constexpr VError VE_BAG_BAD_SIGNATURE = MakeVError(kCOMPONENT_TOOLBOX, 207);
// A bag's binary form of a version this code does not read.
constexpr VError VE_BAG_BAD_VERSION = MakeVError(kCOMPONENT_TOOLBOX, 212);

// A tree of named scalar attributes, in insertion order, and named lists of child bags; a value
// of kind 200 and reference-counted. Not synchronized: even reads may fill caches.
class VValueBag : public VValue, public IRefCountable {
public:
    using KeyPath = std::vector<StPackedDictionaryKey>;

    static const VValueInfo_default<VValueBag, VK_BAG> sInfo;

    // The binary form: tag 'VBAG', version 1, a 16-bit zero, then the minimal form.
    static constexpr OsType kStreamTag = FourCC("VBAG");
    static constexpr int16 kStreamVersion = 1;
    // Bags nested deeper than this in data being read are refused, so that hostile data cannot
    // exhaust the stack of the reading task.
    static constexpr uint32 kMaxStreamDepth = 256;

    VValueBag() = default;
    // Copies go through Clone, which can report that memory ran out.
    VValueBag(const VValueBag&) = delete;
    VValueBag& operator=(const VValueBag&) = delete;
    ~VValueBag() override;

    // Value interface.
    using VObject::DebugDump;
    CharSet DebugDump(char* buffer, int32& size) const override;
    const VValueInfo* GetValueInfo() const override { return &sInfo; }
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;
    // A deep copy with a reference count of 1; null when memory runs out.
    VValueBag* Clone() const override;
    // Bags have no order: equal bags give 0 and any others -1000. Equal means the same
    // attributes (in any order) with the same kinds and exactly equal values, and the same
    // element names holding pairwise equal bags in the same order.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;

    // The JSON text form: attributes as properties ("<>" as "__CDATA"), each element name as an
    // array of objects. Options: JSON_PrettyFormatting, and kJSONSingleObjects to write a name
    // holding one bag as that object; a bag marked "____objectunic" is always written so.
    static constexpr uint32 kJSONSingleObjects = 0x0020;
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    // Reads a JSON object into this bag; option 0x1000 reads only dates that cannot be mistaken.
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    // The bag as a JSON object (options unused); undefined when it cannot be made.
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    VError FromJSONValue(const VJSONValue& json) override;
    // The bag's JSON text parsed with dates read as dates; retained, or null (with the error in
    // outError when there was one).
    VJSONObject* BuildJSONObject(VError& outError) const;
    // The binary form carries no bag: nothing to read.
    VError FromBinaryJSONValue(const VJSONValue& /*json*/) { return VE_OK; }

    // The JSON reader and writer live in the library above this one, which lends them to the bag
    // when a program links it. Without them the reading forms answer VE_NOT_IMPLEMENTED.
    struct JSONSupport {
        // Reads the JSON object of text into bag with the importer's options.
        VError (*fReadObject)(const VString& text, uint32 importerOptions, VValueBag& bag);
        VError (*fParse)(const VString& text, uint32 importerOptions, VJSONValue& out);
        VError (*fStringify)(const VJSONValue& value, uint32 writerOptions, VString& out);
    };
    static void SetJSONSupport(const JSONSupport* support);

    // Attributes. The value is copied on write and converted into the caller's class on read.
    bool SetAttribute(const StPackedDictionaryKey& name, const VValueSingle& value)
    {
        return fAttributes.SetValue(name, value);
    }
    bool GetAttribute(const StPackedDictionaryKey& name, VValueSingle& out) const
    {
        return fAttributes.GetValue(name, out);
    }
    // The stored value as an object owned by the bag, valid until the attribute changes; null
    // when missing.
    const VValueSingle* GetAttribute(const StPackedDictionaryKey& name) const;
    bool AttributeExists(const StPackedDictionaryKey& name) const { return fAttributes.Exists(name); }
    void RemoveAttribute(const StPackedDictionaryKey& name) { fAttributes.Clear(name); }
    int32 GetAttributesCount() const { return static_cast<int32>(fAttributes.GetCount()); }
    // The attribute at index (1-based) and its name; out of range, null and a cleared name.
    const VValueSingle* GetNthAttribute(int32 index, VString* outName) const;

    bool SetString(const StPackedDictionaryKey& name, const VString& value);
    bool GetString(const StPackedDictionaryKey& name, VString& out) const;
    bool SetLong(const StPackedDictionaryKey& name, int32 value);
    bool GetLong(const StPackedDictionaryKey& name, int32& out) const;
    bool SetLong8(const StPackedDictionaryKey& name, int64 value);
    bool GetLong8(const StPackedDictionaryKey& name, int64& out) const;
    bool SetBool(const StPackedDictionaryKey& name, bool value);
    bool GetBool(const StPackedDictionaryKey& name, bool& out) const;
    bool SetReal(const StPackedDictionaryKey& name, double value);
    bool GetReal(const StPackedDictionaryKey& name, double& out) const;

    // The name of the attribute holding the element's character data, "<>".
    static const StPackedDictionaryKey& CDataAttributeName();
    // Appends text to the character data, turning a value of another class into its text.
    void AppendToCData(const VString& text);

    // True when the bag has no attribute and no element name.
    bool IsEmpty() const;
    // Removes every attribute and element.
    void Destroy();

    // Elements. Getters return bags and arrays that are not retained and live as long as the
    // parent keeps them.
    VBagArray* GetElements(const StPackedDictionaryKey& name) const;
    // Stores array (retained) under name, releasing the array it replaces; null removes the name.
    void SetElements(const StPackedDictionaryKey& name, VBagArray* array);
    // Appends bag (retained) to the elements of name; a null bag does nothing.
    VError AddElement(const StPackedDictionaryKey& name, VValueBag* bag);
    // Adds a new bag that object saved itself into, under the name it gave; the object's error.
    VError AddElement(const IBaggable* object);
    // Leaves bag as the only element of name; a null bag removes the name.
    VError ReplaceElement(const StPackedDictionaryKey& name, VValueBag* bag);
    void RemoveElements(const StPackedDictionaryKey& name);
    int32 GetElementNamesCount() const;
    // The array of the element name at index (1-based) and that name; out of range, null and a
    // cleared name.
    VBagArray* GetNthElementName(int32 index, VString* outName) const;
    // The only bag when the bag has exactly one element name holding exactly one bag.
    VValueBag* GetUniqueElementAnyKind(VString& outName) const;
    // Among the bags of elementName, the only one whose attribute equals value exactly; retained.
    VValueBag* RetainUniqueElementWithAttribute(const StPackedDictionaryKey& elementName,
                                                const StPackedDictionaryKey& attributeName,
                                                const VValueSingle& value) const;

    // Paths: each key names an element of the bag reached so far, whose first bag is taken.
    VValueBag* GetUniqueElementByPath(const KeyPath& keys) const;
    VValueBag* GetUniqueElementByPath(const VString& path) const;
    VValueBag* GetElementByPathAndCreateIfDontExists(const KeyPath& keys);
    VError ReplaceElementByPath(const KeyPath& keys, VValueBag* bag);
    // Splits at every "/"; a component that does not fit in a key is skipped.
    static void GetKeysFromPath(const VString& path, KeyPath& keys);
    // Splits at every "/" into keys that point into path, which must outlive them; empty
    // components count except a last one.
    static void GetKeysFromUTF8PathNoCopy(const char* path, KeyPath& keys);

    // Sets other's attributes here and appends copies of its elements.
    VError UnionClone(const VValueBag* other);
    // As UnionClone, but a name holding one bag on both sides is overridden recursively.
    VError Override(const VValueBag* other);
    // Orders the element names by the table's record for name, then sorts the children with
    // the table.
    void SortElements(const StPackedDictionaryKey& name, const StBagElementsOrdering* ordering);

    // The XML text form: the bag as one element named elementName, its attributes as XML
    // attributes, its "<>" text as character data and each element name's bags as child
    // elements. Indented puts each child on a line of its own, one tab deeper.
    void DumpXML(VString& out, const VString& elementName, bool indented) const;
    // Appends text as an element's character data: a CDATA section when it holds a markup
    // character, or line breaks or tabs among other text; else the text without its line breaks
    // and tabs. Characters XML cannot carry are left out. True when anything was appended.
    static bool DumpXMLCData(VString& out, const VString& text);
    // Without a character set (first == last): whether text mixes tabs or line breaks with other
    // non-space characters. With one: true as soon as a character of [first, last) occurs, else
    // the same test.
    static bool NeedsEscapeSequence(const VString& text, const UniChar* first, const UniChar* last);

    // The binary form without the tag: a flags byte (0x01 attributes, 0x02 elements), then those.
    VError WriteToStreamMinimal(VStream* stream, bool withHashIndex) const;
    // depth: the nesting level of this bag in the data being read.
    VError ReadFromStreamMinimal(VStream* stream, uint32 depth = 0);

private:
    using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
    using Elements = VPackedDictionary<VPackedValue_VBagArray>;

    Elements* _GetOrCreateElements();
    VError _CopyFrom(const VValueBag& other);
    bool _Equals(const VValueBag& other) const;
    // The bag reached by the first count keys, created on the way when create is set.
    VValueBag* _FollowPath(const KeyPath& keys, size_t count, bool create) const;
    VError _Merge(const VValueBag& other, bool override);
    // level: the depth in tabs of an indented dump, or -1 for a compact one.
    void _DumpXML(VString& out, const VString& elementName, int32 level) const;
    VError _AppendJSON(VString& out, int32& level, uint32 options) const;

    Attributes fAttributes;
    std::unique_ptr<Elements> fElements;
};

}  // namespace qarn

#endif
