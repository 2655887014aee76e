/*
 * Builds each class as a pair, a VJSONClass and the object that has it as delegate, and keeps the
 * objects in a list searched by name. The public calls that search or add take fMutex, while _Find
 * and _Add leave locking to their callers.
 */
#include "toolbox/json/VJSONClassStore.h"

#include "toolbox/json/VJSONClass.h"
#include "toolbox/json/VJSONObject.h"

namespace qarn {

VJSONClassStore::VJSONClassStore(const VString& name) : fName(name) {}

VJSONClassStore::~VJSONClassStore()
{
    for (VJSONObject* classObject : fClassObjects)
        classObject->Release();
    for (VJSONObject* classObject : fReplacedClassObjects)
        classObject->Release();
}

void VJSONClassStore::AddRootClasses()
{
    AddClass(VString("Object"), nullptr);
    AddClass(VString("Array"), nullptr);
}

VJSONObject* VJSONClassStore::_Find(const VString& name) const
{
    for (VJSONObject* classObject : fClassObjects) {
        if (classObject->GetClassOfClassObject()->GetName().EqualToStringRaw(name))
            return classObject;
    }
    return nullptr;
}

VJSONObject* VJSONClassStore::AddClass(const VString& name, VJSONObject* superclassObject)
{
    std::lock_guard<std::mutex> lock(fMutex);
    return _Add(name, superclassObject);
}

VJSONObject* VJSONClassStore::_Add(const VString& name, VJSONObject* superclassObject)
{
    VJSONClass* superclass = superclassObject != nullptr ? superclassObject->GetClassOfClassObject() : nullptr;
    VJSONClass* jsonClass = new VJSONClass(fName, name, superclass);
    VJSONObject* classObject = new VJSONObject();
    classObject->SetDelegate(jsonClass);
    // From here on the class object alone keeps the class alive, so this must come after
    // SetDelegate.
    jsonClass->Release();

    for (VJSONObject*& existing : fClassObjects) {
        if (existing->GetClassOfClassObject()->GetName().EqualToStringRaw(name)) {
            // A task may hold the old class object from GetClassObject without a reference:
            // it stays alive with the store.
            fReplacedClassObjects.push_back(existing);
            // The new object takes the old one's place in the list. Subclasses made earlier keep
            // the superclass they were built with.
            existing = classObject;
            return classObject;
        }
    }
    fClassObjects.push_back(classObject);
    return classObject;
}

VJSONObject* VJSONClassStore::GetClassObject(const VString& name, bool create)
{
    // One lock covers search and creation, so two tasks asking for the same missing name get the
    // same object. _Add is used because AddClass would lock the mutex a second time.
    std::lock_guard<std::mutex> lock(fMutex);
    if (VJSONObject* found = _Find(name); found != nullptr)
        return found;
    return create ? _Add(name, nullptr) : nullptr;
}

}  // namespace qarn
