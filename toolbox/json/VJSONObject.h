#ifndef QARN_TOOLBOX_JSON_VJSONOBJECT_H
#define QARN_TOOLBOX_JSON_VJSONOBJECT_H

#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "toolbox/json/VJSONContainer.h"
#include "toolbox/json/VJSONStore.h"

namespace qarn {

class IJSONObject;
class VCompareOptions;
class VJSONClass;
class VJSONCloner;

// One step of a property path: a property name, or an array index.
struct VJSONPathStep {
    VString fName;
    int32 fIndex = -1;
    bool IsIndex() const { return fIndex >= 0; }
};

// A JSON object: named properties kept in insertion order. A property's position is its
// 0-based insertion index; removing a property moves the later ones down by one, replacing a
// value keeps its position. Reference-counted; an object starts with one reference.
class VJSONObject : public VJSONContainer {
public:
    VJSONObject();

    // Own property, then the prototype's methods; undefined when absent.
    VJSONValue GetProperty(const VString& name) const;
    VJSONValue GetOwnProperty(const VString& name) const;
    bool HasProperty(const VString& name) const;
    bool HasOwnProperty(const VString& name) const;
    VError SetProperty(const VString& name, const VJSONValue& value);
    VError SetOwnProperty(const VString& name, const VJSONValue& value);
    VError RemoveProperty(const VString& name);
    VError RemoveOwnProperty(const VString& name);
    // Empties the property's value in place (VJSONValue::Clear).
    void ClearProperty(const VString& name);
    void Clear();
    bool IsEmpty() const;
    int32 GetPropertyCount() const
    {
        if (!IsShared())
            return static_cast<int32>(fProperties.size());
        StSharedAccess access(*this);
        return static_cast<int32>(fProperties.size());
    }

    // The property at a 0-based position; outExists (when given) tells whether there is one.
    VJSONValue GetPropertyByIndex(int32 index, bool* outExists = nullptr) const;
    bool GetPropertyNameByIndex(int32 index, VString& outName) const;

    // Property paths: names separated by ".", each optionally followed by "[index]" parts.
    static VError ExtractPath(const VString& path, std::vector<VJSONPathStep>& outSteps);
    VJSONValue GetPropertyWithPath(const VString& path) const;
    // Creates the objects (and extends the arrays) the path goes through.
    VError SetPropertyWithPath(const VString& path, const VJSONValue& value);
    VError SetProperties(const std::vector<std::pair<VString, VJSONValue>>& pairs);
    VError SetPropertiesWithPaths(const std::vector<std::pair<VString, VJSONValue>>& pairs);

    // Adds other's properties; existing ones are replaced only with overwrite.
    void MergeWith(const VJSONObject& other, bool overwrite);
    // A deep copy through the cloner, which keeps shared containers and cycles.
    VError Clone(VJSONValue& outClone, VJSONCloner& cloner) const;

    void GetClassName(VString& out) const;
    // A short text for people: the class name, or the JSON text when pretty.
    void GetDescription(VString& out, bool pretty) const;
    bool IsInstanceOf(const VString& className) const;

    // Change stamps of single properties, kept only once asked for.
    uint32 GetPropertyStamp(const VString& name) const;
    void TouchPropertyStamp(const VString& name);
    uint32 GetPropertyStampWithPath(const VString& path) const;
    void TouchPropertyStampWithPath(const VString& path);

    // The delegate that can supply or intercept properties; retained.
    IJSONObject* GetDelegate() const { return fExtras != nullptr ? fExtras->fDelegate : nullptr; }
    void SetDelegate(IJSONObject* delegate);
    // The object whose class supplies methods; retained.
    VJSONObject* GetPrototype() const { return fExtras != nullptr ? fExtras->fPrototype : nullptr; }
    void SetPrototype(VJSONObject* prototype);
    // The class behind the prototype, or null when the prototype is not a class object.
    VJSONClass* GetClass() const;
    // The class this object stands for when it is a class object of a store; null otherwise.
    VJSONClass* GetClassOfClassObject() const;

    // Shared objects are changed only inside Use/EndUse of their locker.
    VError SetStorageLocker(VStorageLocker* locker);

    bool DeepEqualTo(const VJSONObject& other, const VCompareOptions& options) const;

    // Objects alive.
    // Counted up when made and down by the destruction that deletes them.
    static std::atomic<int32> sCount;

    // The parser's way in: sets a property from raw units, adopting the references of the name
    // and of the value, which nothing else holds.
    VError _SetOwnPropertySlot(const VJSONSlot::Text& name, uint32 hash, const VJSONSlot& value);
    // The writer's way through: the own properties in order. The name's hash is not kept: small
    // objects compare names directly, and the index of a large one hashes them when it is built.
    struct Property {
        VJSONSlot::Text fName;
        VJSONSlot fValue;
    };
    // A property as the parser reads it, with the hash it computed for its name.
    struct ParsedProperty {
        Property fProperty;
        uint32 fHash;
    };
    const VJSONStore<Property>& _GetProperties() const { return fProperties; }
    // Empties the storage of an object being destroyed whose names and values were let go of
    // in place.
    void _ForgetProperties()
    {
        fProperties.ClearAndShrink();
        if (fExtras != nullptr)
            fExtras->fIndex.clear();
    }
    static uint32 HashName(const UniChar* units, int32 count);
    // The parser's way in for a whole object made by _NewWithRoom: adopts the references of the
    // names and values, which nothing else holds. A repeated name keeps its first place and takes
    // the last value, as setting it again would.
    VError _AdoptParsedProperties(const ParsedProperty* properties, size_t count);
    // A new object with room for count properties in its own allocation, as the parser makes
    // them once it knows their number.
    // It is not counted in sCount yet: the parser counts what it makes a batch at a time.
    // With a carver, the room comes from the chunks of the parse when it can.
    static VJSONObject* _NewWithRoom(size_t count, VJSONChunkCarver* carver = nullptr);

    // Unsized: objects made by _NewWithRoom are larger than the class. The allocation functions
    // are declared beside it so every new of the class pairs with this delete.
    static void* operator new(size_t size) { return VObject::operator new(size); }
    static void* operator new(size_t size, const std::nothrow_t& tag) noexcept { return VObject::operator new(size, tag); }
    static void operator delete(void* block) noexcept { VObject::operator delete(block); }
    static void operator delete(void* block, const std::nothrow_t& tag) noexcept { VObject::operator delete(block, tag); }

protected:
    ~VJSONObject() override;

    void _ForEachChild(void (*visit)(VJSONContainer* child, void* context), void* context) const override;
    void _TakeAllSlots(std::vector<VJSONSlot>& out) override;

private:
    struct Uncounted {};
    explicit VJSONObject(Uncounted);

    int32 _Find(const UniChar* units, int32 count, uint32 hash) const;
    int32 _Find(const VString& name) const;
    void _Reindex();
    void _IndexInsert(int32 position);
    VError _CheckWrite(const VJSONValue* value) const;
    // With nameRetained the slot's name reference is adopted; otherwise the name is copied, or
    // shared from source when given.
    VError _SetSlot(const VJSONSlot::Text& name, uint32 hash, const VJSONSlot& value, bool nameRetained,
                    const VString* source, bool tree);
    void _ReleaseName(const VJSONSlot::Text& name);

    struct Stamps;
    // What few objects have, kept apart so that the many small objects of a document are small;
    // made on first need and gone with the object.
    struct Extras {
        // Open-addressing table of positions + 1, used once the object has many properties.
        std::vector<int32> fIndex;
        IJSONObject* fDelegate = nullptr;
        VJSONObject* fPrototype = nullptr;
        Stamps* fStamps = nullptr;

        static void* operator new(size_t size) { return VObject::operator new(size); }
        static void operator delete(void* block) noexcept { VObject::operator delete(block); }
    };
    Extras& _Extras();
    Stamps* _Stamps() const { return fExtras != nullptr ? fExtras->fStamps : nullptr; }

    VJSONStore<Property> fProperties;
    Extras* fExtras = nullptr;
};

// Visits the delegate's property names first, then the object's own properties.
class VJSONPropertyConstIterator {
public:
    explicit VJSONPropertyConstIterator(const VJSONObject* object);
    bool IsValid() const { return fPosition < fDelegateNames.size() + fOwnCount; }
    VJSONPropertyConstIterator& operator++()
    {
        ++fPosition;
        return *this;
    }
    const VString& GetName() const;
    VJSONValue GetValue() const;

protected:
    const VJSONObject* fObject;
    std::vector<VString> fDelegateNames;
    size_t fOwnCount = 0;
    size_t fPosition = 0;
    mutable VString fName;
};

// Own properties come in insertion order, which is what the writer and VJSONIter use.
using VJSONPropertyConstOrderedIterator = VJSONPropertyConstIterator;

// The same walk over an object that may be changed through SetValue.
class VJSONPropertyIterator : public VJSONPropertyConstIterator {
public:
    explicit VJSONPropertyIterator(VJSONObject* object) : VJSONPropertyConstIterator(object) {}
    VError SetValue(const VJSONValue& value);
};

}  // namespace qarn

#endif
