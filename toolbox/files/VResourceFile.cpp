/*
 * Start-up succeeds at once and shut-down has nothing to release.
 */
#include "toolbox/files/VResourceFile.h"

namespace qarn {

bool VResourceFile::Init()
{
    return true;
}

void VResourceFile::DeInit() {}

}  // namespace qarn
