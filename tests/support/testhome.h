#pragma once

// Every test runs in a temporary home: HOME, TMPDIR and XDG_RUNTIME_DIR point at
// fresh folders that are removed when the test ends, so no test can touch the
// user's real data folder. They must be set before the application object exists.

#include <QString>
#include <QtTest>

namespace cvtest {

// Creates the temporary home (once per process) and points the environment at it.
// Returns the home folder.
QString setUpTemporaryHome();

// The temporary home of this process (empty before setUpTemporaryHome()).
QString temporaryHome();

// Removes every file below the temporary home and recreates HOME, TMPDIR and
// XDG_RUNTIME_DIR empty; for tests that want a fresh data folder per case.
void resetTemporaryHome();

// The build folder (CV_BUILD_DIR, set by CTest) and source folder (CV_SOURCE_DIR).
QString buildDir();
QString sourceDir();

}  // namespace cvtest

#if defined(CV_TEST_GUI)
#include <QApplication>
#define CV_TEST_APP QApplication
#else
#include <QCoreApplication>
#define CV_TEST_APP QCoreApplication
#endif

// Use in place of QTEST_MAIN / QTEST_GUILESS_MAIN.
#define CV_TEST_MAIN(TestObject)                 \
    int main(int argc, char** argv) {            \
        cvtest::setUpTemporaryHome();            \
        CV_TEST_APP app(argc, argv);             \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                           \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }
