#ifndef QARN_TOOLBOX_KERNEL_VACTIVITYTOKEN_H
#define QARN_TOOLBOX_KERNEL_VACTIVITYTOKEN_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// Marks the process as busy for as long as it lives; every running task holds one.
class VActivityToken : public VObject, public IRefCountable {
public:
    explicit VActivityToken(const VString& name);
    VActivityToken(const VActivityToken&) = delete;
    VActivityToken& operator=(const VActivityToken&) = delete;

    const VString& GetName() const { return fName; }

protected:
    ~VActivityToken() override;

private:
    VString fName;
};

}  // namespace qarn

#endif
