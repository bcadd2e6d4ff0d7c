// The model as plain state: its writes, its change signals and what it derives.
#include "app/model/AppModel.hpp"
#include "tests/support/RecordingCommands.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

// The same text twice and then a clear give two signals: the repeated write changes nothing, and
// the reset to nullopt does. Afterwards statusLine reads as a null QString.
TEST(AppModelState, SignalsOnlyWhenAValueChanges) {
  AppModel model;
  QSignalSpy status(&model, &AppModel::statusLineChanged);
  model.setStatus(QString("Captured page 1."));
  model.setStatus(QString("Captured page 1."));
  model.setStatus(std::nullopt);
  EXPECT_EQ(status.count(), 2);
  EXPECT_TRUE(model.statusLine().isNull());

  QSignalSpy icon(&model, &AppModel::iconStateChanged);
  model.setScreenRecordingGranted(false);
  EXPECT_EQ(model.iconState(), MenuIconState::recordingMissing());
  // Once the permission is missing the icon stays at recordingMissing, so starting a capture emits
  // no second icon signal.
  model.setIsCapturing(true); // hidden by the missing permission
  EXPECT_EQ(icon.count(), 1);
}

TEST(AppModelState, CommentedReturnsAreTheCommentedOfAllInTheirOrder) {
  AppModel model;
  QSignalSpy all(&model, &AppModel::allReturnsChanged);
  QSignalSpy commented(&model, &AppModel::commentedReturnsChanged);
  // Only a and c carry page lists, so the commented list is a then c, in the order of the full
  // list.
  const auto a = returnedDocument("a.pdf", 30, {1}), b = returnedDocument("b.pdf", 20),
             c = returnedDocument("c.pdf", 10, {2, 3});
  model.setAllReturns({a, b, c});
  EXPECT_EQ(model.commentedReturns(), (std::vector<ReturnedDocument>{a, c}));
  EXPECT_EQ(commented.count(), 1);

  // An uncommented return more changes the list, not the commented ones.
  model.setAllReturns({returnedDocument("d.pdf", 40), a, b, c});
  // Adding the uncommented d changes the full list but leaves the commented one equal, so only
  // allReturnsChanged fires.
  EXPECT_EQ(all.count(), 2);
  EXPECT_EQ(commented.count(), 1);

  model.setAllReturns({});
  EXPECT_TRUE(model.commentedReturns().empty());
  EXPECT_EQ(commented.count(), 2);
}

TEST(AppModelState, RevealingFollowsTheRevealablePdf) {
  AppModel model;
  QSignalSpy can(&model, &AppModel::canRevealLastPDFChanged);
  EXPECT_FALSE(model.canRevealLastPDF());
  model.setRevealablePDFURL(std::filesystem::path("/out/Ombrino-1.pdf"));
  // Moving from one path to another keeps canRevealLastPDF true, so only the first set and the
  // clear each emit.
  model.setRevealablePDFURL(std::filesystem::path("/out/Ombrino-2.pdf"));
  EXPECT_TRUE(model.canRevealLastPDF());
  EXPECT_EQ(can.count(), 1);
  model.setRevealablePDFURL(std::nullopt);
  EXPECT_FALSE(model.canRevealLastPDF());
  EXPECT_EQ(can.count(), 2);
}

} // namespace
} // namespace ombrino
