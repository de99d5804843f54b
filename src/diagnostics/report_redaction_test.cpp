// What a crash report hides: home folder forms, project bundle names, hardware identifier values.
#include "diagnostics/report_redaction.h"

#include <gtest/gtest.h>

#include <array>

namespace fw::diagnostics {
namespace {

// Runs the redactor over plain, percent-encoded and backslash-escaped paths, with the prefixes
// built by project_prefixes handed on to redact_report_text as a crash report would need them.
TEST(ReportRedaction, HidesHomeFormsAndProjectNames) {
  const std::string home = "/home/user1";
  const auto prefixes = project_prefixes("/home/user1/Videos/Framewell/Projects", home);
  // Compares the whole list, so order and count matter: the plain form, the percent-encoded form
  // with upper-case hex digits, and that encoded form in lower case. The home folder is already
  // "~" in them, so they match text whose home part has been replaced first.
  ASSERT_EQ(prefixes, (std::vector<std::string>{"~/Videos/Framewell/Projects/", "~%2FVideos%2FFramewell%2FProjects%2F",
                                                "~%2fvideos%2fframewell%2fprojects%2f"}));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/home/user1/Videos/Framewell/Projects/Demo 2.framewell/recording/recording.mp4",
       "~/Videos/Framewell/Projects/[project].framewell/recording/recording.mp4"},
      {"/home/user1t", "~t"},  // plain substring: hides more, never less
      {"%2Fhome%2Fuser1%2FVideos%2FFramewell%2FProjects%2FMy%20Demo.framewell",
       "~%2FVideos%2FFramewell%2FProjects%2F[project].framewell"},
      {"%2fhome%2fuser1%2fvideos%2fframewell%2fprojects%2fx.framewell", "~%2fvideos%2fframewell%2fprojects%2f[project].framewell"},
      {"\\/home\\/user1\\/Videos\\/Framewell\\/Projects\\/Demo.framewell", "~\\/Videos\\/Framewell\\/Projects\\/Demo.framewell"},
      // A Projects path without a bundle on its line loses nothing, even with a bundle on a later line.
      {"/home/user1/Videos/Framewell/Projects/\nkeep this\nother.framewell", "~/Videos/Framewell/Projects/\nkeep this\nother.framewell"},
      {"a /home/user1/Videos/Framewell/Projects/A.framewell b /home/user1/Videos/Framewell/Projects/B.framewell",
       "a ~/Videos/Framewell/Projects/[project].framewell b ~/Videos/Framewell/Projects/[project].framewell"},
      {"line\r\nend\n", "line\nend"},
      {"line\n\n", "line\n"},
  };
  // Two bundles on one line are both hidden, so a match must end at the nearest bundle suffix, not
  // the last. Line ends are normalized too: "line\r\nend\n" loses its carriage return and final
  // newline, while "line\n\n" loses just one newline.
  for (const auto& c : cases) EXPECT_EQ(redact_report_text(c.in, home, prefixes), c.out) << c.in;
}

TEST(ReportRedaction, ALibraryRootOutsideHomeKeepsItsPath) {
  // The root has a trailing slash here and none in the test above; both must give prefixes that
  // end in a single separator.
  const auto prefixes = project_prefixes("/srv/lib/Projects/", "/home/u");
  EXPECT_EQ(prefixes.front(), "/srv/lib/Projects/");
  EXPECT_EQ(redact_report_text("/srv/lib/Projects/Secret.framewell/x", "/home/u", prefixes), "/srv/lib/Projects/[project].framewell/x");
  // Without a home folder the other steps still run.
  EXPECT_EQ(redact_report_text("/srv/lib/Projects/S.framewell\n  Hardware UUID: 1", "", prefixes),
            "/srv/lib/Projects/[project].framewell\n  Hardware UUID: [redacted]");
}

// A key counts at the start of a line after optional white space, here also the no-break space C2
// A0, and needs a colon after it. Case matters, and "Hardware UUIDs" is a different key.
TEST(ReportRedaction, HardwareIdentifierLines) {
  constexpr std::array<std::string_view, 4> keys = {"Serial Number (system)", "Hardware UUID", "Provisioning UDID",
                                                    "Activation Lock Status"};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"      Serial Number (system): X", "      Serial Number (system): [redacted]"},
      {"Hardware UUID : X", "Hardware UUID: [redacted]"},
      {"\xC2\xA0Provisioning UDID:x", "\xC2\xA0Provisioning UDID: [redacted]"},
      {"Hardware UUIDs: X", "Hardware UUIDs: X"},
      {"hardware uuid: X", "hardware uuid: X"},
      {"Activation Lock Status", "Activation Lock Status"},
  };
  // The colon's spacing is rewritten, so "UUID : X" and "UDID:x" both end in ": [redacted]".
  for (const auto& c : cases) EXPECT_EQ(redact_hardware_identifiers(c.in, keys), c.out) << c.in;
}

TEST(ReportRedaction, PercentEncodesBytes) {
  // Encoding goes by byte, not by character: "é" is two bytes in UTF-8 and becomes %C3%A9.
  EXPECT_EQ(percent_encode("a-z_0.9~/ é"), "a-z_0.9~%2F%20%C3%A9");
}

}  // namespace
}  // namespace fw::diagnostics
