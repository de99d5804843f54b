/*
 * Checks the screenshot loader and the data URL helper against real files in a temporary folder,
 * comparing whole JSON texts or error texts. The loading test rewrites one metadata file step by
 * step, and later steps rely on the images that earlier ones wrote, so their order matters.
 */
#include "library/screenshot_bundle_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "library/library_test_support.h"
#include "library/project_bundle.h"

namespace fw::library {
namespace {

using testing::load;
using testing::TempFolder;
using testing::write_file;

// The whole answer for "{}", then the document's fields and the refusals.
TEST(ScreenshotBundle, Loads) {
  TempFolder root;
  const std::string b = (root / "Screenshot 1.framewell").string();
  const std::string s = b + "/screenshot";
  write_file(s + "/metadata.json", "{}");
  write_file(s + "/screenshot.png", "png");
  // An empty document is enough to load: the image takes its default name, sizes become 0.0 and
  // the extra images an empty list.
  EXPECT_EQ(load(b), R"({"cursorUnionBox":null,"extraImages":[],"filePath":")" + s +
                         R"(/screenshot.png","height":0.0,"kind":"screenshot","projectDir":")" + b +
                         R"(","recordingArea":null,"sourceAreas":[],"width":0.0})");

  // Of the five extra images only "a.png" and "c.png" come through: "gone.png" has no file, 5 is
  // not a text and "x" is not an object. The object under "source_areas" shows that its type is
  // not checked.
  write_file(s + "/metadata.json", R"({"image_file": "main.png", "width": 1600, "height": 900.5,
      "recording_area": {"y": 2, "x": 1}, "cursor_union_box": null, "source_areas": {"one": 1},
      "extra_images": [{"image_file": "a.png", "width": 10, "height": 20}, {"image_file": "gone.png"},
                       {"image_file": "c.png", "height": 30}, {"image_file": 5}, "x"]})");
  write_file(s + "/main.png", "png");
  write_file(s + "/a.png", "png");
  write_file(s + "/c.png", "png");
  EXPECT_EQ(load(b), R"({"cursorUnionBox":null,"extraImages":[{"filePath":")" + s +
                         R"(/a.png","height":20.0,"width":10.0},{"filePath":")" + s +
                         R"(/c.png","height":30.0,"width":0.0}],"filePath":")" + s +
                         R"(/main.png","height":900.5,"kind":"screenshot","projectDir":")" + b +
                         R"(","recordingArea":{"x":1,"y":2},"sourceAreas":{"one":1},"width":1600.0})");

  // "gone.png" was never written, so the named image is refused although "screenshot.png" exists.
  write_file(s + "/metadata.json", R"({"source_areas": null, "image_file": "gone.png"})");
  EXPECT_EQ(load(b), "error: Screenshot file not found: " + s + "/gone.png");
  // Without "image_file" the default applies again, and the "screenshot.png" from the first step
  // satisfies it.
  write_file(s + "/metadata.json", R"({"source_areas": null})");
  EXPECT_NE(load(b).find(R"("sourceAreas":null)"), std::string::npos) << load(b);
  write_file(s + "/metadata.json", "{");
  EXPECT_TRUE(load(b).starts_with("error: parse screenshot metadata: ")) << load(b);
  // The bytes C0 AF are never valid UTF-8, so the read step fails and the error has the read
  // prefix, not the parse one.
  write_file(s + "/metadata.json", "\"\xc0\xaf\"");
  EXPECT_EQ(load(b), "error: read screenshot metadata: stream did not contain valid UTF-8");
}

TEST(ScreenshotBundle, InlineDataUrl) {
  TempFolder root;
  write_file(root / "photo.jpg", "\xff\xd8\xff\xe0");
  write_file(root / "empty.png", "");
  const auto url = [](const json::Value& source) {
    auto text = inline_screenshot_data_url(source);
    return text ? *text : "error: " + text.error();
  };
  // FF D8 FF encodes to "/9j/" and the lone E0 to "4A==". The media type stays PNG although the
  // file is named as a JPEG.
  EXPECT_EQ(url({{"filePath", (root / "photo.jpg").string()}}), "data:image/png;base64,/9j/4A==");
  // An empty file is no error; the URL just ends after the comma.
  EXPECT_EQ(url({{"filePath", (root / "empty.png").string()}}), "data:image/png;base64,");
  EXPECT_EQ(url({{"filePath", (root / "none.png").string()}}),
            "error: Could not load screenshot " + (root / "none.png").string() + ": No such file or directory (os error 2)");
  // A "filePath" that is not a text and a source that is not an object both count as a missing
  // path.
  EXPECT_EQ(url({{"filePath", 5}}), "error: Screenshot source path missing");
  EXPECT_EQ(url(json::Value::array()), "error: Screenshot source path missing");
}

}  // namespace
}  // namespace fw::library
