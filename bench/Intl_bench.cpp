// The language-rule comparison of strings against ICU's ucol_strcoll on the same pairs of texts in
// the same run. ICU's collators get the settings ours use (primary strength for loose comparisons,
// tertiary for strict ones, normalisation on), so the difference is the cost of our layer: the
// task's manager, the collator's virtual call, the empty-text rule and, for strict comparisons,
// keeping width out of the order. The noise of a shared machine is best evened out with
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <string>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString.h"

namespace {

using qarn::int32;
using qarn::VString;

struct MemoryManagerSetup {
    MemoryManagerSetup() { qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem); }
} gMemoryManagerSetup;

// Words as people name things: plain, capitalised, accented, German, with digits, a few Japanese.
std::vector<VString> Words()
{
    static const char* const kStems[] = {
        "report", "Report", "r\xC3\xA9sum\xC3\xA9", "RESUME", "Stra\xC3\x9F" "e", "strasse", "caf\xC3\xA9",
        "Cafe", "na\xC3\xAF" "ve", "file", "File10", "file9", "\xC3\x84rger", "arger", "\xE3\x81\x8B\xE3\x81\xAA",
        "\xE3\x82\xAB\xE3\x83\x8A", "invoice", "Invoices", "\xC3\xA9l\xC3\xA8ve", "eleve",
    };
    std::vector<VString> words;
    uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string word = kStems[(seed >> 16) % (sizeof(kStems) / sizeof(kStems[0]))];
        seed = seed * 1103515245u + 12345u;
        word += ' ';
        word += std::to_string((seed >> 16) % 500);
        words.push_back(qarn::FromUTF8(word));
    }
    return words;
}

const std::vector<VString>& Data()
{
    static const std::vector<VString> words = Words();
    return words;
}

// Both sides use the rules of English (United States): run with an English or POSIX locale.
bool RulesAreEnglish(benchmark::State& state)
{
    if (qarn::VTask::GetCurrentIntlManager()->GetCollationDialectCode() == 0x409)
        return true;
    state.SkipWithError("run with LANG=C or an English locale, so both sides use the same rules");
    return false;
}

UCollator* OpenPeer(UColAttributeValue strength)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    return collator;
}

void CompareOurs(benchmark::State& state, bool diacritical)
{
    if (!RulesAreEnglish(state))
        return;
    const std::vector<VString>& words = Data();
    size_t n = words.size();
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += words[i].CompareToString(words[(i * 7 + 3) % n], diacritical);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void ComparePeer(benchmark::State& state, UColAttributeValue strength)
{
    if (!RulesAreEnglish(state))
        return;
    const std::vector<VString>& words = Data();
    UCollator* collator = OpenPeer(strength);
    size_t n = words.size();
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const VString& a = words[i];
            const VString& b = words[(i * 7 + 3) % n];
            sum += ucol_strcoll(collator, a.GetCPointer(), a.GetLength(), b.GetCPointer(), b.GetLength());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    ucol_close(collator);
}

void BM_Compare_Loose_VString(benchmark::State& state) { CompareOurs(state, false); }
void BM_Compare_Loose_ucol_strcoll(benchmark::State& state) { ComparePeer(state, UCOL_PRIMARY); }
void BM_Compare_Strict_VString(benchmark::State& state) { CompareOurs(state, true); }
void BM_Compare_Strict_ucol_strcoll(benchmark::State& state) { ComparePeer(state, UCOL_TERTIARY); }
BENCHMARK(BM_Compare_Loose_VString);
BENCHMARK(BM_Compare_Loose_ucol_strcoll);
BENCHMARK(BM_Compare_Strict_VString);
BENCHMARK(BM_Compare_Strict_ucol_strcoll);

// Pattern matching: the ASCII walk decides most patterns without the collator.
void BM_Like_VString(benchmark::State& state)
{
    const std::vector<VString>& words = Data();
    VString pattern("re@ 1@");
    for (auto _ : state) {
        int matches = 0;
        for (const VString& word : words)
            matches += word.EqualToString_Like(pattern) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_Like_VString);

}  // namespace
