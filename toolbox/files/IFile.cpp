#include "toolbox/files/IFile.h"

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

VError IFile::GetContentAsString(VString& out, CharSet charSet, ECarriageReturnMode mode) const
{
    StErrorContextInstaller context(true, false);
    VMemoryBuffer content;
    out.Clear();
    if (GetContent(content) != VE_OK)
        return context.GetLastError();
    const auto* bytes = static_cast<const uint8*>(content.GetDataPtr());
    uint32 markSize = 0;
    CharSet marked = CS_UNKNOWN;
    if (VTextConverters::ParseBOM(bytes, content.GetDataSize(), &markSize, &marked))
        charSet = marked;
    else
        markSize = 0;
    // Bytes the decoder stops on would otherwise leave only the text before them, read as if it
    // were the whole file.
    if (!out.FromBlock(bytes + markSize, content.GetDataSize() - markSize, charSet)) {
        out.Clear();
        VString message("the file is not text in its character set: ");
        message.AppendString(GetPathWithFileSystem());
        _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
        return VE_TEXT_CONVERSION_FAILED;
    }
    out.ConvertCarriageReturns(mode);
    return context.GetLastError();
}

VError IFile::SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode, bool withBOM) const
{
    StErrorContextInstaller context(true, false);
    VString converted(text);
    converted.ConvertCarriageReturns(mode);
    VRefPtr<VFromUnicodeConverter> converter(VTextConverters::Get()->RetainFromUnicodeConverter(charSet), true);
    if (!converter) {
        _ThrowError(MakeVError(kCOMPONENT_TOOLBOX, 208));
        return context.GetLastError();
    }
    VMemoryBuffer bytes;
    uint32 bomSize = 0;
    const uint8* bom = withBOM && !converted.IsEmpty() ? VTextConverters::GetBOMForCharSet(charSet, &bomSize) : nullptr;
    if (bom != nullptr)
        bytes.AddData(bom, bomSize);
    int32 consumed = 0;
    uint64 needed = 0;
    converter->Convert(converted.GetCPointer(), converted.GetLength(), &consumed, nullptr, 0, &needed);
    uint64 start = bytes.GetDataSize();
    if (!bytes.SetSize(start + needed)) {
        _ThrowError(VE_MEMORY_FULL);
        return context.GetLastError();
    }
    uint64 produced = 0;
    converter->Convert(converted.GetCPointer(), converted.GetLength(), &consumed,
                       static_cast<uint8*>(bytes.GetDataPtr()) + start, needed, &produced);
    bytes.SetSize(start + produced);
    SetContent(bytes.GetDataPtr(), bytes.GetDataSize());
    return context.GetLastError();
}

}  // namespace qarn
