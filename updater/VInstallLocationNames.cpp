#include "updater/VInstallLocationNames.h"

#include <cstdio>

#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {

namespace {

std::string_view SuffixOf(VInstallLocationNames::EItem item)
{
    switch (item) {
        case VInstallLocationNames::eJournal:
            return ".updater-journal";
        case VInstallLocationNames::eLock:
            return ".updater-lock";
        case VInstallLocationNames::eStaging:
            break;
    }
    return ".updater-staging";
}

// Stable across runs and machines, so that a later run finds what an earlier one left.
uint64 HashFNV1a64(std::string_view bytes)
{
    uint64 hash = 0xcbf29ce484222325ULL;
    for (char byte : bytes) {
        hash ^= static_cast<uint8>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool IsContinuationByte(uint8 byte) { return (byte & 0xC0) == 0x80; }

// The length of the character that begins at bytes[at]: a whole UTF-8 sequence, or 1 for a byte
// that begins none (names may hold any bytes).
size_t CharacterLength(std::string_view bytes, size_t at)
{
    const uint8 lead = static_cast<uint8>(bytes[at]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (at + length > bytes.size())
        return 1;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuationByte(static_cast<uint8>(bytes[at + i])))
            return 1;
    }
    return length;
}

// The longest start of bytes of at most limit bytes that ends between two characters.
std::string_view StartWithin(std::string_view bytes, size_t limit)
{
    size_t end = 0;
    while (end < bytes.size()) {
        const size_t next = end + CharacterLength(bytes, end);
        if (next > limit)
            break;
        end = next;
    }
    return bytes.substr(0, end);
}

}  // namespace

std::string VInstallLocationNames::NameBeside(std::string_view bundleName, EItem item)
{
    const std::string_view suffix = SuffixOf(item);
    std::string name(".");
    if (1 + bundleName.size() + suffix.size() <= kMaxNameBytes) {
        name.append(bundleName);
    } else {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashFNV1a64(bundleName)));
        const size_t room = kMaxNameBytes - name.size() - 1 - (sizeof hash - 1) - suffix.size();
        name.append(StartWithin(bundleName, room));
        name.push_back('-');
        name.append(hash);
    }
    name.append(suffix);
    return name;
}

VString VInstallLocationNames::NameBeside(const VFolder& installLocation, EItem item)
{
    return XPosixPath::FromBytes(NameBeside(NameBytes(installLocation), item));
}

std::string VInstallLocationNames::NameBytes(const VFolder& folder)
{
    std::string_view path(folder.GetPosixPathBytes());
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace qarn
