/*
 * Exercises files on a real file system: locks, content, replacing, moves, attributes, links and
 * temporary files, and then the kinds derived from file names. The file tests act through VFile
 * and mostly check the outcome from outside, with std::filesystem, stat or ReadAll, so a wrong
 * write cannot be hidden by an equally wrong read. For failures a StErrorContextInstaller is set
 * up before the call, and the codes it gathered are compared in the order they were recorded. The
 * kind tests share one manager reached through VFileKindManager::Get, so each calls Init before
 * using it and DeInit at its end.
 */
#include "tests/files/FileTestSupport.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/files/VFileDesc.h"
#include "toolbox/files/VFileKind.h"
#include "toolbox/files/VStream.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

using namespace test;

class VFileTest : public FilesTest {};

TEST_F(VFileTest, CreateDeleteAndExistence)
{
    VRefPtr<VFile> file = File("a.txt");
    EXPECT_FALSE(file->Exists());
    EXPECT_EQ(file->Delete(), VE_OK);  // a missing file is no failure
    EXPECT_EQ(file->Create(), VE_OK);
    EXPECT_TRUE(file->Exists());
    {
        StErrorContextInstaller context;
        EXPECT_EQ(file->Create(), VE_FILE_CANNOT_CREATE);
        // The system's error is recorded first and the file error after it, so the list reads from
        // cause to outcome.
        EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(EEXIST), VE_FILE_CANNOT_CREATE}));
    }
    WriteAll(At("a.txt"), "old");
    // The file holds "old" by now, so the empty content read next shows that FO_OVERWRITE
    // truncates an existing file and does not merely accept it.
    EXPECT_EQ(file->Create(FO_OVERWRITE), VE_OK);
    EXPECT_EQ(ReadAll(At("a.txt")), "");
    // A link is a file of its own, even when it leads nowhere.
    fs::create_symlink("nowhere", At("link"));
    EXPECT_TRUE(File("link")->Exists());
    EXPECT_EQ(File("link")->Delete(), VE_OK);
    // Asked with is_symlink because fs::exists follows links: for a dangling link it would be
    // false even if Delete had done nothing.
    EXPECT_FALSE(fs::is_symlink(At("link")));
    EXPECT_EQ(file->Delete(), VE_OK);
    EXPECT_FALSE(fs::exists(At("a.txt")));
    // Under a parent that is a regular file no file can be: missing too, and the parent stays.
    WriteAll(At("plain"), "data");
    {
        StErrorContextInstaller context;
        // Here the system answers ENOTDIR, not ENOENT. Delete has to take both as "already
        // missing" and record nothing.
        EXPECT_EQ(File("plain/inside")->Delete(), VE_OK);
        EXPECT_TRUE(Codes(context).empty());
    }
    EXPECT_EQ(ReadAll(At("plain")), "data");
}

// Both openers live in one process, so the lock must belong to the open file, not to the process.
// Classic fcntl record locks never conflict within a process and would let the second open
// through.
TEST_F(VFileTest, AnExclusiveLockHeldElsewhereFailsAtOnce)
{
    WriteAll(At("locked"), "keep me");
    VRefPtr<VFile> file = File("locked");
    VFileDesc* first = nullptr;
    ASSERT_EQ(file->Open(FA_READ_WRITE, &first), VE_OK);
    // Open hands out a descriptor object that the caller must delete. Keeping it here holds the
    // lock until the reset further down.
    std::unique_ptr<VFileDesc> holder(first);
    struct Row {
        FileAccess access;
        uint32 options;
        VError expected;
    };
    // The first three rows want a lock of their own and meet the holder's. FA_MAX and FA_READ get
    // through beside it, so a lock does not shut out plain readers.
    const Row rows[] = {
        {FA_READ_WRITE, 0, VE_FILE_CANNOT_OPEN},
        {FA_SHARED, 0, VE_FILE_CANNOT_OPEN},
        // Truncation waits for the lock, so the holder's data stays.
        {FA_READ_WRITE, FO_OVERWRITE, VE_FILE_CANNOT_OPEN},
        {FA_MAX, 0, VE_OK},
        {FA_READ, 0, VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "access " << row.access << " options " << row.options);
        StErrorContextInstaller context;
        VFileDesc* second = nullptr;
        EXPECT_EQ(file->Open(row.access, &second, row.options), row.expected);
        // Closed at the end of each row, so an opener that got through cannot influence the row
        // after it.
        std::unique_ptr<VFileDesc> closer(second);
        if (row.expected != VE_OK) {
            EXPECT_EQ(second, nullptr);
            // A lock conflict is recorded as EACCES, the same code an opener without permission
            // would see.
            EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(EACCES), VE_FILE_CANNOT_OPEN}));
        }
    }
    EXPECT_EQ(ReadAll(At("locked")), "keep me");
    // IsWritable answers for the present moment: false while another opener holds the lock, true
    // once it is released, and false for a file that does not exist.
    EXPECT_FALSE(file->IsWritable());
    holder.reset();
    EXPECT_TRUE(file->IsWritable());
    EXPECT_FALSE(File("missing")->IsWritable());
    VFileDesc* shared1 = nullptr;
    VFileDesc* shared2 = nullptr;
    // Shared openers tolerate each other, though FA_SHARED was refused above beside a read-write
    // holder. Both are kept open at once to show it.
    EXPECT_EQ(file->Open(FA_SHARED, &shared1), VE_OK);
    EXPECT_EQ(file->Open(FA_SHARED, &shared2), VE_OK);
    delete shared1;
    delete shared2;
}

TEST_F(VFileTest, ReadingPastTheEndGivesWhatIsThereAndEndOfFile)
{
    WriteAll(At("hundred"), std::string(100, 'x'));
    VFileDesc* desc = nullptr;
    ASSERT_EQ(File("hundred")->Open(FA_READ, &desc), VE_OK);
    std::unique_ptr<VFileDesc> closer(desc);
    char buffer[100];
    uint64 read = 0;
    StErrorContextInstaller context;
    // Only 10 of the 100 bytes lie after offset 90, so 10 are delivered together with
    // VE_STREAM_EOF. A caller must therefore look at the read count even when the result is not
    // VE_OK.
    EXPECT_EQ(desc->GetData(buffer, 100, 90, &read), VE_STREAM_EOF);
    EXPECT_EQ(read, 10u);
    VErrorBase* error = context.GetContext()->GetLast();
    ASSERT_NE(error, nullptr);
    int64 count = 0;
    int64 offset = 0;
    int64 size = 0;
    // The error describes the request, not the outcome: count is the 100 bytes asked for, not the
    // 10 that arrived, and size is the length of the whole file.
    EXPECT_TRUE(error->GetParameters().GetLong8(StPackedDictionaryKey("count"), count));
    EXPECT_TRUE(error->GetParameters().GetLong8(StPackedDictionaryKey("offset"), offset));
    EXPECT_TRUE(error->GetParameters().GetLong8(StPackedDictionaryKey("size"), size));
    EXPECT_EQ(count, 100);
    EXPECT_EQ(offset, 90);
    EXPECT_EQ(size, 100);
}

TEST_F(VFileTest, APositionBeforeTheStartIsRefusedAndKeepsThePlace)
{
    WriteAll(At("ten"), "0123456789");
    VFileDesc* desc = nullptr;
    ASSERT_EQ(File("ten")->Open(FA_READ, &desc), VE_OK);
    std::unique_ptr<VFileDesc> closer(desc);
    // With true the offset counts from the start of the file, with false from the current
    // position.
    ASSERT_EQ(desc->SetPos(4, true), VE_OK);
    StErrorContextInstaller context;
    // 4 - 5 = -1 lies before the start, so the move is refused and the position stays at 4.
    EXPECT_EQ(desc->SetPos(-5, false), VE_FILE_WRITE_POS);
    EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(EINVAL), VE_FILE_WRITE_POS}));
    EXPECT_EQ(desc->GetPos(), 4);
    // 4 - 4 = 0 is the lowest position allowed. Landing there also confirms that the refused call
    // did not move the descriptor.
    EXPECT_EQ(desc->SetPos(-4, false), VE_OK);
    EXPECT_EQ(desc->GetPos(), 0);
}

TEST_F(VFileTest, ContentIsWrittenReadAndAppended)
{
    VRefPtr<VFile> file = File("deep/er/content.bin");
    const std::string data = "first part";
    // The test never makes the two folders in this path, so SetContent has to provide the missing
    // parents.
    EXPECT_EQ(file->SetContent(data.data(), data.size()), VE_OK);
    EXPECT_EQ(file->AppendContent("+more", 5), VE_OK);
    EXPECT_EQ(file->SetContent("short", 5), VE_OK);  // replaces, never leaves a tail
    EXPECT_EQ(file->AppendContent("+tail", 5), VE_OK);
    VMemoryBuffer content;
    EXPECT_EQ(file->GetContent(content), VE_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(content.GetDataPtr()), content.GetDataSize()), "short+tail");
    int64 size = -1;
    EXPECT_EQ(file->GetSize(&size), VE_OK);
    // Five bytes of "short" and five of "+tail". The content replaced was the 15 bytes "first
    // part+more", so a tail left over from it would show here too.
    EXPECT_EQ(size, 10);

    VString text("caf\u00E9\nline");
    EXPECT_EQ(File("text.txt")->SetContentAsString(text, CS_UTF_8, CR_MODE_CRLF, true), VE_OK);
    // The last argument asked for the byte-order mark EF BB BF; the accented letter takes two
    // bytes and the line feed becomes CR LF. The literal is split after the mark because the
    // letters of "caf" are hex digits and would otherwise be read as part of the \xBF escape.
    EXPECT_EQ(ReadAll(At("text.txt")), "\xEF\xBB\xBF" "caf\xC3\xA9\r\nline");
    VString back;
    // Reading takes off the mark and turns CR LF back into LF, so the text comes back exactly as
    // it was given.
    EXPECT_EQ(File("text.txt")->GetContentAsString(back, CS_UTF_8, CR_MODE_LF), VE_OK);
    EXPECT_TRUE(back.EqualToStringRaw(text));
    {
        StErrorContextInstaller context;
        EXPECT_EQ(File("missing")->GetContent(content), VE_FILE_CANNOT_OPEN);
        EXPECT_EQ(File("missing")->GetSize(&size), VE_FILE_CANNOT_GET_ATTRIBUTES);
        // size still held 10 from the call that succeeded, so this shows that a failing GetSize
        // resets its result.
        EXPECT_EQ(size, 0);
    }
}

TEST_F(VFileTest, TextThatStopsDecodingIsAnErrorNotAShortText)
{
    // A code point past U+10FFFF stops the UTF-8 decoder; the text before it is not the file.
    const std::string rows[] = {"x\xF4\x90\x80\x80y", "\xEF\xBB\xBF" "x\xF4\x90\x80\x80y"};
    // F4 90 80 80 would decode to U+110000, one past the last code point. The second row puts the
    // same bytes behind a byte-order mark, so text with and without a mark is covered.
    for (const std::string& bytes : rows) {
        WriteAll(At("bad.txt"), bytes);
        // Filled beforehand so that the check for emptiness proves the output is cleared on
        // failure, keeping neither the old text nor the "x" decoded before the bad bytes.
        VString text("left over");
        StErrorContextInstaller context;
        EXPECT_EQ(File("bad.txt")->GetContentAsString(text, CS_UTF_8, CR_MODE_NONE), VE_TEXT_CONVERSION_FAILED);
        EXPECT_TRUE(text.IsEmpty());
    }
    // The byte-order mark still names the character set.
    WriteAll(At("utf16.txt"), std::string("\xFF\xFE" "a\0\xE9\0", 6));
    VString text;
    // FF FE marks little-endian UTF-16 and wins over the CS_UTF_8 passed here, which serves for
    // content without a mark.
    EXPECT_EQ(File("utf16.txt")->GetContentAsString(text, CS_UTF_8, CR_MODE_NONE), VE_OK);
    EXPECT_TRUE(text.EqualToStringRaw(VString("a\u00E9")));
}

TEST_F(VFileTest, ReplacingContentKeepsTheModeAndFollowsLinks)
{
    WriteAll(At("mode.txt"), "old content, longer than the new");
    // An unlikely mode, so that a replacement file created with default permissions could not
    // match it by chance.
    ASSERT_EQ(::chmod(At("mode.txt").c_str(), 0741), 0);
    EXPECT_EQ(File("mode.txt")->SetContent("new", 3), VE_OK);
    EXPECT_EQ(ReadAll(At("mode.txt")), "new");
    struct stat info {};
    ASSERT_EQ(::stat(At("mode.txt").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission,
    // setuid, setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0741u);

    // Through a chain of links, relative and absolute, the final file gets the content and every
    // link stays a link; a link to nothing yet creates its target.
    WriteAll(At("real/target.txt"), "before");
    fs::create_symlink("real/target.txt", At("first"));
    fs::create_symlink(At("first"), At("second"));
    fs::create_symlink("made.txt", At("real/dangling"));
    // The path runs from second over the absolute link to first, and from there over the relative
    // one to real/target.txt.
    EXPECT_EQ(File("second")->SetContentAsString(VString("after"), CS_UTF_8, CR_MODE_NONE, false), VE_OK);
    EXPECT_EQ(File("real/dangling")->SetContent("made", 4), VE_OK);
    EXPECT_TRUE(fs::is_symlink(At("first")));
    EXPECT_TRUE(fs::is_symlink(At("second")));
    EXPECT_TRUE(fs::is_symlink(At("real/dangling")));
    EXPECT_EQ(ReadAll(At("real/target.txt")), "after");
    EXPECT_EQ(ReadAll(At("real/made.txt")), "made");

    // Nothing is left beside the files, and a file another opener holds is refused untouched.
    VFileDesc* desc = nullptr;
    ASSERT_EQ(File("mode.txt")->Open(FA_READ_WRITE, &desc), VE_OK);
    std::unique_ptr<VFileDesc> holder(desc);
    {
        StErrorContextInstaller context;
        // Replacing has to respect the lock as well. Swapping a new file into place without asking
        // for it would succeed behind the holder's back.
        EXPECT_EQ(File("mode.txt")->SetContent("other", 5), VE_FILE_CANNOT_OPEN);
        EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(EACCES), VE_FILE_CANNOT_OPEN}));
    }
    EXPECT_EQ(ReadAll(At("mode.txt")), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fRoot))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // The exact list would expose a temporary file left behind by one of the writes, the refused
    // one included.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "first", "made.txt", "mode.txt", "real", "second",
                                               "target.txt"}));
}

TEST_F(VFileTest, RenameMoveAndCopyOntoExistingFiles)
{
    struct Row {
        const char* what;
        std::function<VError(VFile&)> operation;
        VError expected;
        // The code that must be recorded first; 0 leaves the recorded codes unchecked. Where it
        // equals expected, the failure has no system error beneath it and must be recorded just
        // once.
        VError native;
        const char* sourceAfter;  // content of "a", or null when gone
        const char* targetAfter;  // content at the target
        const char* target;
    };
    // Move treats an existing target by where it lies: within the same folder it is replaced, in
    // another folder it is refused unless FCP_OVERWRITE is given. Rename refuses, and so does a
    // copy without that flag. In the refused rows both source and target must keep their content.
    const Row rows[] = {
        {"rename onto a sibling", [&](VFile& f) { return f.Rename(VString("b")); }, VE_FILE_CANNOT_RENAME,
         Posix(EEXIST), "A", "B", "b"},
        {"move in the folder replaces", [&](VFile& f) { return f.Move(File("b")->GetPath()); }, VE_OK, 0, nullptr,
         "A", "b"},
        {"move elsewhere refuses", [&](VFile& f) { return f.Move(File("sub/b")->GetPath()); },
         VE_FILE_CANNOT_MOVE, Posix(EEXIST), "A", "C", "sub/b"},
        {"move elsewhere replacing", [&](VFile& f) { return f.Move(File("sub/b")->GetPath(), nullptr, FCP_OVERWRITE); },
         VE_OK, 0, nullptr, "A", "sub/b"},
        {"copy refuses", [&](VFile& f) { return f.CopyTo(*File("b")); }, VE_FILE_CANNOT_COPY, Posix(EEXIST), "A",
         "B", "b"},
        {"copy replacing", [&](VFile& f) { return f.CopyTo(*File("b"), FCP_OVERWRITE); }, VE_OK, 0, "A", "A", "b"},
        {"copy into a folder", [&](VFile& f) { return f.CopyTo(*Folder("sub"), nullptr); }, VE_OK, 0, "A", "A",
         "sub/a"},
        {"rename with a colon", [&](VFile& f) { return f.Rename(VString("x:y")); }, VE_FILE_BAD_NAME, 0, "A", "B", "b"},
        {"move to an invalid path", [&](VFile& f) { return f.Move(VFilePath()); }, VE_FILE_CANNOT_MOVE,
         VE_FILE_CANNOT_MOVE, "A", "B", "b"},
        {"copy to an invalid path", [&](VFile& f) { return f.CopyTo(VFilePath()); }, VE_FILE_CANNOT_COPY,
         VE_FILE_CANNOT_COPY, "A", "B", "b"},
        {"move into a folder hands out the moved file",
         [&](VFile& f) {
             VFile* moved = nullptr;
             VError error = f.Move(*Folder("sub"), &moved);
             // The moved file is handed out for the caller to release, so it is held here before
             // anything is checked.
             VRefPtr<VFile> held(moved, true);
             EXPECT_TRUE(held && held->GetPath().GetPath().EqualToStringRaw(File("sub/a")->GetPath().GetPath()));
             return error;
         },
         VE_OK, 0, nullptr, "A", "sub/a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows rename, replace and remove these files, so each one starts again from a = "A", b =
        // "B" and sub/b = "C". The folder sub goes entirely, since some rows leave a sub/a in it.
        fs::remove_all(At("sub"));
        WriteAll(At("a"), "A");
        WriteAll(At("b"), "B");
        WriteAll(At("sub/b"), "C");
        StErrorContextInstaller context;
        VRefPtr<VFile> source = File("a");
        EXPECT_EQ(row.operation(*source), row.expected);
        if (row.native != 0 && row.native == row.expected) {
            // A failure of the operation's own is recorded once, as the file error.
            EXPECT_EQ(Codes(context), std::vector<VError>{row.expected});
        } else if (row.native != 0) {
            // The system's cause and then the file error. Stopping here if the count differs keeps
            // the index below within range; the second code is not compared again, as the result
            // was checked above.
            ASSERT_EQ(Codes(context).size(), 2u);
            EXPECT_EQ(Codes(context)[0], row.native);
        }
        if (row.sourceAfter != nullptr) {
            EXPECT_EQ(ReadAll(At("a")), row.sourceAfter);
        } else {
            EXPECT_FALSE(fs::exists(At("a")));
        }
        EXPECT_EQ(ReadAll(At(row.target)), row.targetAfter);
    }
}

TEST_F(VFileTest, AFileErrorNamesTheFileAndWhatWasAsked)
{
    WriteAll(At("a"), "A");
    WriteAll(At("b"), "B");
    StErrorContextInstaller context;
    // Not a usable pointer, on purpose: the null check after the call proves that a failed Rename
    // overwrites its output and never leaves the caller something to release.
    VFile* renamed = reinterpret_cast<VFile*>(1);
    EXPECT_EQ(File("a")->Rename(VString("b"), &renamed), VE_FILE_CANNOT_RENAME);
    EXPECT_EQ(renamed, nullptr);
    VErrorBase* error = context.GetContext()->GetLast();
    ASSERT_NE(error, nullptr);
    VString name;
    VString path;
    VString newName;
    error->GetParameters().GetString(StPackedDictionaryKey("name"), name);
    error->GetParameters().GetString(StPackedDictionaryKey("path"), path);
    // The name asked for has a key of its own, while "name" and "path" go on describing the source
    // file.
    error->GetParameters().GetString(StPackedDictionaryKey("newname"), newName);
    EXPECT_EQ(ToUTF8(name), "a");
    EXPECT_EQ(ToUTF8(path), At("a").string()) << "the path as a person reads it";
    EXPECT_EQ(ToUTF8(newName), "b");
}

TEST_F(VFileTest, AttributesPermissionsAndTimes)
{
    WriteAll(At("f"), "x");
    VRefPtr<VFile> file = File("f");
    EXPECT_EQ(file->MAC_SetPermissions(0444), VE_OK);
    uint16 mode = 0;
    EXPECT_EQ(file->MAC_GetPermissions(&mode), VE_OK);
    EXPECT_EQ(mode, 0444);
    EXPECT_FALSE(file->MAC_IsWritableByAll());
    // The file is at 0444 here, so write permission has to be added for the owner, the group and
    // others alike.
    EXPECT_EQ(file->MAC_MakeWritableByAll(), VE_OK);
    EXPECT_TRUE(file->MAC_IsWritableByAll());

    VTime when;
    // The 890 milliseconds matter: a time stored or read in whole seconds would fail the
    // comparison below.
    when.FromUTCTime(2021, 3, 4, 5, 6, 7, 890);
    // The first pointer is the modification time and the third the access time. A null pointer
    // leaves its time out of the call, both here and when reading.
    EXPECT_EQ(file->SetTimeAttributes(&when, nullptr, &when), VE_OK);
    VTime modification;
    VTime access;
    EXPECT_EQ(file->GetTimeAttributes(&modification, nullptr, &access), VE_OK);
    EXPECT_EQ(modification.GetMilliseconds(), when.GetMilliseconds());
    EXPECT_EQ(access.GetMilliseconds(), when.GetMilliseconds());

    uint32 attributes = 99;
    EXPECT_EQ(File(".hidden")->Create(), VE_OK);
    EXPECT_EQ(File(".hidden")->GetFileAttributes(attributes), VE_OK);
    // Nothing but the name was set on this file, so the leading dot alone makes it invisible. The
    // value 99 given at the start shows that the result was really written.
    EXPECT_EQ(attributes, FATT_INVISIBLE);
    EXPECT_EQ(file->GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, 0u);
}

TEST_F(VFileTest, ImmutableFilesResistUntilUnlocked)
{
    WriteAll(At("frozen"), "x");
    VRefPtr<VFile> file = File("frozen");
    {
        StErrorContextInstaller quiet(false, true);
        if (file->SetFileAttributes(FATT_LOCKED) != VE_OK)
            GTEST_SKIP() << "the immutable flag needs privilege and a file system that has it";
    }
    uint32 attributes = 0;
    EXPECT_EQ(file->GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, FATT_LOCKED);
    {
        StErrorContextInstaller context;
        // On Linux an immutable file cannot be unlinked even by root, so Delete has to fail until
        // the flag is cleared.
        EXPECT_EQ(file->Delete(), VE_FILE_CANNOT_DELETE);
    }
    // Clearing the flag is also needed for tidiness: a file still immutable would withstand
    // removal of the scratch folder.
    EXPECT_EQ(file->Unlock(), VE_OK);
    EXPECT_EQ(file->Delete(), VE_OK);
}

TEST_F(VFileTest, SymbolicLinksResolveAsAliases)
{
    WriteAll(At("target.txt"), "T");
    fs::create_directory(At("dir"));
    VRefPtr<VFile> link = File("link");
    // The second argument is the folder the link text is written relative to. Link and target both
    // lie directly in it, so the stored text is just "target.txt" and not an absolute path.
    EXPECT_EQ(link->CreateAlias(File("target.txt")->GetPath(), &Folder("")->GetPath()), VE_OK);
    EXPECT_EQ(fs::read_symlink(At("link")).string(), "target.txt");
    EXPECT_TRUE(link->IsAliasFile());
    VFilePath target;
    EXPECT_EQ(link->ResolveAlias(target), VE_OK);
    EXPECT_TRUE(target.GetPath().EqualToStringRaw(File("target.txt")->GetPath().GetPath()));

    VRefPtr<VFile> resolved = File("link");
    // Works in place: the reference passed in is exchanged for one to the file the link leads to.
    // That is why a fresh object is used and not the link object above.
    EXPECT_EQ(VFile::ResolveAliasFile(resolved, false), VE_OK);
    EXPECT_TRUE(resolved->GetPath().GetPath().EqualToStringRaw(File("target.txt")->GetPath().GetPath()));

    fs::create_directory_symlink(At("dir"), At("to-dir"));
    VRefPtr<VFile> toFolder = File("to-dir");
    {
        StErrorContextInstaller context;
        // The link itself resolves, but to a folder, and a file reference cannot stand for that.
        EXPECT_EQ(VFile::ResolveAliasFile(toFolder, false), VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE);
    }
    fs::create_symlink(At("gone"), At("dangling"));
    VRefPtr<VFile> dangling = File("dangling");
    {
        // A target that is gone is named as the system would: nothing there.
        StErrorContextInstaller context;
        EXPECT_EQ(dangling->ResolveAlias(target), VE_FILE_CANNOT_RESOLVE_ALIAS);
        EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(ENOENT), VE_FILE_CANNOT_RESOLVE_ALIAS}));
        // target still held the path resolved earlier, so this shows that a failed resolve clears
        // it.
        EXPECT_FALSE(target.IsValid());
    }
    // With true, a link that leads nowhere is removed and the call counts as a success.
    EXPECT_EQ(VFile::ResolveAliasFile(dangling, true), VE_OK);
    EXPECT_FALSE(fs::is_symlink(At("dangling")));
}

TEST_F(VFileTest, TemporaryFilesAreNewAndNamedForUs)
{
    VRefPtr<VFile> one(VFile::CreateTemporaryFile(), true);
    VRefPtr<VFile> two(VFile::CreateTemporaryFile(), true);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->Exists());
    VString name;
    one->GetName(name);
    // The four characters of the prefix and 32 more.
    EXPECT_EQ(name.GetLength(), 36);
    EXPECT_EQ(ToUTF8(name).substr(0, 4), "qrn_");
    EXPECT_FALSE(one->IsSameFile(two.Get()));
    EXPECT_TRUE(one->IsSameFile(one.Get()));
    // CreateTemporaryFile really makes the file on disk, and releasing the object is not relied on
    // to remove it, so the test deletes both.
    one->Delete();
    two->Delete();
}

}  // namespace
}  // namespace qarn

namespace qarn {
namespace {

TEST(VFileKindTest, KindsComeFromExtensionsAndInheritFromTheirParents)
{
    ASSERT_TRUE(VFileKindManager::Init());
    // Only public.log is named as a parent. The row that asks a .jrnl file for public.text passes
    // only if conformance is followed on through the parents of parents.
    VFileKindManager::Get()->RegisterPrivateFileKind(VString("com.example.journal"), VString("Journal"),
                                                     {VString("jrnl")}, {VString("public.log")});
    struct Row {
        const char* file;
        const char* kind;
        bool conforms;
    };
    // An extension nobody registered still counts as public.data, though not as text. A name
    // without an extension does not conform even to that.
    const Row rows[] = {
        {"/tmp/a.txt", "public.plain-text", true},
        {"/tmp/a.TXT", "public.text", true},
        {"/tmp/a.txt", "public.item", true},
        {"/tmp/a.txt", "public.image", false},
        {"/tmp/a.png", "public.image", true},
        {"/tmp/App.app", "com.apple.bundle", true},
        {"/tmp/a.jrnl", "public.text", true},
        {"/tmp/a.unheard-of", "public.data", true},
        {"/tmp/a.unheard-of", "public.text", false},
        {"/tmp/no-extension", "public.data", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.kind);
        // The test creates none of these files; the answer has to come from the name alone.
        VRefPtr<VFile> file(new VFile(VString(row.file), FPS_POSIX), true);
        EXPECT_EQ(file->ConformsTo(VString(row.kind)), row.conforms);
    }
    VRefPtr<VFileKind> text(VFileKindManager::Get()->RetainFirstFileKindMatchingWithExtension(VString("TXT")), true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->GetID().EqualToStringRaw(VString("public.plain-text")));
    VString extension;
    EXPECT_TRUE(text->GetPreferredExtension(extension));
    EXPECT_EQ(ToUTF8(extension), "txt");
    EXPECT_FALSE(text->GetPreferredOsKind(extension));
    EXPECT_EQ(VFileKindManager::Get()->RetainFileKind(VString("no.such.kind")), nullptr);
    // Identifiers are found without regard to case, but GetID gives the spelling that was
    // registered, not the one asked for.
    VRefPtr<VFileKind> found(VFileKindManager::Get()->RetainFileKind(VString("Public.Plain-TEXT")), true);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->GetID().EqualToStringRaw(VString("public.plain-text")));
    // Identifiers are in order without regard to case: the first kind to claim an extension is the
    // first by that order, not the first registered.
    VFileKindManager::Get()->RegisterPrivateFileKind(VString("org.example.b"), VString("B"), {VString("shared")}, {});
    VFileKindManager::Get()->RegisterPrivateFileKind(VString("org.example.C"), VString("C"), {VString("shared")}, {});
    VFileKindManager::Get()->RegisterPrivateFileKind(VString("Org.Example.a"), VString("A"), {VString("shared")}, {});
    // Ignoring case, the order is Org.Example.a, org.example.b, org.example.C, so the kind
    // registered last is the one found. The extension is matched without regard to case too.
    VRefPtr<VFileKind> first(VFileKindManager::Get()->RetainFirstFileKindMatchingWithExtension(VString("SHARED")), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(ToUTF8(first->GetID()), "Org.Example.a");
    VString label;
    VFileKindManager::Get()->GetLocalizedString(1, label);
    EXPECT_EQ(ToUTF8(label), "All readable documents");
    // Registering an empty string must not blank the label; the text from before stays in force.
    VFileKindManager::Get()->RegisterLocalizedString(1, VString());
    VFileKindManager::Get()->GetLocalizedString(1, label);
    EXPECT_EQ(ToUTF8(label), "All readable documents");
    VFileKindManager::DeInit();
}

TEST(VFileKindTest, KindsThatNameEachOtherAsParentsDoNotConformToWhatNoneOfThemIs)
{
    ASSERT_TRUE(VFileKindManager::Init());
    VFileKindManager* manager = VFileKindManager::Get();
    // These two name each other as parents. A walk up the parents that did not notice where it had
    // been would never end when asked for a kind outside the loop, as the first rows do.
    manager->RegisterPrivateFileKind(VString("test.a"), VString("A"), {}, {VString("test.b")});
    manager->RegisterPrivateFileKind(VString("test.b"), VString("B"), {}, {VString("test.a")});
    // Its own parent, spelled in capitals: the loop is recognised only if identifiers are compared
    // without regard to case here as well.
    manager->RegisterPrivateFileKind(VString("test.self"), VString("Self"), {}, {VString("TEST.SELF")});
    // A longer loop that also leads out to a known kind, and one to a kind nobody registered.
    manager->RegisterPrivateFileKind(VString("test.c"), VString("C"), {}, {VString("test.d")});
    manager->RegisterPrivateFileKind(VString("test.d"), VString("D"), {}, {VString("test.e"), VString("test.unregistered")});
    manager->RegisterPrivateFileKind(VString("test.e"), VString("E"), {}, {VString("test.c"), VString("public.text")});
    struct Row {
        const char* kind;
        const char* asked;
        bool conforms;
    };
    // test.c gets to public.item by way of test.d, test.e and public.text, so meeting a loop must
    // not end the search before the way out is tried. It also conforms to test.unregistered,
    // because being named as a parent is enough, while test.missing is named by nobody.
    const Row rows[] = {
        {"test.a", "test.c", false},
        {"test.b", "test.c", false},
        {"test.a", "test.b", true},
        {"test.b", "TEST.A", true},
        {"test.a", "test.a", true},
        {"test.self", "public.data", false},
        {"test.self", "test.self", true},
        {"test.c", "public.item", true},
        {"test.e", "test.d", true},
        {"test.c", "test.unregistered", true},
        {"test.e", "test.missing", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " conforms to " + row.asked);
        VRefPtr<VFileKind> kind(manager->RetainFileKind(VString(row.kind)), true);
        ASSERT_TRUE(kind);
        EXPECT_EQ(kind->ConformsTo(VString(row.asked)), row.conforms);
    }
    VRefPtr<VFile> file(new VFile(VString("/tmp/a.txt"), FPS_POSIX), true);
    EXPECT_FALSE(file->ConformsTo(VString("test.a")));
    VFileKindManager::DeInit();
}

}  // namespace
}  // namespace qarn
