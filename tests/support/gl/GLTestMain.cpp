// The main of the test executables that draw with OpenGL. The shared contexts
// and the default 4.3 core format must be set before the application object
// exists, so gtest's own main does not do; listing the tests needs no display.

#include "render/gl/OpenGLSetup.h"

#ifdef TARNWELL_GL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    prepareOpenGL();
    TestApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
