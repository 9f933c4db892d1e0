#include "vexil/proxy/EnvironmentProxySource.h"

#include "tests/support/PrintText.h"
#include "vexil/proxy/ProxySettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using vexil::CEnvironmentProxySource;
using vexil::CProxySettings;
using vexil::P;
using vexil::String;
using Variables = std::map<std::string, std::string>;

P<CEnvironmentProxySource> sourceOf(const Variables& variables) {
    return new CEnvironmentProxySource([=](const char* name) {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    });
}

/// The result of the source for an environment: "PROXIES | HOSTS".
std::string textsOf(const Variables& variables) {
    String proxies = "old";
    String hosts = "old";
    sourceOf(variables)->read(proxies, hosts);
    return (proxies + " | " + hosts).toUTF8();
}

/// The settings for an environment: "scheme=proxy", then the hosts.
std::vector<std::string> settingsOf(const Variables& variables) {
    CProxySettings settings;
    settings.initFromSource(*sourceOf(variables));
    vexil::TArray<String> names;
    settings.getProxyURLSchemes(names);
    std::vector<std::string> all;
    for (const String& scheme : names) {
        all.push_back((scheme + "=" + settings.getProxyForURLScheme(scheme)).toUTF8());
    }
    names.clear();
    settings.getDirectConnectHosts(names);
    for (const String& host : names) {
        all.push_back(host.toUTF8());
    }
    return all;
}

TEST(EnvironmentProxySourceTest, NothingSetIsNoProxy) {
    EXPECT_EQ(textsOf({}), " | ");
    EXPECT_THAT(settingsOf({}), IsEmpty());
}

TEST(EnvironmentProxySourceTest, EachSchemeHasAVariable) {
    EXPECT_EQ(textsOf({{"http_proxy", "a:1"}}), "http=a:1 | ");
    EXPECT_EQ(textsOf({{"https_proxy", "b:2"}}), "https=b:2 | ");
    EXPECT_EQ(textsOf({{"ftp_proxy", "c:3"}}), "ftp=c:3 | ");
    EXPECT_EQ(textsOf({{"http_proxy", "a:1"}, {"https_proxy", "b:2"}, {"ftp_proxy", "c:3"}}),
              "http=a:1;https=b:2;ftp=c:3 | ");
}

TEST(EnvironmentProxySourceTest, CapitalsCountWhereThereAreNoSmallLetters) {
    EXPECT_EQ(textsOf({{"HTTPS_PROXY", "b:2"}, {"FTP_PROXY", "c:3"}, {"NO_PROXY", "h"}}),
              "https=b:2;ftp=c:3 | h");
    EXPECT_EQ(textsOf({{"HTTPS_PROXY", "B"},
                       {"FTP_PROXY", "C"},
                       {"NO_PROXY", "H"},
                       {"https_proxy", "b"},
                       {"ftp_proxy", "c"},
                       {"no_proxy", "h"}}),
              "https=b;ftp=c | h");
    EXPECT_EQ(textsOf({{"ALL_PROXY", "A"}}), "http=A;https=A;ftp=A | ");
    EXPECT_EQ(textsOf({{"ALL_PROXY", "A"}, {"all_proxy", "a"}}), "http=a;https=a;ftp=a | ");
}

TEST(EnvironmentProxySourceTest, HTTP_PROXYInCapitalsIsNotHeeded) {
    EXPECT_EQ(textsOf({{"HTTP_PROXY", "a:1"}}), " | ");
    EXPECT_EQ(textsOf({{"HTTP_PROXY", "a:1"}, {"ALL_PROXY", "b:2"}}), "http=b:2;https=b:2;ftp=b:2 | ");
    EXPECT_EQ(textsOf({{"Http_Proxy", "a:1"}, {"Https_Proxy", "a:1"}}), " | ");
}

TEST(EnvironmentProxySourceTest, OneForAllStandsInForThoseThatAreMissing) {
    EXPECT_EQ(textsOf({{"all_proxy", "a:1"}}), "http=a:1;https=a:1;ftp=a:1 | ");
    EXPECT_EQ(textsOf({{"all_proxy", "a:1"}, {"https_proxy", "b:2"}}), "http=a:1;https=b:2;ftp=a:1 | ");
    EXPECT_EQ(textsOf({{"all_proxy", "a:1"}, {"http_proxy", "h"}, {"HTTPS_PROXY", "s"}, {"ftp_proxy", "f"}}),
              "http=h;https=s;ftp=f | ");
}

TEST(EnvironmentProxySourceTest, AnEmptyVariableHidesTheOneInCapitals) {
    EXPECT_EQ(textsOf({{"https_proxy", ""}, {"HTTPS_PROXY", "B"}}), " | ");
    EXPECT_EQ(textsOf({{"all_proxy", ""}, {"ALL_PROXY", "A"}}), " | ");
    EXPECT_EQ(textsOf({{"http_proxy", "a"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}), "http=a | ");
    EXPECT_EQ(textsOf({{"https_proxy", " \t"}, {"HTTPS_PROXY", "B"}}), " | ") << "so do blanks";
}

TEST(EnvironmentProxySourceTest, AnEmptyVariableLetsTheOneForAllStandIn) {
    EXPECT_EQ(textsOf({{"https_proxy", ""}, {"HTTPS_PROXY", "B"}, {"all_proxy", "a"}}),
              "http=a;https=a;ftp=a | ");
}

TEST(EnvironmentProxySourceTest, AStarAloneMeansNoProxies) {
    for (const char* star : {"*", " *", "*\n"}) {
        EXPECT_EQ(textsOf({{"http_proxy", "a:1"}, {"all_proxy", "a:1"}, {"no_proxy", star}}), " | ") << star;
    }
    EXPECT_EQ(textsOf({{"http_proxy", "a:1"}, {"NO_PROXY", "*"}}), " | ");
    EXPECT_EQ(textsOf({{"http_proxy", "a:1"}, {"no_proxy", "*,b"}}), "http=a:1 | *,b");
    EXPECT_EQ(textsOf({{"http_proxy", "a:1"}, {"no_proxy", "*.b"}}), "http=a:1 | *.b");
}

TEST(EnvironmentProxySourceTest, ValuesAreFreedOfWhiteSpace) {
    EXPECT_EQ(textsOf({{"http_proxy", " a:1\r\n"}, {"no_proxy", "\t b, c \n"}}), "http=a:1 | b, c");
}

TEST(EnvironmentProxySourceTest, SeparatorsInAProxyAreEncoded) {
    EXPECT_EQ(textsOf({{"http_proxy", "http://u:a;b,c d\te@p:1/"}}),
              "http=http://u:a%3Bb%2Cc%20d%09e@p:1/ | ");
    EXPECT_EQ(textsOf({{"all_proxy", "a;b"}}), "http=a%3Bb;https=a%3Bb;ftp=a%3Bb | ");
    EXPECT_EQ(textsOf({{"http_proxy", "http://u:%3B=&%@p"}}), "http=http://u:%3B=&%@p | ")
        << "nothing else is";
}

TEST(EnvironmentProxySourceTest, BytesThatAreNoUTF8AreReplaced) {
    EXPECT_EQ(textsOf({{"http_proxy", "http://u:\xff@p"}, {"no_proxy", "a\xe4"}}),
              "http=http://u:\xef\xbf\xbd@p | a\xef\xbf\xbd");
    EXPECT_EQ(textsOf({{"http_proxy", "http://u:ä€@p"}}), "http=http://u:ä€@p | ");
}

TEST(EnvironmentProxySourceTest, HostsAreKeptWithoutProxies) {
    // The settings then do not use them.
    EXPECT_EQ(textsOf({{"no_proxy", "a,b"}}), " | a,b");
    EXPECT_THAT(settingsOf({{"no_proxy", "a,b"}}), IsEmpty());
}

TEST(EnvironmentProxySourceTest, SettingsTakeWhatItReads) {
    EXPECT_THAT(settingsOf({{"http_proxy", "http://User:a=b;c@Proxy:3128/"},
                            {"https_proxy", "socks5h://p:1080"},
                            {"ftp_proxy", "proxy"},
                            {"no_proxy", "localhost, 127.0.0.1,.Example.com"}}),
                ElementsAre("ftp=proxy", "http=http://User:a=b%3Bc@Proxy:3128/", "https=socks5h://p:1080",
                            ".example.com", "127.0.0.1", "localhost"));
    EXPECT_THAT(settingsOf({{"all_proxy", "http://u:x,y z@p:1"}}),
                ElementsAre("ftp=http://u:x%2Cy%20z@p:1", "http=http://u:x%2Cy%20z@p:1",
                            "https=http://u:x%2Cy%20z@p:1"));
    EXPECT_THAT(settingsOf({{"all_proxy", "p:1"}, {"no_proxy", "*"}}), IsEmpty());
    EXPECT_THAT(settingsOf({{"http_proxy", "p:"}}), ElementsAre("http=p:")) << "the scheme stands before it";
}

}  // namespace
