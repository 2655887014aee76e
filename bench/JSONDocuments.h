#ifndef QARN_BENCH_JSONDOCUMENTS_H
#define QARN_BENCH_JSONDOCUMENTS_H

// The JSON documents the benchmarks parse and write, made by a fixed pseudo-random sequence so
// that the benchmark and the golden-output tests see the same bytes at any size: many small
// objects, many numbers, and long strings with escapes and non-ASCII text, each a UTF-8 array of
// at least the size asked.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qarn::bench {

inline uint32_t NextRandom(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// Each draw is taken into a named value first: the order in which the operands of + are
// evaluated is the compiler's choice, and the documents must not depend on it.
inline std::string SmallObjectsDocument(size_t size)
{
    std::string text = "[";
    uint32_t seed = 1;
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0)
            text += ",";
        const uint32_t fraction = NextRandom(seed) % 100;
        const uint32_t whole = NextRandom(seed) % 1000;
        const bool active = NextRandom(seed) % 2 != 0;
        const uint32_t name = NextRandom(seed) % 10000;
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item" + std::to_string(name) +
                "\",\"active\":" + (active ? "true" : "false") + ",\"score\":" + std::to_string(whole) + "." +
                std::to_string(fraction) + ",\"tags\":[\"a\",\"b\"],\"parent\":null}";
    }
    return text + "]";
}

inline std::string NumbersDocument(size_t size)
{
    std::string text = "[";
    uint32_t seed = 2;
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0)
            text += ",";
        switch (i % 4) {
            case 0: text += std::to_string(NextRandom(seed)); break;
            case 1: {
                const uint32_t whole = NextRandom(seed) % 1000;
                const uint32_t fraction = NextRandom(seed);
                // Appended piece by piece: GCC 12's Release build sees a false overlap in a chain of +.
                text += '-';
                text += std::to_string(whole);
                text += '.';
                text += std::to_string(fraction);
                break;
            }
            case 2: {
                const uint32_t exponent = NextRandom(seed) % 200;
                const uint32_t mantissa = NextRandom(seed) % 100;
                text += std::to_string(mantissa);
                text += ".5e";
                text += std::to_string(exponent);
                break;
            }
            default:
                text += "0.";
                text += std::to_string(NextRandom(seed));
                break;
        }
    }
    return text + "]";
}

inline std::string LongStringsDocument(size_t size)
{
    const std::string pieces[] = {"plain words ", "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ",
                                  "quote \\\" ", "tab\\t", "new\\nline ", "\\u00e9\\u20ac ", "slash / ",
                                  "emoji \xF0\x9F\x98\x80 "};
    std::string text = "[";
    uint32_t seed = 3;
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0)
            text += ",";
        text += "\"";
        for (int k = 0; k < 400; ++k)
            text += pieces[NextRandom(seed) % 9];
        text += "\"";
    }
    return text + "]";
}

// One object holding the three kinds, a third of the size each: the large document whose
// parsing, freeing and memory are measured.
inline std::string MixedDocument(size_t size)
{
    return "{\"objects\":" + SmallObjectsDocument(size / 3) + ",\"numbers\":" + NumbersDocument(size / 3) +
           ",\"strings\":" + LongStringsDocument(size / 3) + "}";
}

}  // namespace qarn::bench

#endif
