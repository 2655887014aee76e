#include "updater/VUpdateJournal.h"

#include <charconv>
#include <utility>

namespace qarn {

namespace {

constexpr char kHeader[] = "qarn updater journal 1\n";

// Reads "<label> <decimal> <decimal>\n" at text[at]: digits only and no leading zero, so that a
// journal has one spelling.
bool ReadLine(const std::string& text, size_t& at, const char* label, VUpdateJournal::Identity& out)
{
    std::string prefix(label);
    prefix += ' ';
    if (text.compare(at, prefix.size(), prefix) != 0)
        return false;
    at += prefix.size();
    for (uint64* number : {&out.device, &out.inode}) {
        const char* begin = text.data() + at;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(begin, end, *number);
        const size_t digits = static_cast<size_t>(stop - begin);
        if (error != std::errc() || digits == 0 || (digits > 1 && *begin == '0'))
            return false;
        at += digits;
        const char separator = number == &out.device ? ' ' : '\n';
        if (at >= text.size() || text[at] != separator)
            return false;
        ++at;
    }
    return true;
}

}  // namespace

std::string VUpdateJournal::ToText() const
{
    std::string text(kHeader);
    for (const auto& [label, identity] : {std::pair{"staged ", staged}, std::pair{"outdated ", outdated}}) {
        text += label;
        text += std::to_string(identity.device);
        text += ' ';
        text += std::to_string(identity.inode);
        text += '\n';
    }
    return text;
}

bool VUpdateJournal::FromText(const std::string& text, VUpdateJournal& out)
{
    const std::string header(kHeader);
    if (text.compare(0, header.size(), header) != 0)
        return false;
    size_t at = header.size();
    VUpdateJournal journal;
    if (!ReadLine(text, at, "staged", journal.staged) || !ReadLine(text, at, "outdated", journal.outdated) ||
        at != text.size())
        return false;
    out = journal;
    return true;
}

}  // namespace qarn
