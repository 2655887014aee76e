/*
 * Deletes the object when Release brings its count to zero.
 */
#include "toolbox/kernel/IRefCountable.h"

namespace qarn {

void IRefCountable::_Destroy() const
{
    delete this;
}

}  // namespace qarn
