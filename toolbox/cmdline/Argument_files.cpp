// Paths, files and folders from the command line; in a file of their own so that a program that
// declares none of them does not link the file layer's objects for them.

#include "toolbox/cmdline/Argument.h"
#include "toolbox/cmdline/VArgOption.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "XCmdlinePlatform.h"

namespace qarn {

namespace Extension::CommandLineParser {

bool Argument<VFilePath>::Append(VFilePath& target, const VString& value)
{
    if (value.IsEmpty()) {
        target.Clear();
        return true;
    }
    std::string resolved;
    if (XArgumentPath::Resolve(XPathBytes::ToBytes(value), resolved))
        target.FromFullPath(XPathBytes::FromBytes(resolved), FPS_POSIX);
    else
        target.FromFullPath(value, FPS_POSIX);
    return true;
}

bool Argument<VRefPtr<VFile>>::Append(VRefPtr<VFile>& target, const VString& value)
{
    VFilePath path;
    Argument<VFilePath>::Append(path, value);
    target = VRefPtr<VFile>();
    if (!path.IsValid() || !path.IsFile())
        return false;
    // Probing: what does not resolve or exist is this option's refusal, not an error of the task.
    StErrorContextInstaller quiet(false, true);
    VRefPtr<VFile> file(new VFile(path), true);
    if (file->IsAliasFile())
        VFile::ResolveAliasFile(file, false);
    if (!file || !file->Exists())
        return false;
    target = file;
    return true;
}

bool Argument<VRefPtr<VFolder>>::Append(VRefPtr<VFolder>& target, const VString& value)
{
    VFilePath path;
    Argument<VFilePath>::Append(path, value);
    target = VRefPtr<VFolder>();
    if (!path.IsValid() || !path.IsFolder())
        return false;
    target = VRefPtr<VFolder>(new VFolder(path), true);
    return true;
}

}  // namespace Extension::CommandLineParser

namespace Private::CommandLineParser {

int32 AppendValue(const VOptionBase&, VCommandLineParser&, VFilePath& variable, const VString& value)
{
    Extension::CommandLineParser::Argument<VFilePath>::Append(variable, value);
    return 0;
}

int32 AppendValue(const VOptionBase& option, VCommandLineParser&, VRefPtr<VFile>& variable, const VString& value)
{
    if (Extension::CommandLineParser::Argument<VRefPtr<VFile>>::Append(variable, value))
        return 0;
    option.PrintErrorWhenAppendingInvalidValue(VString("expected the path of an existing file"), value);
    return 1;
}

int32 AppendValue(const VOptionBase& option, VCommandLineParser&, VRefPtr<VFolder>& variable, const VString& value)
{
    if (Extension::CommandLineParser::Argument<VRefPtr<VFolder>>::Append(variable, value))
        return 0;
    option.PrintErrorWhenAppendingInvalidValue(VString("expected the path of a folder"), value);
    return 1;
}

}  // namespace Private::CommandLineParser

}  // namespace qarn
