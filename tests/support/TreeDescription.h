/*
 * Turns a folder tree into a map of text lines, so that two trees can be compared with one map
 * comparison and a difference names the item. Of() starts a recursive walk at the root, whose own
 * key is the empty string; each item's line is put together from lstat, its extended attributes
 * and, by kind, its link target, contents or children.
 */
#ifndef QARN_TESTS_SUPPORT_TREEDESCRIPTION_H
#define QARN_TESTS_SUPPORT_TREEDESCRIPTION_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qarn::test {

// Everything a faithful copy must keep about each item of a tree, keyed by its path relative to
// the root (names as raw bytes): kind, mode, owner, size, modification time, contents, link
// target, extended attributes, and whether a file has holes.
class TreeDescription {
public:
    static std::map<std::string, std::string> Of(const std::string& root)
    {
        std::map<std::string, std::string> items;
        _Walk(root, "", items);
        return items;
    }

private:
    static void _Walk(const std::string& root, const std::string& relative, std::map<std::string, std::string>& items)
    {
        std::string path = relative.empty() ? root : root + "/" + relative;
        struct stat info {};
        // lstat describes a symbolic link itself, so links are recorded and never followed. An
        // item that cannot be examined still gets an entry, and the walk goes on.
        if (::lstat(path.c_str(), &info) != 0) {
            items[relative] = "unreadable";
            return;
        }
        std::ostringstream out;
        out << std::oct << "mode " << info.st_mode << std::dec << " owner " << info.st_uid << ":" << info.st_gid;
        if (!S_ISDIR(info.st_mode))
            out << " mtime " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        out << " xattrs {" << _Xattrs(path) << "}";
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(4096);
            ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            // readlink adds no terminating zero, so its length bounds the string; a failure (-1)
            // gives an empty target.
            out << " -> " << std::string(target.data(), static_cast<size_t>(std::max<ssize_t>(length, 0)));
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            // st_blocks counts units of 512 bytes: a file of 1048576 bytes with 8 blocks occupies
            // 4096, so it counts as sparse. std::hash need only agree within one run, so
            // descriptions are for comparing in the same process, not for storing.
            out << " size " << info.st_size << " sparse " << (info.st_blocks * 512 < info.st_size)
                << " hash " << std::hash<std::string>()(content.str());
        } else if (S_ISDIR(info.st_mode)) {
            // A folder's own time changes while it is filled; the copy sets it last.
            out << " mtime " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
            DIR* folder = ::opendir(path.c_str());
            std::vector<std::string> names;
            while (dirent* entry = folder != nullptr ? ::readdir(folder) : nullptr) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            if (folder != nullptr)
                ::closedir(folder);
            // readdir gives names in no fixed order; the map sorts them by path.
            for (const std::string& name : names)
                _Walk(root, relative.empty() ? name : relative + "/" + name, items);
        }
        items[relative] = out.str();
    }

    static std::string _Xattrs(const std::string& path)
    {
        std::vector<char> names(65536);
        ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
        std::vector<std::string> pairs;
        // The names lie one after another, each ended by a zero: for user.a and user.b the size is
        // 14 and the walk stops at 0 and 7. A failed or empty listing gives no pairs.
        for (ssize_t at = 0; size > 0 && at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
            const char* name = names.data() + at;
            std::vector<char> value(65536);
            ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
            pairs.push_back(std::string(name) + "=" + std::string(value.data(), static_cast<size_t>(std::max<ssize_t>(length, 0))));
        }
        // The file system may list the same attributes in another order, which must not count as a
        // difference.
        std::sort(pairs.begin(), pairs.end());
        std::string joined;
        for (const std::string& pair : pairs)
            joined += pair + ";";
        return joined;
    }
};

}  // namespace qarn::test

#endif
