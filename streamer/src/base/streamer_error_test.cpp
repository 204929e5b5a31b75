#include "base/streamer_error.h"

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

TEST(StreamerErrorCategoryTest, MessagesOfKnownAndUnknownCodes) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {0, "success"},
      {11, "video decode failed"},
      {103, "pobo rpc error"},
      {1010, "tls certificate verify failed"},
      {9021, "state: dtls connected"},
      {9999, "unknown error code"},
      {-100, "frame quality not match"},
      {33, "unknown error (33)"},
      {-5, "unknown error (-5)"},
      {10000, "unknown error (10000)"},
      {1003, "unknown error (1003)"},
      {9022, "unknown error (9022)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(streamerErrorCategory().message(c.code), c.message) << c.code;
  }
}

TEST(StreamerErrorCategoryTest, CodesCompareByValueAndCategory) {
  EXPECT_STREQ(streamerErrorCategory().name(), "StreamerErrorCategory");
  std::error_code a = make_error_code(StreamerError::kVideoDecodeFailed);
  std::error_code b = StreamerError::kVideoDecodeFailed;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.value(), 11);
  EXPECT_EQ(&a.category(), &streamerErrorCategory());
  EXPECT_NE(a, std::error_code(11, std::generic_category()));
  EXPECT_EQ(a.message(), "video decode failed");
}

}  // namespace
}  // namespace orvo::streamer
