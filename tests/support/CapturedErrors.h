/*
 * Turns the errors a call reports into plain values that a test can compare. Capture runs the call
 * under its own error context and keeps the errors, from which codes and named parameters can then
 * be read by position. The small converters go between VString and UTF-8 strings.
 */
#ifndef QARN_TESTS_SUPPORT_CAPTUREDERRORS_H
#define QARN_TESTS_SUPPORT_CAPTUREDERRORS_H

#include <string>
#include <vector>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::test {

inline VString U8(const std::string& utf8)
{
    VString text;
    text.FromBlock(utf8.data(), utf8.size(), CS_UTF_8);
    return text;
}

inline std::string Utf8(const VString& text)
{
    return ToUTF8(text);
}

// The code of the system's error number.
inline VError Posix(int number) { return MakePosixVError(number); }

// The codes of the errors a context collected, oldest first.
inline std::vector<VError> Codes(const VErrorContext& context)
{
    std::vector<VError> codes;
    for (const auto& error : context.GetErrors())
        codes.push_back(error->GetError());
    return codes;
}

inline std::vector<VError> Codes(const StErrorContextInstaller& installer)
{
    return Codes(*installer.GetContext());
}

// The errors a call pushed, oldest first, kept after the call's context is gone.
struct CapturedErrors {
    std::vector<VRefPtr<VErrorBase>> fErrors;

    std::vector<VError> Codes() const
    {
        std::vector<VError> codes;
        for (const auto& error : fErrors)
            codes.push_back(error->GetError());
        return codes;
    }
    // An index past the end yields an empty string, so a missing error shows up as a failed
    // comparison and not as a crash.
    std::string Text(size_t index, const char* name) const
    {
        VString value;
        if (index < fErrors.size())
            fErrors[index]->GetParameters().GetString(name, value);
        return ToUTF8(value);
    }
    // The -1 stands when there is no error at that index.
    int32 Number(size_t index, const char* name) const
    {
        int32 value = -1;
        if (index < fErrors.size())
            fErrors[index]->GetParameters().GetLong(name, value);
        return value;
    }
};

// The errors are copied into the result before the context is flushed; the other order could lose
// them. An exception from the call passes through, and nothing is returned.
template <class Call>
CapturedErrors Capture(Call&& call)
{
    StErrorContextInstaller installer(true, true);
    call();
    CapturedErrors captured;
    for (const auto& error : installer.GetContext()->GetErrors())
        captured.fErrors.push_back(error);
    installer.GetContext()->Flush();
    return captured;
}

}  // namespace qarn::test

#endif
