#include "toolbox/errors/VLogRecord.h"

#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

const VValueBag* VLogRecord::RetainBag() const
{
    if (bag != nullptr) {
        bag->Retain();
        return bag;
    }
    namespace keys = ILoggerBagKeys;
    VValueBag* made = new VValueBag();
    // The attributes in the order their producers set them: a message with its source, or the
    // updater's message with its component.
    if (hasSource)
        keys::source.Set(*made, FromUTF8(source));
    else
        keys::message.Set(*made, FromUTF8(message));
    if (level != static_cast<uint32>(keys::level.GetDefault()))
        keys::level.Set(*made, static_cast<int32>(level));
    if (hasSource)
        keys::message.Set(*made, FromUTF8(message));
    if (component != 0)
        keys::component_signature.Set(*made, static_cast<int32>(component));
    return made;
}

}  // namespace qarn
