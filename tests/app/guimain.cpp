// Entry point of the GUI tests: one application object on Qt's offscreen platform for all of them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "freshsettings.h"
#include "tapplication.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    testing::InitGoogleTest(&argc, argv);
    hexpeek::test::UseFreshSettings();
    hexpeek::TApplication application(argc, argv);
    application.SetTitle("Nibblot");
    return RUN_ALL_TESTS();
}
