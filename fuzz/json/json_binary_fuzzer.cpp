// Bytes read as the binary JSON form. Whatever they hold, reading answers with a value or an
// error and never reads past them. A value that was read writes a form that reads back to a value
// writing the same bytes, and a text (binary fallback included) that reads back to a value
// writing the same text. Delegate data goes through a registered factory that keeps its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONBinaryImporter.h"
#include "toolbox/json/VJSONBinaryWriter.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONObjectFactory.h"
#include "toolbox/kernel/VMemoryBuffer.h"

namespace qarn::fuzz {
namespace {

// "blob": a delegate whose data is any bytes, written back as they came.
constexpr uint32 kBlobSignature = 0x626C6F62;

class BlobDelegate : public IJSONObject {
public:
    BlobDelegate(const void* data, uint64 size)
        : fData(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size)
    {
    }
    uint32 IJSON_GetBinarySignature() const override { return kBlobSignature; }
    int32 IJSON_WriteToBuffer(VMemoryBuffer& buffer, VError*) const override
    {
        if (fData.empty())
            return 1;
        const int64 size = static_cast<int64>(fData.size());
        buffer.AddData(&size, sizeof(size));
        buffer.AddData(fData.data(), fData.size());
        return 0;
    }

private:
    std::vector<uint8> fData;
};

IJSONObject* MakeBlob(VJSONObject&, uint32, const void* data, uint64 size, VJSONObject*&, VError*)
{
    return new BlobDelegate(data, size);
}

std::vector<uint8> WriteBinary(const VJSONValue& value)
{
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer;
    if (writer.StreamValue(value, buffer) != VE_OK)
        Fail("a value read could not be written");
    const auto* bytes = static_cast<const uint8*>(buffer.GetDataPtr());
    return std::vector<uint8>(bytes, bytes + buffer.GetDataSize());
}

VString WriteText(const VJSONValue& value)
{
    VString text;
    if (value.Stringify(text, JSON_WithQuotes | JSON_BinaryFallback) != VE_OK)
        Fail("a value read has no text, not even its binary fallback");
    return text;
}

void Exercise(const uint8_t* data, size_t size)
{
    StErrorContextInstaller errors(false, true);
    VJSONValue value;
    VJSONBinaryImporter importer(data, size);
    if (importer.GetValue(value) != VE_OK)
        return;

    const std::vector<uint8> written = WriteBinary(value);
    VJSONValue reread;
    VJSONBinaryImporter again(written.data(), written.size());
    if (again.GetValue(reread) != VE_OK)
        Fail("a written form does not read back");
    if (WriteBinary(reread) != written)
        Fail("a written form reads back to another value");

    const VString text = WriteText(value);
    VJSONValue parsed;
    if (VJSONImporter::ParseString(text, parsed, JSON_Strict) != VE_OK)
        Fail("a written text does not read back strictly");
    if (!WriteText(parsed).EqualToStringRaw(text))
        Fail("a written text reads back to another value");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolbox();
    qarn::VJSONObjectFactory::Get().RegisterSignature(qarn::fuzz::kBlobSignature, &qarn::fuzz::MakeBlob);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::Exercise(data, size);
    return 0;
}
