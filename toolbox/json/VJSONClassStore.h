#ifndef QARN_TOOLBOX_JSON_VJSONCLASSSTORE_H
#define QARN_TOOLBOX_JSON_VJSONCLASSSTORE_H

#include <mutex>
#include <vector>

#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VJSONClass;
class VJSONObject;

// A named set of JSON classes, each reached through its class object. The binary form names a
// class by its store's name and its own, so a store's name must not change once objects use it.
// Any task may look classes up while another adds them.
class VJSONClassStore : public VObject {
public:
    explicit VJSONClassStore(const VString& name);
    VJSONClassStore(const VJSONClassStore&) = delete;
    VJSONClassStore& operator=(const VJSONClassStore&) = delete;
    ~VJSONClassStore() override;

    const VString& GetName() const { return fName; }

    // The classes every store has: Object and Array, both without superclass.
    void AddRootClasses();
    // Adds a class under superclass (null for a root class), replacing a class of the same name
    // for later look-ups; answers its class object, which the store keeps (not retained for the
    // caller) until it is destroyed, replaced or not.
    VJSONObject* AddClass(const VString& name, VJSONObject* superclassObject);
    // The class object of that name; with create, a missing one is added as a root class.
    // Null when there is none. The store keeps it alive as long as it lives.
    VJSONObject* GetClassObject(const VString& name, bool create);

private:
    VJSONObject* _Find(const VString& name) const;
    // Called with fMutex held.
    VJSONObject* _Add(const VString& name, VJSONObject* superclassObject);

    VString fName;
    mutable std::mutex fMutex;
    std::vector<VJSONObject*> fClassObjects;
    std::vector<VJSONObject*> fReplacedClassObjects;
};

}  // namespace qarn

#endif
