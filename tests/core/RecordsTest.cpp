/*
 * Tests the session records and their JSON forms. It covers CaptureSession numbering and its
 * appending and removing copies, Capture orientation, and manifest encoding with strict decoding.
 * It also covers JsonDecode integer limits, CaptureRegion JSON, and the user-facing KobaluneError
 * sentences. A bad manifest throws JsonDecodeError, while a bad region gives an empty optional.
 */
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/spool/CaptureSession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrino;
using namespace std::chrono;

namespace {

// Builds an Instant from whole seconds plus milliseconds since the clock's epoch, so tests can add
// sub-second parts that the manifest later drops.
Instant at(int64_t seconds, int64_t millis = 0) {
  return Instant{duration_cast<Instant::duration>(std::chrono::seconds(seconds) + milliseconds(millis))};
}

// Only the sequence and the pixel size vary; the id is random and the name, scale and time are
// fixed.
Capture capture(int64_t sequence, int64_t w = 100, int64_t h = 50) {
  return Capture{Uuid::random(), sequence, "x.png", w, h, 2.0, at(1'740'816'930)};
}

} // namespace

TEST(Records, NextSequenceFollowsTheHighestAndReusesAFreedTop) {
  // The last two fields are the captures and the PDF file name, here none of either.
  CaptureSession s{Uuid::random(), at(0), SessionState::open, {}, std::nullopt};
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(s.nextSequence(), 1);
  auto five = capture(5);
  // appending returns a new session rather than changing s, so the result is assigned back.
  s = s.appending(capture(1)).appending(capture(2)).appending(five);
  // nextSequence is one past the highest sequence, not the count: 1, 2 and 5 give 6.
  EXPECT_EQ(s.nextSequence(), 6);
  // Removing 5 leaves 1 and 2, so the freed top number 3 comes back.
  EXPECT_EQ(s.removing(five.id).nextSequence(), 3);
  // Removing an id that is not present returns an equal session.
  EXPECT_EQ(s.removing(Uuid::random()), s);
}

TEST(Records, LandscapeNeedsMoreWidthThanHeight) {
  // Equal sides count as not landscape; width must be strictly greater than height.
  EXPECT_FALSE(capture(1, 1000, 1000).isLandscape());
  EXPECT_TRUE(capture(1, 1001, 1000).isLandscape());
}

TEST(Records, ManifestIsSortedPrettyAndRoundTripsToTheSecond) {
  CaptureSession s{Uuid::random(), at(1'740'816'930, 750), SessionState::open, {capture(1)}, std::nullopt};
  s.captures[0].capturedAt = at(1'740'816'931, 999);
  // createdAt carries 750 ms and the capture time 999 ms, so the round trip can show both are cut
  // to whole seconds.
  std::string text = encodeManifest(s);
  // A session without a PDF name leaves that key out entirely.
  EXPECT_EQ(text.find("pdfFileName"), std::string::npos);
  EXPECT_NE(text.find("\"createdAt\": \"2025-03-01T08:15:30Z\""), std::string::npos);
  // Keys are sorted, so "captures" precedes "createdAt", and inside a capture "capturedAt"
  // precedes "fileName".
  EXPECT_LT(text.find("\"captures\""), text.find("\"createdAt\""));
  EXPECT_LT(text.find("\"capturedAt\""), text.find("\"fileName\""));
  EXPECT_NE(text.find("\n  "), std::string::npos);
  EXPECT_NE(text.find(s.id.text()), std::string::npos);

  auto back = decodeManifest(text);
  auto expected = s;
  // The decoded session equals the original only after both times are truncated, e.g. 30.750 s
  // becomes 30 s.
  expected.createdAt = truncatedToSeconds(s.createdAt);
  expected.captures[0].capturedAt = truncatedToSeconds(s.captures[0].capturedAt);
  EXPECT_EQ(back, expected);

  // markArchived returns a session with the PDF name set, and that name survives a round trip.
  auto archived = s.markArchived("Ombrino-20250301-121530.pdf");
  EXPECT_EQ(decodeManifest(encodeManifest(archived)).pdfFileName, "Ombrino-20250301-121530.pdf");
}

TEST(Records, ManifestReaderIsStrictAboutShapeButNotAboutExtras) {
  const std::string id = "3F2A9C1B-0000-4000-8000-0000000000AA";
  auto manifest = [&](const std::string& state, const std::string& extra) {
    return R"({"id":")" + id + R"(","createdAt":"2025-03-01T08:15:30Z","state":")" + state + R"(","captures":[])" +
           extra + "}";
  };
  // Unknown keys and an explicit null PDF name are both accepted.
  EXPECT_NO_THROW(decodeManifest(manifest("open", R"(,"pdfFileName":null,"future":1)")));
  EXPECT_FALSE(decodeManifest(manifest("open", R"(,"pdfFileName":null)")).pdfFileName);
  EXPECT_EQ(decodeManifest(manifest("archived", "")).id.text(), id);
  const std::string lower =
      R"({"id":"3f2a9c1b-0000-4000-8000-0000000000aa","createdAt":"2025-03-01T08:15:30Z","state":"open","captures":[]})";
  // A lower-case id is accepted and comes back as upper-case text.
  EXPECT_EQ(decodeManifest(lower).id.text(), id);

  // Rejected inputs: a state other than the exact lower-case names ("Open", "closed"), an id that
  // is not a UUID, an unreadable time, and missing captures. Also rejected are a fractional
  // sequence, a sequence at the very top of int64, a top-level array, and cut-off JSON.
  for (
      const std::string& bad : {
          manifest("Open", ""),
          manifest("closed", ""),
          std::string(R"({"id":"nope","createdAt":"2025-03-01T08:15:30Z","state":"open","captures":[]})"),
          std::string(R"({"id":")" + id + R"(","createdAt":"yesterday","state":"open","captures":[]})"),
          std::string(R"({"id":")" + id + R"(","createdAt":"2025-03-01T08:15:30Z","state":"open"})"),
          std::string(
              R"({"id":")" + id + R"(","createdAt":"2025-03-01T08:15:30Z","state":"open","captures":[{"id":")" + id +
              R"(","sequence":1.5,"fileName":"a","pixelWidth":1,"pixelHeight":1,"scale":1,"capturedAt":"2025-03-01T08:15:30Z"}]})"),
          std::string(
              R"({"id":")" + id + R"(","createdAt":"2025-03-01T08:15:30Z","state":"open","captures":[{"id":")" + id +
              R"(","sequence":9223372036854775807,"fileName":"a","pixelWidth":1,"pixelHeight":1,"scale":1,"capturedAt":"2025-03-01T08:15:30Z"}]})"),
          std::string("[]"),
          std::string("{\"id\":"),
      }) {
    EXPECT_THROW(decodeManifest(bad), JsonDecodeError) << bad;
  }
}

TEST(Records, IntegersMustFitSignedSixtyFourBits) {
  struct Case {
    const char* number;
    std::optional<int64_t> value; // none: unreadable
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // one past the top: the parser holds it unsigned
      {"18446744073709551615", std::nullopt}, // would wrap to -1
      {"18446744073709551616", std::nullopt}, // beyond 64 bits: the parser falls back to a double
      {"-9223372036854775809", std::nullopt},
      {"1e3", std::nullopt},
      {"2.0", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each number is put in a one-key object and read back through integer, which must either give
    // the exact value or throw.
    auto object = JsonDecode::parseObject(std::string(R"({"n":)") + c.number + "}");
    if (c.value) {
      EXPECT_EQ(JsonDecode::integer(object, "n"), *c.value) << c.number;
    } else {
      EXPECT_THROW(JsonDecode::integer(object, "n"), JsonDecodeError) << c.number;
    }
  }
}

TEST(Records, RegionJsonIsCompactInFieldOrder) {
  CaptureRegion r{7, Rect{-100, 20.5, 300, 400}, 2.0};
  // Fields keep their declared order, rect is written as two two-number arrays, and every double
  // carries a decimal point even when it is whole.
  EXPECT_EQ(encodeRegion(r), R"({"displayID":7,"rect":[[-100.0,20.5],[300.0,400.0]],"capturedScale":2.0})");
  EXPECT_EQ(decodeRegion(encodeRegion(r)), r);
  // Plain integers are accepted where doubles are expected.
  EXPECT_EQ(decodeRegion(R"({"displayID":7,"rect":[[1,2],[3,4]],"capturedScale":2})"),
            (CaptureRegion{7, Rect{1, 2, 3, 4}, 2}));
  // Invalid JSON, a missing capturedScale and a flat rect array each give an empty optional.
  EXPECT_FALSE(decodeRegion("not json"));
  EXPECT_FALSE(decodeRegion(R"({"displayID":7,"rect":[[1,2],[3,4]]})"));
  EXPECT_FALSE(decodeRegion(R"({"displayID":7,"rect":[1,2,3,4],"capturedScale":2})"));
  // Equality includes the captured scale.
  EXPECT_NE((CaptureRegion{7, Rect{1, 2, 3, 4}, 2}), (CaptureRegion{7, Rect{1, 2, 3, 4}, 1}));
}

TEST(Records, ErrorDescriptionsAreTheUsersSentences) {
  // Each kind has its own fixed sentence. spoolWriteFailed, captureFailed and pdfCompositionFailed
  // append the underlying text; oneDriveFolderUnavailable puts its path inside the sentence.
  // manifestCorrupt and displayNoLongerConnected leave their argument out.
  EXPECT_EQ(KobaluneError::spoolWriteFailed("/p", "open failed: No such file or directory").errorDescription(),
            "The screenshot could not be saved. open failed: No such file or directory");
  EXPECT_EQ(KobaluneError::oneDriveFolderUnavailable("/Users/a/OneDrive").errorDescription(),
            "Your OneDrive folder is not available: /Users/a/OneDrive. Check that OneDrive is signed in, or choose "
            "another folder in Settings.");
  EXPECT_EQ(KobaluneError::displayNoLongerConnected(3).errorDescription(),
            "The display used for capture is no longer connected.");
  EXPECT_EQ(KobaluneError::captureFailed("x").errorDescription(), "The screenshot could not be taken. x");
  EXPECT_EQ(KobaluneError::pdfCompositionFailed("y").errorDescription(), "The PDF could not be built. y");
  EXPECT_EQ(KobaluneError::manifestCorrupt("/p").errorDescription(),
            "This session's file is damaged and cannot be opened.");
  EXPECT_EQ(KobaluneError::noRegionRemembered().errorDescription(),
            "No capture region is set. Choose 'Re-select area' from the Ombrino menu.");
}
