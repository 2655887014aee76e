// Arbitrary bytes as the journal a killed run left beside an install location: a text is either
// refused or read as a journal whose own text is that same text, byte for byte, and reads back
// as the same journal.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "updater/VUpdateJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qarn::VUpdateJournal journal;
    if (!qarn::VUpdateJournal::FromText(text, journal))
        return 0;
    if (journal.ToText() != text)
        qarn::fuzz::Fail("a journal was read from a text that is not its own");
    qarn::VUpdateJournal again;
    if (!qarn::VUpdateJournal::FromText(journal.ToText(), again) || !(again == journal))
        qarn::fuzz::Fail("a journal's own text does not read back as the same journal");
    return 0;
}
