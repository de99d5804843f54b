/*
 * Pins down the URL helpers with literal inputs and results: percent coding in both directions,
 * then origins, then schemes and paths. The tables include malformed and opaque addresses, because
 * the helpers report those through an empty optional or an empty string rather than an exception.
 */
#include "webview/uri.h"

#include <gtest/gtest.h>

namespace webview {
namespace {

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // "%2e%2E%2f" shows that hex digits of either case decode, and "%C3%A9" that the result is plain
  // bytes, here the UTF-8 form of one character.
  const Case cases[] = {
      {"%2Fhome%2Fu%2Fa%20b.png", "/home/u/a b.png"},
      {"%2e%2E%2f", "../"},
      {"a+b", "a+b"},
      {"%C3%A9", "\xC3\xA9"},
      {"", ""},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"abc%zz", std::nullopt},
      {"a%00b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentEncode, RoundTripsEveryByteAndMatchesEncodeUriComponent) {
  std::string all;
  // Starts at 1 because percent_decode refuses a NUL byte, so 0 could not make the round trip.
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(percent_decode(percent_encode_component(all)), all);
  EXPECT_EQ(percent_encode_component("/home/u/My Movies/a#1?.mp4"), "%2Fhome%2Fu%2FMy%20Movies%2Fa%231%3F.mp4");
  EXPECT_EQ(percent_encode_component("-_.!~*'()"), "-_.!~*'()");
}

TEST(Origin, ComparesSchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"framewell://localhost/index.html?window=settings", "framewell://localhost"},
      {"FRAMEWELL://LocalHost", "framewell://localhost"},
      {"https://user@example.com:8443/x#y", "https://example.com:8443"},
      {"about:blank", ""},
      {"mailto:a@b.c", ""},
      {"index.html", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;

  EXPECT_TRUE(is_same_origin("framewell://localhost/a", "framewell://localhost"));
  // The whole host must match; one that merely begins with the origin's text is another origin, as
  // is the same host with a port added.
  EXPECT_FALSE(is_same_origin("framewell://localhost.evil/a", "framewell://localhost"));
  EXPECT_FALSE(is_same_origin("framewell://localhost:1/a", "framewell://localhost"));
  EXPECT_FALSE(is_same_origin("asset://localhost/a", "framewell://localhost"));
  EXPECT_FALSE(is_same_origin("about:blank", ""));
}

TEST(UrlParts, SchemeAndPathWithoutQueryOrFragment) {
  EXPECT_EQ(scheme_of("HTTPS://x"), "https");
  EXPECT_EQ(scheme_of("tel:+1"), "tel");
  // A ':' after a leading '/' ends no scheme, since a scheme must begin with a letter.
  EXPECT_EQ(scheme_of("/a:b"), "");
  EXPECT_EQ(path_of("asset://localhost/%2Fa%2Fb?x=1#f"), "/%2Fa%2Fb");
  EXPECT_EQ(path_of("framewell://localhost"), "/");
  EXPECT_EQ(path_of("framewell://localhost?window=x"), "/");
}

}  // namespace
}  // namespace webview
