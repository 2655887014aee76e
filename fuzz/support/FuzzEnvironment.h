#ifndef QARN_FUZZ_SUPPORT_FUZZENVIRONMENT_H
#define QARN_FUZZ_SUPPORT_FUZZENVIRONMENT_H

namespace qarn::fuzz {

// Makes the object memory manager, as a program's entry does before anything else; every fuzz
// target calls it from LLVMFuzzerInitialize.
void InitToolbox();

// Stops the run with a message on standard error when a property does not hold, so that
// libFuzzer records the input.
[[noreturn]] void Fail(const char* what);

}  // namespace qarn::fuzz

#endif
