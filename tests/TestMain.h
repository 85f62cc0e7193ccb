#pragma once

// How a test program starts and what its exit code tells ctest: the number of failed cases; or,
// when nothing failed but a case could not run because a fixture from outside the repository is
// missing (the Jet files, a print or database server), skippedExitCode, which ctest shows as
// skipped. A case skipped with a plain QSKIP, because it does not apply, leaves the code as it is.

#include <QtTest>

namespace TestMain {

// The tests' SKIP_RETURN_CODE (tests/CMakeLists.txt).
inline constexpr int skippedExitCode = 77;

inline bool &fixtureMissing()
{
    static bool missing = false;
    return missing;
}

template <typename Application, typename TestObject>
int run(int argc, char *argv[])
{
    // Run directly, a program behaves as under ctest: no display needed, a hung case fails. The
    // screen is a desktop's, on which every window's designed place fits (the offscreen platform's
    // own is 800 x 800 pixels).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ANKETA_SOURCE_DIR "/tests/desktop-screen.json");
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "60000");
    Application application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject test;
    const int failures = QTest::qExec(&test, argc, argv);
    if (failures == 0)
        return fixtureMissing() ? skippedExitCode : 0;
    // A count of failures must not read as a skip.
    return failures == skippedExitCode ? failures + 1 : failures;
}

}  // namespace TestMain

#define TEST_MAIN(TestObject)                                                                                          \
    int main(int argc, char *argv[]) { return TestMain::run<QApplication, TestObject>(argc, argv); }

#define TEST_GUILESS_MAIN(TestObject)                                                                                  \
    int main(int argc, char *argv[]) { return TestMain::run<QCoreApplication, TestObject>(argc, argv); }

// Skips the case (from the case or its _data function) because a fixture from outside is missing.
#define SKIP_WITHOUT_FIXTURE(message)                                                                                  \
    do {                                                                                                               \
        TestMain::fixtureMissing() = true;                                                                             \
        QSKIP(message);                                                                                                \
    } while (false)
