// Removes the test program's own settings file around every test, so no test sees another's settings.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "cp932.h"
#include "filename.h"

namespace hexpeek::test {

/// The settings file that a main window made by this program reads and writes: beside the executable.
inline std::string OwnSettingsFile() { return cp932::ToUtf8(ChangeFileExt(GetModuleFileNameA(), ".INI")); }

class FreshSettings : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { unlink(OwnSettingsFile().c_str()); }
    void OnTestProgramEnd(const testing::UnitTest&) override { unlink(OwnSettingsFile().c_str()); }
};

/// Installs FreshSettings; call after InitGoogleTest.
inline void UseFreshSettings() { testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings); }

}  // namespace hexpeek::test
