#ifndef QARN_TESTS_JSON_JSONTESTSUPPORT_H
#define QARN_TESTS_JSON_JSONTESTSUPPORT_H

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ProcessTest.h"

namespace qarn::test {

using JSONTest = ProcessTest;

}  // namespace qarn::test

#endif
