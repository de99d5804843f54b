/*
 * Runs serve_asset against real files in a temporary folder where only Pictures is in scope and
 * Documents is not. The fixture builds the tree and the scope, get turns a path into a request,
 * and body reads the answer back whether it is a file slice or bytes in memory. The tests compare
 * statuses, headers and exact bytes, including paths that try to leave the scope by "..", by
 * encoding or through a symbolic link.
 */
#include "webview/asset_protocol.h"
#include "webview/uri.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace webview {
namespace {

namespace fs = std::filesystem;
constexpr const char* kOrigin = "framewell://localhost";

class AssetProtocol : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders;
    // leftovers of an earlier run under the same id are removed first.
    root_ = fs::temp_directory_path() / ("webview-asset-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Pictures/sub");
    fs::create_directories(root_ / "Documents");
    // Byte i is i * 7 modulo 256. As 7 is odd, the values repeat only after 256 bytes, so a range
    // that is off by a few bytes shows up: byte 990 is 18, byte 991 is 25.
    for (int i = 0; i < 1000; ++i) data_.push_back(static_cast<char>(i * 7));
    std::ofstream(root_ / "Pictures/clip.mp4", std::ios::binary) << data_;
    std::ofstream(root_ / "Documents/secret.txt") << "secret";
    fs::create_symlink(root_ / "Documents/secret.txt", root_ / "Pictures/link.txt");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without the
    // FIFO.
    ASSERT_EQ(::mkfifo((root_ / "Pictures/pipe.mp4").c_str(), 0600), 0);
    // Must follow the creation, because canonical fails on a missing path. Paths built from root_
    // afterwards agree with what realpath yields, even if the temporary folder is reached through
    // a link.
    root_ = fs::canonical(root_);
    scope_.allow((root_ / "Pictures/**").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  Response get(const std::string& path, Headers headers = {}, std::string method = "GET") const {
    return serve_asset({asset_url(path), std::move(method), std::move(headers), "main"}, scope_, kOrigin);
  }
  std::string body(const Response& r) const {
    if (r.file) {
      const auto bytes = read_slice(*r.file);
      // A failed read becomes a text that no expected body equals, so the comparison fails
      // visibly.
      return bytes ? std::string(bytes->begin(), bytes->end()) : "<read error>";
    }
    return std::string(r.body.begin(), r.body.end());
  }

  fs::path root_;
  std::string data_;
  AssetScope scope_;
};

TEST_F(AssetProtocol, StatusBodyAndHeadersByCase) {
  const std::string clip = (root_ / "Pictures/clip.mp4").string();
  // An empty range means that no Range header is sent; an empty content_range means that the
  // answer must not carry a value for it.
  struct Case {
    std::string uri_path;
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {clip, "", 200, "", data_},
      {clip, "bytes=0-99", 206, "bytes 0-99/1000", data_.substr(0, 100)},
      {clip, "bytes=-10", 206, "bytes 990-999/1000", data_.substr(990)},
      {clip, "bytes=2000-", 416, "bytes */1000", ""},
      {clip, "bytes=oops", 200, "", data_},
      {(root_ / "Pictures/missing.mp4").string(), "", 404, "", ""},
      {(root_ / "Documents/secret.txt").string(), "", 403, "", ""},
      {(root_ / "Documents/missing.txt").string(), "", 403, "", ""},          // outside even lexically
      {(root_ / "Pictures/../Documents/secret.txt").string(), "", 403, "", ""},  // ".." inside the path
      {(root_ / "Pictures/sub/../../Documents/secret.txt").string(), "", 403, "", ""},
      {(root_ / "Pictures/link.txt").string(), "", 403, "", ""},  // symlink leaving the scope
      {(root_ / "Pictures/sub").string(), "", 404, "", ""},       // a folder is not a file
      {(root_ / "Pictures/pipe.mp4").string(), "", 404, "", ""},  // nor a FIFO, opened without waiting for a writer
  };
  for (const auto& c : cases) {
    Headers headers;
    if (!c.range.empty()) headers.emplace_back("Range", c.range);
    const Response r = get(c.uri_path, headers);
    SCOPED_TRACE(c.uri_path + " " + c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(find_header(r.headers, "content-range").value_or(""), c.content_range);
    EXPECT_EQ(body(r), c.body);
    // Checked for each row, so the 403, 404 and 416 answers must carry the CORS headers as well.
    EXPECT_EQ(find_header(r.headers, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(find_header(r.headers, "Access-Control-Expose-Headers"), "Content-Range, Content-Length, Accept-Ranges");
    EXPECT_EQ(find_header(r.headers, "Accept-Ranges"), "bytes");
  }
  EXPECT_EQ(get(clip).mime, "video/mp4");
  EXPECT_EQ(find_header(get(clip, {{"Range", "bytes=0-99"}}).headers, "Content-Length"), "100");
}

// Percent-encoded dots and slashes are decoded before the path is canonicalised, never after.
TEST_F(AssetProtocol, EncodedDotDotCannotLeaveTheScope) {
  // Put together by hand, since asset_url would encode the percent signs of the suffix again. It
  // decodes to Pictures/../Documents/secret.txt, which exists but lies outside the scope.
  const std::string uri = "asset://localhost/" + percent_encode_component((root_ / "Pictures").string()) +
                          "%2F%2E%2E%2FDocuments%2Fsecret.txt";
  EXPECT_EQ(serve_asset({uri, "GET", {}, ""}, scope_, kOrigin).status, 403);
  // Encoded twice, the slashes decode once: "%2F..%2F" stays part of one name inside the scope.
  const std::string twice = "asset://localhost/" + percent_encode_component((root_ / "Pictures").string()) +
                            "%2F%252E%252E%252FDocuments%252Fsecret.txt";
  const Response r = serve_asset({twice, "GET", {}, ""}, scope_, kOrigin);
  // One decoding leaves the single name "%2E%2E%2FDocuments%2Fsecret.txt" inside Pictures. No such
  // file exists and its lexical form is in scope, hence 404 and not 403.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(body(r), "");
  // "zz" is not a hex pair, so the request ends with 400 before the file system is asked.
  EXPECT_EQ(serve_asset({"asset://localhost/%zz", "GET", {}, ""}, scope_, kOrigin).status, 400);
}

TEST_F(AssetProtocol, SeveralRangesAnswerMultipartByteranges) {
  // The open range "998-" must end at the last byte, 999, and the space after the comma must be
  // accepted.
  const Response r = get((root_ / "Pictures/clip.mp4").string(), {{"Range", "bytes=0-1, 998-"}});
  ASSERT_EQ(r.status, 206);
  ASSERT_TRUE(r.mime.starts_with("multipart/byteranges; boundary="));
  // The boundary is random for each answer, so the expected text is built around the one announced
  // in the MIME type.
  const std::string mark = r.mime.substr(r.mime.find('=') + 1);
  const std::string expected = "--" + mark + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-1/1000\r\n\r\n" +
                               data_.substr(0, 2) + "\r\n--" + mark +
                               "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 998-999/1000\r\n\r\n" +
                               data_.substr(998) + "\r\n--" + mark + "--\r\n";
  EXPECT_EQ(body(r), expected);
  // The length counts the part headers and boundary lines too, not just the 4 bytes of file data.
  EXPECT_EQ(find_header(r.headers, "Content-Length"), std::to_string(expected.size()));
}

TEST_F(AssetProtocol, PreflightAndHead) {
  const Response pre = get((root_ / "Pictures/clip.mp4").string(),
                           {{"Origin", kOrigin}, {"Access-Control-Request-Headers", "range"}}, "OPTIONS");
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(find_header(pre.headers, "Access-Control-Allow-Headers"), "range");
  EXPECT_EQ(find_header(pre.headers, "Access-Control-Allow-Origin"), kOrigin);

  const Response head = get((root_ / "Pictures/clip.mp4").string(), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  // No slice is attached, yet the length below is that of the whole file, as a GET would report.
  EXPECT_FALSE(head.file);
  EXPECT_EQ(find_header(head.headers, "Content-Length"), "1000");
  EXPECT_EQ(get((root_ / "Pictures/clip.mp4").string(), {}, "POST").status, 405);
}

}  // namespace
}  // namespace webview
