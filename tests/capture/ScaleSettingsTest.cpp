/*
 * Runs scaleSettingsNeedQt on each shared case, passing its environment lookup and resource text,
 * and prints both when it disagrees.
 */
#include "platform/linux/ScaleSettings.hpp"
#include "tests/capture/ScaleSettingsCases.hpp"

#include <gtest/gtest.h>

using namespace ombrino;

TEST(ScaleSettings, QtStartsOnlyForSettingsThatScale) {
  for (const auto& c : test::scaleSettingsCases) {
    EXPECT_EQ(scaleSettingsNeedQt(test::CaseEnvironment(c), c.resources), c.needsQt)
        << c.environment << " | " << c.resources;
  }
}
