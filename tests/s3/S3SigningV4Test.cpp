// Signature version 4: the published examples, the settings, and what a preparation puts into a request.
// Nothing is sent.
#include "tests/s3/S3TestSupport.h"
#include "vexil/s3/S3FixedCredentials.h"
#include "zet/BufferStream.h"
#include "zet/MemoryInStream.h"

#include <chrono>
#include <tuple>
#include <utility>

namespace {

using namespace vexil_test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using vexil::CS3Credentials;
using vexil::S3AddressingStyle;
using vexil::S3PayloadSigning;
using vexil::S3SignatureVersion;

const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

/// A client at 2013-05-24 00:00:00 UTC, the time of the published examples.
class V4Client : public CS3Client {
public:
    explicit V4Client(const std::string& secret = secretKey)
        : CS3Client(String::fromUTF8(accessKey), String::fromUTF8(secret), true) {
        setSignatureVersion(S3SignatureVersion::V4);
    }

    using CS3Client::beginPrepareRequest;
    using CS3Client::finishPrepareRequest;

    int64 now = 1369353600;

protected:
    zet::CTime getCurrentTime() const override { return zet::CTime::fromCTime(now); }
};

/// A request that the test sets up itself.
struct Prepared {
    explicit Prepared(const std::string& url, const std::string& method = "GET") : headers(new CNetHeaders) {
        request.setURL(String::fromUTF8(url));
        request.setHTTPMethod(String::fromUTF8(method));
        request.setCustomHTTPHeaders(headers);
    }

    std::string canonicalRequest() { return CS3Client::getCanonicalRequest(&request).toUTF8(); }

    CNetRequest request;
    P<CNetHeaders> headers;
};

/// The value of the first header with this name; "(none)" without one.
std::string valueOf(const CNetRequest& request, const std::string& name) {
    for (const std::string& line : headersOf(request)) {
        if (line.rfind(name + ": ", 0) == 0) {
            return line.substr(name.size() + 2);
        }
    }
    return "(none)";
}

std::string signatureIn(const CNetRequest& request) {
    const std::string value = valueOf(request, "Authorization");
    const std::size_t found = value.find(", Signature=");
    return found == std::string::npos ? value : value.substr(found + 12);
}

std::string escaped(std::string text) {
    for (const auto& [character, code] : {std::pair{"+", "%2B"}, {"/", "%2F"}, {"=", "%3D"}}) {
        for (std::size_t at; (at = text.find(character)) != std::string::npos;) {
            text.replace(at, 1, code);
        }
    }
    return text;
}

// ---- one client, many signatures -------------------------------------------------------------------------

std::string signedBy(V4Client& client) {
    CNetRequest request;
    client.prepareGetObjectHeadersRequest(request, "bucket", "object");
    return valueOf(request, "Authorization");
}

/// A client of the same state that has signed nothing yet.
std::string signedByNewClient(S3SignatureVersion version, const CS3Credentials& keys, const String& region,
                              int64 now) {
    V4Client client;
    client.setSignatureVersion(version);
    client.setCredentialsProvider(new vexil::CS3FixedCredentials(keys));
    client.setRegion(region);
    client.now = now;
    return signedBy(client);
}

TEST(S3SignatureV4Test, UsesTheKeysOfEachRequestAlone) {
    for (const S3SignatureVersion version : {S3SignatureVersion::V4, S3SignatureVersion::V2}) {
        V4Client client;
        client.setSignatureVersion(version);
        const int64 nextDay = client.now + 86400;
        for (const auto& [secret, region, now] : {std::tuple{"one", "us-east-1", client.now},
                                                  {"two", "us-east-1", client.now},
                                                  {"two", "eu-west-1", client.now},
                                                  {"two", "eu-west-1", nextDay},
                                                  {"one", "us-east-1", nextDay},
                                                  {"one", "us-east-1", client.now}}) {
            const CS3Credentials keys{.accessKeyId = "id", .secretKey = secret};
            client.setCredentialsProvider(new vexil::CS3FixedCredentials(keys));
            client.setRegion(region);
            client.now = now;
            EXPECT_EQ(signedBy(client), signedByNewClient(version, keys, region, now)) << secret << region;
            V4Client copy(client);
            EXPECT_EQ(signedBy(copy), signedBy(client));
        }
        client.setSignatureVersion(version == S3SignatureVersion::V2 ? 4 : 2);
        EXPECT_EQ(signedBy(client),
                  signedByNewClient(client.getSignatureVersion(), {.accessKeyId = "id", .secretKey = "one"},
                                    "us-east-1", client.now));
    }
}

// ---- published examples ----------------------------------------------------------------------------------

TEST(S3SignatureV4Test, HasThePublishedValueForAGet) {
    Prepared get("https://examplebucket.s3.amazonaws.com/test.txt");
    get.headers->add("Range", "bytes=0-9");
    V4Client().signRequest(&get.request);
    EXPECT_EQ(get.canonicalRequest(), "GET\n/test.txt\n\n"
                                      "host:examplebucket.s3.amazonaws.com\n"
                                      "range:bytes=0-9\n"
                                      "x-amz-content-sha256:" +
                                          emptyHash +
                                          "\n"
                                          "x-amz-date:20130524T000000Z\n\n"
                                          "host;range;x-amz-content-sha256;x-amz-date\n" +
                                          emptyHash);
    EXPECT_THAT(headersOf(get.request),
                ElementsAre("Range: bytes=0-9", "x-amz-date: 20130524T000000Z",
                            "x-amz-content-sha256: " + emptyHash,
                            "Authorization: AWS4-HMAC-SHA256 "
                            "Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
                            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
}

TEST(S3SignatureV4Test, HasThePublishedValueForAPut) {
    Prepared put("https://examplebucket.s3.amazonaws.com/test%24file.text", "PUT");
    put.headers->add("Date", "Fri, 24 May 2013 00:00:00 GMT");
    put.headers->add("x-amz-date", "20130524T000000Z");
    put.headers->add("x-amz-storage-class", "REDUCED_REDUNDANCY");
    put.headers->add("x-amz-content-sha256",
                     "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
    V4Client().signRequest(&put.request);
    EXPECT_THAT(put.canonicalRequest(),
                HasSubstr("\ndate;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n"));
    EXPECT_EQ(signatureIn(put.request), "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
}

TEST(S3SignatureV4Test, HasThePublishedValueForASubresource) {
    Prepared get("https://examplebucket.s3.amazonaws.com/?lifecycle");
    V4Client().signRequest(&get.request);
    EXPECT_THAT(get.canonicalRequest(), StartsWith("GET\n/\nlifecycle=\nhost:"));
    EXPECT_EQ(signatureIn(get.request), "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
}

TEST(S3SignatureV4Test, HasThePublishedValueForAListing) {
    Prepared get("https://examplebucket.s3.amazonaws.com/?prefix=J&max-keys=2");
    V4Client().signRequest(&get.request);
    EXPECT_THAT(get.canonicalRequest(), StartsWith("GET\n/\nmax-keys=2&prefix=J\nhost:"));
    EXPECT_EQ(signatureIn(get.request), "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST(S3SignatureV4Test, HasThePublishedValueForAnOperationOfTheClient) {
    V4Client client;
    CNetRequest request;
    client.prepareGetObjectRequest(request, "examplebucket", "test.txt", 0, 10);
    EXPECT_EQ(request.getURL(), "https://examplebucket.s3.amazonaws.com/test.txt");
    EXPECT_EQ(signatureIn(request), "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

// ---- presigned URLs ---------------------------------------------------------------------------------------

TEST(S3PresignedURLTest, HasThePublishedValueOfVersionFour) {
    EXPECT_EQ(V4Client().makePresignedURL("GET", "examplebucket", "test.txt", std::chrono::hours(24)),
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(S3PresignedURLTest, HasThePublishedValueOfVersionTwo) {
    V4Client client;
    client.setSignatureVersion(2);
    client.now = 1175139620 - 3600;
    client.setBaseURL("http://s3.amazonaws.com");
    EXPECT_EQ(client.makePresignedURL("GET", "johnsmith", "photos/puppy.jpg", std::chrono::hours(1)),
              "http://s3.amazonaws.com/johnsmith/photos%2Fpuppy.jpg?AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE"
              "&Expires=1175139620&Signature=" +
                  escaped(signatureOf("GET\n\n\n1175139620\n/johnsmith/photos%2Fpuppy.jpg")));
}

TEST(S3PresignedURLTest, RefusesWhatNoServiceAccepts) {
    V4Client client;
    const auto errorOf = [&client](const char* method, const char* bucket, const char* object,
                                   const zet::CTimeSpan& validity) {
        return argErrorOf([&] { (void)client.makePresignedURL(method, bucket, object, validity); });
    };
    const zet::CTimeSpan minute = std::chrono::minutes(1);
    const std::string place = "CS3Client::makePresignedURL: ";
    EXPECT_EQ(errorOf("GET", "", "k", minute), place + "bucket and object name must not be empty");
    EXPECT_EQ(errorOf("GET", "b", "", minute), place + "bucket and object name must not be empty");
    for (const char* method : {"", "get", "POST", "GET\nX"}) {
        EXPECT_EQ(errorOf(method, "b", "k", minute), place + "the method must be GET, PUT, HEAD or DELETE");
    }
    for (const zet::CTimeSpan& validity :
         {zet::CTimeSpan(), zet::CTimeSpan::fromSeconds(0), zet::CTimeSpan::fromSeconds(-1),
          zet::CTimeSpan::fromMilliseconds(999), zet::CTimeSpan::fromSeconds(604801)}) {
        EXPECT_EQ(errorOf("GET", "b", "k", validity), place + "the validity must be 1 second to 7 days");
    }
    client.setSignatureVersion(2);
    EXPECT_EQ(errorOf("GET", "b", "k", {}), place + "the validity must be at least 1 second");
    EXPECT_THAT(client.makePresignedURL("GET", "b", "k", std::chrono::hours(1000)).toUTF8(),
                HasSubstr("&Signature="));
    client.setAnonymous(true);
    EXPECT_EQ(errorOf("GET", "b", "k", minute), place + "an anonymous client has no keys to sign with");
}

// ---- canonical request -----------------------------------------------------------------------------------

struct CanonicalCase {
    const char* url;
    const char* lines;  // path, query and host
};

TEST(S3CanonicalRequestTest, HasPathQueryAndHostInOneForm) {
    for (const auto& [url, lines] : std::vector<CanonicalCase>{
             {"https://host", "/\n\nhost:host\n"},
             {"https://host?a", "/\na=\nhost:host\n"},
             {"https://host/b/k%2fl%7e%41%zz", "/b/k/l~A%25zz\n\nhost:host\n"},
             {"https://host//a/../b/./c/", "//a/../b/./c/\n\nhost:host\n"},
             {"https://host/a+b%20c", "/a%2Bb%20c\n\nhost:host\n"},
             {"https://host/?b=2&a=%2f&a=1&&c=x=y&=v", "/\n=v&a=%2F&a=1&b=2&c=x%3Dy\nhost:host\n"},
             {"https://host/?B=1&a=2&A=3", "/\nA=3&B=1&a=2\nhost:host\n"},
             {"https://host/k#fragment", "/k\n\nhost:host\n"},
             {"https://host:443/k", "/k\n\nhost:host\n"},
             {"http://host:80/k", "/k\n\nhost:host\n"},
             {"http://host:443/k", "/k\n\nhost:host:443\n"},
             {"HTTPS://host:8443/k", "/k\n\nhost:host:8443\n"},
             {"http://[::1]:9000/k", "/k\n\nhost:[::1]:9000\n"},
         }) {
        Prepared get(url);
        EXPECT_THAT(get.canonicalRequest(), StartsWith(std::string("GET\n") + lines + "\nhost\n")) << url;
    }
}

struct HostCase {
    const char* authority;
    const char* host;
};

TEST(S3CanonicalRequestTest, HasTheHostThatLibcurlSends) {
    for (const auto& [authority, host] : std::vector<HostCase>{
             {"h_o-s.t1", "h_o-s.t1"},
             {"1.2.3.a:65535", "1.2.3.a:65535"},
             {"127.0.0.1", "127.0.0.1"},
             {"127.0.0.1:9000", "127.0.0.1:9000"},
             {"127.0.0.1:80", "127.0.0.1"},
             {"255.255.255.255:443", "255.255.255.255:443"},
             {"256.0.0.1", "256.0.0.1"},
             {"127.1", "127.0.0.1"},
             {"1", "0.0.0.1"},
             {"0x7f.0.0.1", "127.0.0.1"},
             {"0127.0.0.1", "87.0.0.1"},
             {"00.0.0.0", "0.0.0.0"},
             {"host:0080", "host"},
             {"host:08080", "host:8080"},
             {"host:", "host"},
             {"user@host:81", "host:81"},
             {"ho%73t", "host"},
         }) {
        Prepared get("http://" + std::string(authority) + "/k");
        EXPECT_THAT(get.canonicalRequest(), HasSubstr("\nhost:" + std::string(host) + "\n\nhost\n"))
            << authority;
    }
}

TEST(S3CanonicalRequestTest, FailsForAnAddressThatLibcurlRefuses) {
    for (const std::string url : {"http://host:65536/k", "http://host:12a/k", "http://host:80:90/k",
                                  "http://host/a b", "http://host/\x7F"}) {
        Prepared get(url);
        EXPECT_EQ(plainErrorOf([&] { CS3Client::getCanonicalRequest(&get.request); }),
                  "Invalid Amazon S3 query URL: '" + url + "'.");
    }
}

TEST(S3CanonicalRequestTest, HasTheUTF8BytesOfAKey) {
    Prepared get("http://host/b/Gr\xC3\xBC\xC3\x9F"
                 "e\xF0\x9F\x98\x80");
    EXPECT_THAT(get.canonicalRequest(), StartsWith("GET\n/b/Gr%C3%BC%C3%9Fe%F0%9F%98%80\n"));
}

TEST(S3CanonicalRequestTest, HasHeadersByNameWithFoldedSpaces) {
    Prepared get("https://host/k");
    get.headers->add("X-Amz-Meta-B", "  two   words\t here ");
    get.headers->add("x-amz-meta-a", "1");
    get.headers->add("X-AMZ-META-A", "2");
    get.headers->add("Content-Type", "text/plain");
    EXPECT_THAT(get.canonicalRequest(),
                HasSubstr("\ncontent-type:text/plain\nhost:host\nx-amz-meta-a:1,2\n"
                          "x-amz-meta-b:two words here\n\ncontent-type;host;x-amz-meta-a;x-amz-meta-b\n"));
}

TEST(S3CanonicalRequestTest, LeavesOutHeadersThatAreChangedOrNotSent) {
    Prepared get("https://host/k");
    for (const char* name :
         {"Authorization", "User-Agent", "Expect", "Connection", "Transfer-Encoding", "Accept-Encoding",
          "Content-Length", "Proxy-Authorization", "TE", "Trailer", "Upgrade", "Proxy-Connection"}) {
        get.headers->add(name, "value");
    }
    get.headers->add("Accept", "");
    EXPECT_THAT(get.canonicalRequest(), HasSubstr("\nhost:host\n\nhost\n"));
}

TEST(S3CanonicalRequestTest, HasTheHostHeaderOfTheCaller) {
    Prepared get("https://127.0.0.1:9000/k");
    get.headers->add("Host", "bucket.example.com");
    EXPECT_THAT(get.canonicalRequest(), HasSubstr("\nhost:bucket.example.com\n\nhost\n"));
}

TEST(S3CanonicalRequestTest, RefusesAHostThatLibcurlWouldEncode) {
    Prepared get("https://b\xC3\xBC"
                 "cher.example/k");
    EXPECT_THAT(argErrorOf([&] { CS3Client::getCanonicalRequest(&get.request); }),
                HasSubstr("the host name must be ASCII"));
}

TEST(S3CanonicalRequestTest, FailsForAURLWithoutAScheme) {
    Prepared get("host/b/k");
    EXPECT_EQ(plainErrorOf([&] { CS3Client::getCanonicalRequest(&get.request); }),
              "Invalid Amazon S3 query URL: 'host/b/k'.");
}

// ---- settings --------------------------------------------------------------------------------------------

TEST(S3SignatureVersionTest, IsTwoByDefaultAndAcceptsTwoAndFour) {
    CS3Client client("a", "s", true);
    EXPECT_EQ(client.getSignatureVersion(), S3SignatureVersion::V2);
    client.setSignatureVersion(4);
    EXPECT_EQ(client.getSignatureVersion(), S3SignatureVersion::V4);
    for (const int version : {-1, 0, 1, 3, 5}) {
        EXPECT_EQ(argErrorOf([&] { client.setSignatureVersion(version); }),
                  "CS3Client::setSignatureVersion: the signature version must be 2 or 4");
    }
    EXPECT_EQ(client.getSignatureVersion(), S3SignatureVersion::V4) << "a refused version changes nothing";
    client.setSignatureVersion(S3SignatureVersion::V2);
    EXPECT_EQ(client.getSignatureVersion(), S3SignatureVersion::V2);
}

TEST(S3RegionTest, IsInTheScopeAndInAmazonsHostName) {
    V4Client client;
    CNetRequest request;
    client.setRegion("eu-central-1");
    client.prepareDeleteObjectRequest(request, "bucket", "k");
    EXPECT_EQ(request.getURL(), "https://bucket.s3.eu-central-1.amazonaws.com/k");
    EXPECT_THAT(valueOf(request, "Authorization"), HasSubstr("/20130524/eu-central-1/s3/aws4_request,"));
    client.setRegion("cn-north-1");
    EXPECT_EQ(client.getBucketURL("bucket"), "https://bucket.s3.cn-north-1.amazonaws.com.cn");
    client.setBaseURL("http://127.0.0.1:9000");
    EXPECT_EQ(client.getBucketURL("bucket"), "http://127.0.0.1:9000/bucket");
}

TEST(S3RegionTest, RefusesWhatCannotBeAHostName) {
    V4Client client;
    for (const char* region : {"", "a/b", "a.b", "a b", "a\r\nb", "@", "\xC3\xBC"}) {
        EXPECT_EQ(argErrorOf([&] { client.setRegion(region); }),
                  "CS3Client::setRegion: the region must have 1 to 64 letters, digits, '-' or '_'")
            << region;
    }
    EXPECT_EQ(client.getRegion(), "us-east-1");
}

TEST(S3SessionTokenTest, IsSentAndSigned) {
    for (const int version : {2, 4}) {
        V4Client client;
        client.setSignatureVersion(version);
        client.setSessionToken("token/+==");
        CNetRequest request;
        client.prepareDeleteObjectRequest(request, "b", "k");
        EXPECT_EQ(valueOf(request, "x-amz-security-token"), "token/+==");
        const std::string text = version == 4 ? CS3Client::getCanonicalRequest(&request).toUTF8()
                                              : CS3Client::getStringToSign(&request).toUTF8();
        EXPECT_THAT(text, HasSubstr("\nx-amz-security-token:token/+==\n"));
    }
}

TEST(S3SessionTokenTest, ComesWithTheCredentials) {
    const CS3Client client({.accessKeyId = "a", .secretKey = "s", .sessionToken = "t"});
    CS3Client copy = client;
    CNetRequest request;
    copy.prepareDeleteObjectRequest(request, "b", "k");
    EXPECT_EQ(valueOf(request, "x-amz-security-token"), "t");
}

TEST(S3SessionTokenTest, MustNotContainALineEnd) {
    V4Client client;
    for (const char* token : {"a\nb", "a\r", "\n"}) {
        EXPECT_EQ(argErrorOf([&] { client.setSessionToken(token); }),
                  "CS3Client::setSessionToken: session token must not contain CR, LF or NUL");
    }
    CS3Client other({.accessKeyId = "a", .secretKey = "s", .sessionToken = "t\nX-Evil: 1"});
    CNetRequest request;
    EXPECT_EQ(argErrorOf([&] { other.prepareDeleteObjectRequest(request, "b", "k"); }),
              "CS3Client::signRequest: session token must not contain CR, LF or NUL");
}

TEST(S3AnonymousTest, HasNoSignatureAndNoToken) {
    for (const int version : {2, 4}) {
        V4Client client;
        client.setSignatureVersion(version);
        client.setSessionToken("t");
        client.setAnonymous(true);
        CNetRequest request;
        client.prepareDeleteObjectRequest(request, "b", "k");
        EXPECT_EQ(valueOf(request, "Authorization"), "(none)");
        EXPECT_EQ(valueOf(request, "x-amz-security-token"), "(none)");
    }
}

TEST(S3AddressingStyleTest, DecidesWhereTheBucketStands) {
    V4Client client;
    CNetRequest request;
    const auto urls = [&](const char* bucket) {
        client.prepareGetObjectHeadersRequest(request, bucket, "a/b c");
        const std::string object = request.getURL().toUTF8();
        client.prepareListObjectsRequest(request, bucket, "p/", "", "", -1);
        return object + " " + request.getURL().toUTF8();
    };
    EXPECT_EQ(urls("bucket"), "https://bucket.s3.amazonaws.com/a/b%20c "
                              "https://bucket.s3.amazonaws.com/?prefix=p%2F");
    for (const char* bucket : {"a.b", "Bucket", "ab", "b_c", "-ab", "ab-"}) {
        EXPECT_THAT(urls(bucket), StartsWith(std::string("https://s3.amazonaws.com/") + bucket + "/"))
            << "no label of a host name";
    }
    client.setAddressingStyle(S3AddressingStyle::Path);
    EXPECT_EQ(urls("bucket"), "https://s3.amazonaws.com/bucket/a/b%20c "
                              "https://s3.amazonaws.com/bucket?prefix=p%2F");
    client.setBaseURL("http://localhost:9000");
    client.setAddressingStyle(S3AddressingStyle::Automatic);
    EXPECT_EQ(urls("bucket"), "http://localhost:9000/bucket/a/b%20c "
                              "http://localhost:9000/bucket?prefix=p%2F");
    client.setAddressingStyle(S3AddressingStyle::VirtualHosted);
    EXPECT_EQ(urls("my.bucket"), "http://my.bucket.localhost:9000/a/b%20c "
                                 "http://my.bucket.localhost:9000/?prefix=p%2F");
    EXPECT_THAT(CS3Client::getCanonicalRequest(&request).toUTF8(),
                HasSubstr("\nhost:my.bucket.localhost:9000\n"));
}

TEST(S3AddressingStyleTest, RefusesAVirtualHostThatCannotBe) {
    V4Client client;
    client.setAddressingStyle(S3AddressingStyle::VirtualHosted);
    CNetRequest request;
    request.setURL("before");
    for (const char* bucket : {"Bucket", "a..b", "a.-b", "b/c", "bc.", "ab"}) {
        EXPECT_EQ(argErrorOf([&] { client.prepareDeleteObjectRequest(request, bucket, "k"); }),
                  "CS3Client::setAddressingStyle: bucket name cannot be a host name: use the path style");
    }
    client.setSignatureVersion(2);
    EXPECT_EQ(argErrorOf([&] { client.prepareListObjectsRequest(request, "bucket", "", "", "", -1); }),
              "CS3Client::setAddressingStyle: virtual-hosted addresses need signature version 4");
    EXPECT_EQ(request.getURL(), "before");
}

// ---- bodies ----------------------------------------------------------------------------------------------

TEST(S3PayloadTest, IsSignedByItsHash) {
    const std::string hash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";
    V4Client client;
    CNetRequest request;
    client.preparePutObjectRequest(request, "b", "k", "Welcome to Amazon S3.", "text/plain");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), hash);
    EXPECT_THAT(valueOf(request, "Authorization"), HasSubstr("content-md5;content-type;host;"));
    const P<zet::IInStream> stream = new zet::CMemoryInStream("Welcome to Amazon S3. And more", 30);
    client.preparePutObjectRequest(request, "b", "k", stream, 21, "");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), hash);
    EXPECT_THAT(CS3Client::getCanonicalRequest(&request).toUTF8(), testing::EndsWith("\n" + hash));
    client.preparePutObjectRequest(request, "b", "k", "");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), emptyHash);
    client.prepareCopyObjectRequest(request, "b", "k", "l");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), emptyHash);
}

TEST(S3PayloadTest, MayBeUnsignedOverHTTPSOnly) {
    V4Client client;
    client.setPayloadSigning(S3PayloadSigning::Unsigned);
    CNetRequest request;
    client.preparePutObjectRequest(request, "b", "k", "text");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(valueOf(request, "Content-MD5"), md5Of("text"));
    client.setBaseURL("http://host");
    request.setURL("before");
    EXPECT_EQ(argErrorOf([&] { client.preparePutObjectRequest(request, "b", "k", "text"); }),
              "CS3Client::preparePutObjectRequest: an unsigned payload needs https");
    const P<zet::IInStream> stream = new zet::CMemoryInStream("text", 4);
    EXPECT_EQ(argErrorOf([&] { client.preparePutObjectRequest(request, "b", "k", stream, 4, ""); }),
              "CS3Client::preparePutObjectRequest: an unsigned payload needs https");
    EXPECT_EQ(request.getURL(), "before");
}

TEST(S3PayloadTest, IsNoMatterOfVersionTwo) {
    V4Client client;
    client.setSignatureVersion(2);
    client.setPayloadSigning(S3PayloadSigning::Unsigned);
    client.setBaseURL("http://host");
    CNetRequest request;
    client.preparePutObjectRequest(request, "b", "k", "text");
    EXPECT_EQ(valueOf(request, "x-amz-content-sha256"), "(none)");
    EXPECT_THAT(valueOf(request, "Authorization"), StartsWith("AWS AKIA"));
}

// ---- signing again ---------------------------------------------------------------------------------------

TEST(S3SignAgainTest, ReplacesTimeTokenAndSignature) {
    V4Client client;
    client.setSessionToken("old");
    CNetRequest request;
    client.prepareCopyObjectRequest(request, "b", "k", "l");
    client.now += 3600;
    client.setSessionToken("new");
    client.signAgain(request);
    EXPECT_THAT(headersOf(request),
                ElementsAre("x-amz-date: 20130524T010000Z", "x-amz-copy-source: /b/k",
                            "x-amz-content-sha256: " + emptyHash, "x-amz-security-token: new",
                            StartsWith("Authorization: AWS4-HMAC-SHA256 ")));
    CNetRequest fresh;
    client.prepareCopyObjectRequest(fresh, "b", "k", "l");
    EXPECT_EQ(signatureIn(request), signatureIn(fresh));
}

TEST(S3SignAgainTest, HappensIfASignedRequestIsSigned) {
    V4Client client;
    CNetRequest request;
    client.prepareDeleteObjectRequest(request, "b", "k");
    const auto before = headersOf(request);
    client.signRequest(&request);
    EXPECT_EQ(headersOf(request), before);
}

TEST(S3SignAgainTest, ReplacesTheDateOfVersionTwo) {
    V4Client client;
    client.setSignatureVersion(2);
    CNetRequest request;
    client.prepareDeleteObjectRequest(request, "b", "k");
    client.now += 3600;
    client.signAgain(request);
    EXPECT_THAT(headersOf(request),
                ElementsAre("Date: Fri, 24 May 2013 01:00:00 GMT",
                            authorizationOf("DELETE\n\n\nFri, 24 May 2013 01:00:00 GMT\n/b/k")));
}

TEST(S3SignAgainTest, KeepsAnUnsignedRequestUnsigned) {
    V4Client client;
    client.setAnonymous(true);
    CNetRequest request;
    client.signAgain(request);
    EXPECT_THAT(headersOf(request), IsEmpty());
}

TEST(S3SignRequestV4Test, RefusesATimeOfAnotherForm) {
    for (const char* time : {"now", "20130524T000000", "2013-05-24T00:00Z", "20130524t000000Z"}) {
        Prepared get("https://host/k");
        get.headers->add("x-amz-date", time);
        EXPECT_EQ(argErrorOf([&] { V4Client().signRequest(&get.request); }),
                  "CS3Client::signRequest: x-amz-date must have the form 20130524T000000Z");
        EXPECT_THAT(headersOf(get.request), ElementsAre(std::string("x-amz-date: ") + time));
    }
}

TEST(S3SignRequestV4Test, TakesARequestWithoutHeaders) {
    CNetRequest request;
    request.setURL("https://host/k");
    V4Client().signRequest(&request);
    EXPECT_THAT(headersOf(request),
                ElementsAre("x-amz-date: 20130524T000000Z", "x-amz-content-sha256: " + emptyHash,
                            StartsWith("Authorization: AWS4-HMAC-SHA256 ")));
}

}  // namespace
