#ifndef QARN_TOOLBOX_JSON_VJSONCLASS_H
#define QARN_TOOLBOX_JSON_VJSONCLASS_H

#include <utility>
#include <vector>

#include "toolbox/json/IJSONObject.h"
#include "toolbox/text/VString.h"

namespace qarn {

class VJSONObject;

// A class of a class store: its names, its superclass and its methods. The class object that
// objects of the class take as prototype is a VJSONObject whose delegate is the VJSONClass.
// Methods are set while the store is being filled and only read afterwards.
class VJSONClass : public IJSONObject {
public:
    // Retains superclass, which may be null for a root class.
    VJSONClass(const VString& storeName, const VString& name, VJSONClass* superclass);

    const VString& GetStoreName() const { return fStoreName; }
    const VString& GetName() const { return fName; }
    VJSONClass* GetSuperclass() const { return fSuperclass; }
    // The number of superclasses above this class: 0 for a root class.
    int32 GetDepth() const;

    // Adds or replaces a method; the function object is retained.
    void SetMethod(const VString& name, VJSONObject* function);
    // The method of this class or of the nearest superclass that has one; undefined when none.
    VJSONValue FindMethod(const VString& name) const;

protected:
    ~VJSONClass() override;

private:
    VString fStoreName;
    VString fName;
    VJSONClass* fSuperclass;
    std::vector<std::pair<VString, VJSONObject*>> fMethods;
};

}  // namespace qarn

#endif
