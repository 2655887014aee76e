#ifndef QARN_FUZZ_SUPPORT_FUZZENVIRONMENT_H
#define QARN_FUZZ_SUPPORT_FUZZENVIRONMENT_H

namespace qarn::fuzz {

// Makes the object memory manager, as a program's entry does before anything else. The
// LLVMFuzzerInitialize of this support calls it and nothing more; a target that needs more set-up
// defines its own LLVMFuzzerInitialize, which the linker takes over that one, and calls this first.
void InitToolbox();

// Stops the run with a message on standard error when a property does not hold, so that
// libFuzzer records the input.
[[noreturn]] void Fail(const char* what);

}  // namespace qarn::fuzz

#endif
