// UTF-8 to UTF-16 and back with the toolbox's converters, with ICU's u_strFromUTF8/u_strToUTF8
// and with iconv doing the same work on the same texts.

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace {

using qarn::int32;
using qarn::uint64;
using qarn::UniChar;

// Times UTF-8 to UTF-16 conversion and the reverse with three engines on five kinds of text. The
// benchmarks are registered from a table during static initialisation, one for each combination of
// sample, size, engine and direction. A single function per direction serves all engines and
// branches on the engine inside the loop, so buffers and measuring are shared. Rates count UTF-8
// bytes in both directions.
struct Sample {
    const char* name;
    const char* paragraph;
};

// Some literals are split, as in "\xA9" "e", because a hex escape takes in every hex digit that
// follows and would swallow the e.
const Sample kSamples[] = {
    {"ascii",
     "The updater waits until the caller has quit, moves the old bundle aside, copies the new one into "
     "its place and starts it again. Every step is written to the log file.\n"},
    {"latin",
     "Le programme de mise \xC3\xA0 jour attend que l'application appelante se soit ferm\xC3\xA9" "e, "
     "d\xC3\xA9place l'ancien paquet, copie le nouveau \xC3\xA0 sa place. Gr\xC3\xB6\xC3\x9F" "e \xC3\xA4"
     "ndern, na\xC3\xAFve fa\xC3\xA7" "ade, se\xC3\xB1or.\n"},
    {"cjk",
     "\xE6\x9B\xB4\xE6\x96\xB0\xE7\xA8\x8B\xE5\xBA\x8F\xE7\xAD\x89\xE5\xBE\x85\xE8\xB0\x83\xE7\x94\xA8\xE8\x80"
     "\x85\xE9\x80\x80\xE5\x87\xBA\xEF\xBC\x8C\xE7\x84\xB6\xE5\x90\x8E\xE6\x9B\xBF\xE6\x8D\xA2\xE5\xBA\x94"
     "\xE7\x94\xA8\xE7\xA8\x8B\xE5\xBA\x8F\xE3\x80\x82\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3"
     "\x83\xBC\xE3\x83\x88\xE3\x81\x8C\xE5\xAE\x8C\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81"
     "\x9F\xE3\x80\x82\n"},
    {"mixed", "r\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 na\xC3\xAFve "},
    {"emoji",
     "\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89\xF0\x9F\x98\x80\xF0\x9F\x91\x8D \xF0\x9F\x94\xA5\xF0\x9F\x92\xAF\xF0"
     "\x9F\x98\x8E\xF0\x9F\x8C\x88 ok \xF0\x9F\x90\xB1\xF0\x9F\x90\xB6\xF0\x9F\x8D\x95\xF0\x9F\x8E\xB8\xF0"
     "\x9F\x9A\x97\xE2\x9C\x85\n"},
};

// The paragraph repeated up to size bytes, cut before a character.
std::string MakeText(const char* paragraph, size_t size)
{
    std::string text;
    while (text.size() < size)
        text += paragraph;
    size_t cut = size;
    // text[cut] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to the lead byte: C3 A9 with size 1 is cut to
    // nothing. When cut equals the length, std::string yields a NUL there, which ends the loop.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::u16string ToUTF16(const std::string& text)
{
    // One unit per byte is enough: characters of one to three bytes become one unit, and those of
    // four bytes become two. The surplus is trimmed once the length is known.
    std::u16string units(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    units.resize(static_cast<size_t>(length));
    return units;
}

enum class Engine { kToolbox, kICU, kIconv };

void DecodeBench(benchmark::State& state, std::string text, Engine engine)
{
    std::vector<UniChar> output(text.size() + 1);
    // The converter and the iconv descriptor are obtained ahead of the loop for every engine, so
    // setting them up is not timed.
    qarn::VToUnicodeConverter* converter = qarn::VTextConverters::Get()->GetStdLibToUnicodeConverter();
    // iconv_open takes the target encoding first. Naming the byte order keeps iconv from writing a
    // byte order mark, which would add a unit the other engines don't produce.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        size_t units = 0;
        if (engine == Engine::kToolbox) {
            uint64 consumed = 0;
            int32 produced = 0;
            converter->Convert(text.data(), text.size(), &consumed, output.data(), static_cast<int32>(output.size()),
                               &produced);
            units = static_cast<size_t>(produced);
        } else if (engine == Engine::kICU) {
            int32_t produced = 0;
            // Must be reset for each call, because ICU functions return at once when the status
            // already holds an error.
            UErrorCode status = U_ZERO_ERROR;
            u_strFromUTF8(output.data(), static_cast<int32_t>(output.size()), &produced, text.data(),
                          static_cast<int32_t>(text.size()), &status);
            units = static_cast<size_t>(produced);
        } else {
            // iconv advances both pointers and reduces both counts, so all four are set again in
            // each iteration.
            char* in = text.data();
            size_t inLeft = text.size();
            char* out = reinterpret_cast<char*>(output.data());
            size_t outLeft = output.size() * 2;
            iconv(cd, &in, &inLeft, &out, &outLeft);
            // iconv counts bytes, so the used space is halved to give UTF-16 units.
            units = (output.size() * 2 - outLeft) / 2;
        }
        benchmark::DoNotOptimize(units);
        // Makes the buffer's address visible to the optimiser as used, so that the conversion is
        // not removed as unneeded.
        benchmark::DoNotOptimize(output.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void EncodeBench(benchmark::State& state, std::string text, Engine engine)
{
    // Made once by ICU ahead of the loop, so all three engines encode the same units.
    std::u16string units = ToUTF16(text);
    // Encoding restores the original text, so its size is enough; the extra 8 bytes are spare
    // room.
    std::vector<char> output(text.size() + 8);
    qarn::VFromUnicodeConverter* converter = qarn::VTextConverters::Get()->GetStdLibFromUnicodeConverter();
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        size_t bytes = 0;
        if (engine == Engine::kToolbox) {
            int32 consumed = 0;
            uint64 produced = 0;
            converter->Convert(units.data(), static_cast<int32>(units.size()), &consumed, output.data(), output.size(),
                               &produced);
            bytes = produced;
        } else if (engine == Engine::kICU) {
            int32_t produced = 0;
            UErrorCode status = U_ZERO_ERROR;
            u_strToUTF8(output.data(), static_cast<int32_t>(output.size()), &produced, units.data(),
                        static_cast<int32_t>(units.size()), &status);
            bytes = static_cast<size_t>(produced);
        } else {
            char* in = reinterpret_cast<char*>(units.data());
            // Two bytes per unit, since iconv takes its input length in bytes.
            size_t inLeft = units.size() * 2;
            char* out = output.data();
            size_t outLeft = output.size();
            iconv(cd, &in, &inLeft, &out, &outLeft);
            bytes = output.size() - outLeft;
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(output.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Five samples, two sizes, three engines and two directions make 60 benchmarks, with names such as
// UTF8ToUTF16/ascii/1KiB/icu. The text is built once per sample and size and given to all engines.
int RegisterAll()
{
    const std::pair<const char*, size_t> sizes[] = {{"1KiB", 1024}, {"1MiB", 1024 * 1024}};
    const std::pair<const char*, Engine> engines[] = {
        {"toolbox", Engine::kToolbox}, {"icu", Engine::kICU}, {"iconv", Engine::kIconv}};
    for (const Sample& sample : kSamples) {
        for (const auto& [sizeName, size] : sizes) {
            std::string text = MakeText(sample.paragraph, size);
            for (const auto& [engineName, engine] : engines) {
                std::string suffix = std::string(sample.name) + "/" + sizeName + "/" + engineName;
                benchmark::RegisterBenchmark(("UTF8ToUTF16/" + suffix).c_str(), DecodeBench, text, engine);
                benchmark::RegisterBenchmark(("UTF16ToUTF8/" + suffix).c_str(), EncodeBench, text, engine);
            }
        }
    }
    return 0;
}

// Initialising this constant is what runs the registration, before main starts; the value itself
// has no meaning.
const int kRegistered = RegisterAll();

}  // namespace
