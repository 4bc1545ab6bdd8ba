#pragma once

// QtTest's waiting checks report to QtTest's own result log, which a
// GoogleTest program never reads: a check that timed out passed silently.
// These versions wait the same way and fail the GoogleTest test (and leave
// the test function, as QtTest's do). Every test source gets them through the
// test programs' precompiled header.
#include <gtest/gtest.h>

#include <QTest>

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                  \
    do {                                                                         \
        if (!QTest::qWaitFor([&]() { return bool(expr); }, timeout))             \
            GTEST_FAIL() << "waited " << (timeout) << " ms in vain for: " #expr; \
    } while (false)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                   \
    do {                                                                                     \
        static_cast<void>(QTest::qWaitFor([&]() { return (expr) == (expected); }, timeout)); \
        ASSERT_EQ(expr, expected) << "after waiting " << (timeout) << " ms";                 \
    } while (false)

#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
