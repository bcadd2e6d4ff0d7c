/*
 * Checks that the fake model emits change signals only when what a value shows actually changes,
 * including a capture flag masked by the missing permission.
 */
#include "tests/support/FakeAppModel.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

TEST(FakeAppModel, SignalsOnlyWhenAValueChanges) {
  FakeAppModel model;
  QSignalSpy status(&model, &AppModel::statusLineChanged);
  model.setStatus(QString("Captured page 1."));
  model.setStatus(QString("Captured page 1."));
  model.setStatus(std::nullopt);
  // The repeated text sends nothing, so only the first set and the clearing to null count: two.
  EXPECT_EQ(status.count(), 2);
  EXPECT_TRUE(model.statusLine().isNull());

  QSignalSpy icon(&model, &AppModel::iconStateChanged);
  model.setScreenRecordingGranted(false);
  EXPECT_EQ(model.iconState(), MenuIconState::recordingMissing());
  model.setIsCapturing(true); // hidden by the missing permission
  EXPECT_EQ(icon.count(), 1);
}

} // namespace
} // namespace ombrino
