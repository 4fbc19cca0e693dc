// Entry point of the GUI tests: one application object for all of them, on Qt's offscreen platform
// unless the tests need a real X server (HEXPEEK_TEST_ON_X).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "freshsettings.h"
#include "tapplication.h"

int main(int argc, char** argv)
{
#ifndef HEXPEEK_TEST_ON_X
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
#endif
    testing::InitGoogleTest(&argc, argv);
    hexpeek::test::UseFreshSettings();
    hexpeek::TApplication application(argc, argv);
    application.SetTitle("Nibblot");
    return RUN_ALL_TESTS();
}
