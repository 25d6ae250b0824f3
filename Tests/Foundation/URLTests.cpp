// URLs, paths, and the heads of requests and responses.
#include <gmock/gmock.h>

#include "Platform/Foundation/NSDictionary.h"
#include "Platform/Foundation/NSURL.h"
#include "Platform/Foundation/PathUtilities.h"
#include "Platform/Network/NSHTTPURLResponse.h"
#include "Platform/Network/NSMutableURLRequest.h"

namespace qz::test {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(URL, HasItsParts) {
    const auto url = NSURL::URLWithString("https://me:p%40ss@Example.org:8080/a%20b/c.zip?q=a%20b#end");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://me:p%40ss@Example.org:8080/a%20b/c.zip?q=a%20b#end");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "me");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->host(), "Example.org");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a b/c.zip");
    EXPECT_EQ(url->query(), "q=a%20b");
    EXPECT_EQ(url->fragment(), "end");
    EXPECT_EQ(url->lastPathComponent(), "c.zip");
    EXPECT_EQ(NSURL::URLWithString("http://[::1]/")->host(), "::1");
    EXPECT_EQ(NSURL::URLWithString("http://a:99999/")->port(), std::nullopt);
    const auto file = NSURL::fileURLWithPath("/a b/100%.txt");
    EXPECT_EQ(file->absoluteString(), "file:///a%20b/100%25.txt");
    EXPECT_EQ(file->path(), "/a b/100%.txt");
    EXPECT_TRUE(file->isFileURL());
}

TEST(URL, RefusesWhatIsNone) {
    for (const auto* text : {"http://a b/", "http://a/\x01", "http://a/ü", "http://a/%zz", "http://[::1"}) {
        EXPECT_FALSE(NSURL::URLWithString(text)) << text;
    }
    EXPECT_FALSE(NSURL::URLWithString(nullptr));
}

TEST(URL, ResolvesReferences) {
    // RFC 3986, section 5.4.
    const auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"mailto:x", "mailto:x"},
    };
    for (const auto& [reference, resolved] : cases) {
        EXPECT_EQ(NSURL::URLWithString(reference, base)->absoluteString(), resolved) << reference;
    }
}

TEST(Paths, AreTakenApartAndJoined) {
    EXPECT_THAT(pathComponents("/a//b/"), ElementsAre("/", "a", "b"));
    EXPECT_THAT(pathComponents(""), IsEmpty());
    const struct {
        const char* path;
        const char* last;
        const char* parent;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"/a/b.zip", "b.zip", "/a", "zip", "/a/b"},
        {"/a/b.zip/", "b.zip", "/a", "zip", "/a/b"},
        {"/a", "a", "/", "", "/a"},
        {"/", "/", "/", "", "/"},
        {"a", "a", "", "", "a"},
        {"a/.b", ".b", "a", "", "a/.b"},
        {"a.tar.gz", "a.tar.gz", "", "gz", "a.tar"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(lastPathComponent(test.path), test.last) << test.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(test.path), test.parent) << test.path;
        EXPECT_EQ(pathExtension(test.path), test.extension) << test.path;
        EXPECT_EQ(stringByDeletingPathExtension(test.path), test.stem) << test.path;
    }
    EXPECT_EQ(stringByAppendingPathComponent("/a/", "/b"), "/a/b");
    EXPECT_EQ(stringByAppendingPathExtension("/a/b.zip", "resumeData"), "/a/b.zip.resumeData");
}

TEST(Requests, KeepFieldsByNameWhateverItsCase) {
    const auto request =
        NSMutableURLRequest::requestWithURL<NSMutableURLRequest>(NSURL::URLWithString("http://a/"));
    EXPECT_FALSE(request->allHTTPHeaderFields());
    request->setValueForHTTPHeaderField("1", "Range");
    request->setValueForHTTPHeaderField("2", "range");
    const auto copy = request->copy();
    request->setValueForHTTPHeaderField(nullptr, "RANGE");
    EXPECT_EQ(copy->valueForHTTPHeaderField("RANGE"), "2");
    EXPECT_EQ(copy->allHTTPHeaderFields()->count(), 1);
    EXPECT_FALSE(request->valueForHTTPHeaderField("Range"));
}

TEST(Responses, SayHowLongTheirBodyIs) {
    const auto length = [](std::initializer_list<NSDictionary::Entry> fields) {
        return NSHTTPURLResponse::initWithURL(nullptr, 200, "HTTP/1.1", NSDictionary::dictionary(fields))
            ->expectedContentLength();
    };
    EXPECT_EQ(length({{"content-length", "12"}}), 12);
    EXPECT_EQ(length({}), -1);
    EXPECT_EQ(length({{"Content-Length", "12, 12"}}), -1);
    EXPECT_EQ(length({{"Content-Length", "-1"}}), -1);
    EXPECT_EQ(length({{"Content-Length", "99999999999999999999"}}), -1);
    EXPECT_EQ(length({{"Content-Length", "12"}, {"Content-Encoding", "gzip"}}), -1);
    const auto response = NSHTTPURLResponse::initWithURL(
        NSURL::URLWithString("http://a/b.html"), 404, "HTTP/1.1",
        NSDictionary::dictionary({{"etag", "\"1\""}, {"content-type", "text/html; charset=\"utf-8\""}}));
    EXPECT_EQ(response->allHeaderFields()->objectForKey("ETag"), id("\"1\""));
    EXPECT_EQ(response->MIMEType(), "text/html");
    EXPECT_EQ(response->textEncodingName(), "utf-8");
    EXPECT_EQ(response->suggestedFilename(), "b.html");
}

}  // namespace qz::test
