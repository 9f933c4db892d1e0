#include "vexil/proxy/ProxySettings.h"

#include "tests/support/PrintText.h"
#include "tests/support/WhatOf.h"
#include "vexil/proxy/UserProxySource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using vexil::CProxySettings;
using vexil::P;
using vexil::String;
using vexil::TArray;

static_assert(std::is_base_of_v<vexil::CBase, CProxySettings>);
static_assert(!std::is_copy_constructible_v<CProxySettings> && !std::is_copy_assignable_v<CProxySettings>);

class ProxySettingsTest : public testing::Test {
protected:
    /// All proxies, as "scheme=proxy", in the order in which they are listed.
    std::vector<std::string> proxies() {
        TArray<String> schemes;
        settings.getProxyURLSchemes(schemes);
        std::vector<std::string> all;
        for (const String& scheme : schemes) {
            all.push_back((scheme + "=" + settings.getProxyForURLScheme(scheme)).toUTF8());
        }
        return all;
    }

    std::vector<std::string> hosts() const {
        TArray<String> names;
        settings.getDirectConnectHosts(names);
        std::vector<std::string> all;
        for (const String& name : names) {
            all.push_back(name.toUTF8());
        }
        return all;
    }

    /// The settings that come from a list alone.
    std::vector<std::string> proxiesOf(const String& list) {
        settings.clear();
        settings.addProxiesFromString(list);
        return proxies();
    }

    std::vector<std::string> hostsOf(const String& list) {
        settings.clear();
        settings.addDirectConnectHostsFromString(list);
        return hosts();
    }

    /// The host that is found in a URL of scheme "x": the only one of the candidates that, if it is reached
    /// directly, removes the proxy.
    std::string hostIn(const String& url, const std::vector<std::string>& candidates) {
        std::string found;
        for (const std::string& candidate : candidates) {
            settings.clear();
            settings.setProxyForURLScheme("x", "p:1");
            settings.addDirectConnectHost(String::fromUTF8(candidate));
            const String proxy = settings.getProxyForURL(url);
            EXPECT_TRUE(proxy.isEmpty() || proxy == "p:1") << proxy.toUTF8();
            if (proxy.isEmpty()) {
                found += "[" + candidate + "]";
            }
        }
        return found;
    }

    CProxySettings settings;
};

/// The same proxy for all three.
std::vector<std::string> forFiles(const std::string& proxy) {
    return {"ftp=" + proxy, "http=" + proxy, "https=" + proxy};
}

// ---- proxies by scheme -----------------------------------------------------------------------------------

TEST_F(ProxySettingsTest, AreEmptyAtFirst) {
    EXPECT_THAT(proxies(), IsEmpty());
    EXPECT_THAT(hosts(), IsEmpty());
    EXPECT_EQ(settings.getProxyForURLScheme("http"), "");
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "");
    EXPECT_FALSE(settings.isDirectConnectHost("host"));
    EXPECT_FALSE(settings.isDirectConnectHost(""));
}

TEST_F(ProxySettingsTest, AProxyIsKeptAsItWasSet) {
    for (const char* proxy : {"proxy", "Proxy:3128", "http://User:pa%20ss@Proxy:3128/", " p ;,=:", "ä"}) {
        settings.setProxyForURLScheme("http", proxy);
        EXPECT_EQ(settings.getProxyForURLScheme("http"), String(proxy));
        EXPECT_EQ(settings.getProxyForURL("http://host/"), String(proxy));
    }
}

TEST_F(ProxySettingsTest, ASchemeIsKnownInAnyCase) {
    settings.setProxyForURLScheme("HtTp", "p:1");
    EXPECT_THAT(proxies(), ElementsAre("http=p:1"));
    EXPECT_EQ(settings.getProxyForURLScheme("HTTP"), "p:1");
    EXPECT_EQ(settings.getProxyForURL("hTTp://host/"), "p:1");
    settings.setProxyForURLScheme("HTTP", "p:2");
    EXPECT_THAT(proxies(), ElementsAre("http=p:2"));
    settings.setProxyForURLScheme("Http", "");
    EXPECT_THAT(proxies(), IsEmpty());
}

TEST_F(ProxySettingsTest, AnEmptyProxyRemovesThatOfTheScheme) {
    settings.setProxyForURLScheme("http", "p:1");
    settings.setProxyForURLScheme("https", "p:2");
    settings.setProxyForURLScheme("http", "");
    EXPECT_THAT(proxies(), ElementsAre("https=p:2"));
    settings.setProxyForURLScheme("ftp", "");
    EXPECT_THAT(proxies(), ElementsAre("https=p:2")) << "no entry is made for it";
}

TEST_F(ProxySettingsTest, SchemesAreToldInOrder) {
    for (const char* scheme : {"https", "a", "ftp", "z", "http", ""}) {
        settings.setProxyForURLScheme(scheme, "p");
    }
    EXPECT_THAT(proxies(), ElementsAre("=p", "a=p", "ftp=p", "http=p", "https=p", "z=p"));
}

TEST_F(ProxySettingsTest, SchemesAndHostsAreAppendedToWhatTheCallerHas) {
    settings.setProxyForURLScheme("http", "p");
    settings.addDirectConnectHost("host");
    TArray<String> texts{"first"};
    settings.getProxyURLSchemes(texts);
    settings.getDirectConnectHosts(texts);
    settings.getProxyURLSchemes(texts);
    EXPECT_THAT(texts, ElementsAre("first", "http", "host", "http"));
}

const char* const unknownURLs[] = {"host/x",         "//host/",           "host",     "",
                                   "gopher://host/", "ftps://host:990/x", "host:80/x"};

TEST_F(ProxySettingsTest, URLsThatNoRuleTellsOfAreReachedDirectlyByDefault) {
    settings.setProxyForURLScheme("http", "p:1");
    for (const char* url : unknownURLs) {
        EXPECT_EQ(settings.getProxyForURL(url), "") << url;
    }
}

TEST_F(ProxySettingsTest, ADefaultProxyIsThatOfURLsThatNoRuleTellsOf) {
    settings.setProxyForURLScheme("http", "p:1");
    settings.setDefaultProxy("d:2");
    for (const char* url : unknownURLs) {
        EXPECT_EQ(settings.getProxyForURL(url), "d:2") << url;
    }
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "p:1");
    settings.addDirectConnectHost("host");
    for (const char* url : {"host/x", "//host/", "gopher://host/", "http://HOST/"}) {
        EXPECT_EQ(settings.getProxyForURL(url), "") << url;
    }
    settings.setDenyUnknown(true);
    EXPECT_EQ(settings.getProxyForURL("gopher://other/"), "d:2");
    settings.setDefaultProxy("");
    settings.setDenyUnknown(false);
    EXPECT_EQ(settings.getProxyForURL("gopher://other/"), "");
}

TEST_F(ProxySettingsTest, URLsThatNoRuleTellsOfAreRefusedWhereThatIsWanted) {
    settings.setProxyForURLScheme("http", "p:1");
    settings.setDenyUnknown(true);
    for (const char* url : unknownURLs) {
        EXPECT_EQ(vexil_test::whatOf([&] { settings.getProxyForURL(url); }),
                  "There is no rule for the proxy of the URL '" + std::string(url) + "'");
    }
    EXPECT_EQ(vexil_test::whatOf([&] { settings.getProxyForURL("ftp://u:secret@h/"); }),
              "There is no rule for the proxy of the URL 'ftp://***@h/'");
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "p:1");
    settings.addDirectConnectHost("host");
    for (const char* url : {"host/x", "//host/", "gopher://host/", "http://host/"}) {
        EXPECT_EQ(settings.getProxyForURL(url), "") << url;
    }
    settings.setDefaultProxy("d:2");
    settings.clear();
    EXPECT_EQ(vexil_test::whatOf([&] { settings.getProxyForURL("x"); }),
              "There is no rule for the proxy of the URL 'x'")
        << "clear() forgets the default proxy, not that unknown URLs are refused";
}

TEST_F(ProxySettingsTest, ClearForgetsProxiesAndHosts) {
    settings.addProxiesFromString("proxy:3128");
    settings.addDirectConnectHost("host");
    settings.clear();
    EXPECT_THAT(proxies(), IsEmpty());
    EXPECT_THAT(hosts(), IsEmpty());
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "");
}

// ---- hosts -----------------------------------------------------------------------------------------------

TEST_F(ProxySettingsTest, AHostIsKnownInAnyCase) {
    settings.addDirectConnectHost("Files.Example");
    EXPECT_THAT(hosts(), ElementsAre("files.example"));
    EXPECT_TRUE(settings.isDirectConnectHost("FILES.example"));
    EXPECT_FALSE(settings.isDirectConnectHost("files"));
    settings.removeDirectConnectHost("fIlEs.eXample");
    EXPECT_THAT(hosts(), IsEmpty());
    EXPECT_FALSE(settings.isDirectConnectHost("files.example"));
}

TEST_F(ProxySettingsTest, HostsAreASetInOrder) {
    for (const char* host : {"b", "a", "B", "c", "a"}) {
        settings.addDirectConnectHost(host);
    }
    EXPECT_THAT(hosts(), ElementsAre("a", "b", "c"));
    settings.removeDirectConnectHost("b");
    settings.removeDirectConnectHost("missing");
    EXPECT_THAT(hosts(), ElementsAre("a", "c")) << "adding twice needs no removing twice";
}

TEST_F(ProxySettingsTest, NoHostHasASpecialMeaning) {
    settings.setProxyForURLScheme("http", "p:1");
    settings.addDirectConnectHostsFromString("*.example;<local>;*;10.*;.other.example");
    EXPECT_THAT(hosts(), ElementsAre("*", "*.example", ".other.example", "10.*", "<local>"));
    for (const char* url : {"http://a.example/", "http://plain/", "http://10.0.0.1/",
                            "http://a.other.example/", "http://other.example/"}) {
        EXPECT_EQ(settings.getProxyForURL(url), "p:1") << url;
    }
    EXPECT_EQ(settings.getProxyForURL("http://*.example/"), "") << "a host that is really called so";
    EXPECT_EQ(settings.getProxyForURL("http://<local>/"), "");
}

// ---- lists -----------------------------------------------------------------------------------------------

TEST_F(ProxySettingsTest, AListIsCutAtSemicolonsCommasBlanksAndTabs) {
    EXPECT_THAT(proxiesOf("a=1;b=2,c=3 d=4\te=5"), ElementsAre("a=1", "b=2", "c=3", "d=4", "e=5"));
    EXPECT_THAT(hostsOf("a;b,c d\te"), ElementsAre("a", "b", "c", "d", "e"));
    EXPECT_THAT(hostsOf("a.example; b.example,c.example"),
                ElementsAre("a.example", "b.example", "c.example"));
}

TEST_F(ProxySettingsTest, NothingElseCutsAList) {
    EXPECT_THAT(hostsOf("a|b:c/d\ne"), ElementsAre("a|b:c/d\ne"));
    EXPECT_THAT(proxiesOf("x=a|b\nc"), ElementsAre("x=a|b\nc"));
}

TEST_F(ProxySettingsTest, EmptyPiecesOfAListAreSkipped) {
    for (const char* list : {"", ";", " ", " ;,\t; ", "\n", " \r\n;\v,\f"}) {
        EXPECT_THAT(proxiesOf(list), IsEmpty()) << list;
        EXPECT_THAT(hostsOf(list), IsEmpty()) << list;
    }
    EXPECT_THAT(hostsOf(";;a,, \t;b;"), ElementsAre("a", "b"));
    EXPECT_THAT(proxiesOf(";;a=1,, \t;b=2;"), ElementsAre("a=1", "b=2"));
}

TEST_F(ProxySettingsTest, PiecesAreFreedOfWhiteSpace) {
    EXPECT_THAT(hostsOf("\r\na\n;\vb\f"), ElementsAre("a", "b"));
    EXPECT_THAT(proxiesOf("\nx=p:1\r\n"), ElementsAre("x=p:1"));
    EXPECT_THAT(proxiesOf("\nproxy:1\r\n"), forFiles("proxy:1")) << "the line end belongs to no port";
}

TEST_F(ProxySettingsTest, APieceWithAnEqualsSignSetsThatScheme) {
    EXPECT_THAT(proxiesOf("http=p1:80;https=p2:443"), ElementsAre("http=p1:80", "https=p2:443"));
    EXPECT_THAT(proxiesOf("HTTP=p:1"), ElementsAre("http=p:1"));
    EXPECT_EQ(settings.getProxyForURLScheme("Http"), "p:1");
    EXPECT_THAT(proxiesOf("http=http://u:a=b@p:1/"), ElementsAre("http=http://u:a=b@p:1/"));
    EXPECT_EQ(settings.getProxyForURLScheme("http"), "http://u:a=b@p:1/");
    EXPECT_THAT(proxiesOf("http==p"), ElementsAre("http==p"));
    EXPECT_EQ(settings.getProxyForURLScheme("http"), "=p") << "the first one ends the scheme";
    EXPECT_THAT(proxiesOf("a:1=p"), ElementsAre("a:1=p")) << "whatever else the piece has";
    EXPECT_THAT(proxiesOf("http://p/?a=b"), ElementsAre("http://p/?a=b"));
}

TEST_F(ProxySettingsTest, APieceWithoutASchemeBeforeItsEqualsSignSetsTheEmptyScheme) {
    EXPECT_THAT(proxiesOf("=p"), ElementsAre("=p"));
    EXPECT_EQ(settings.getProxyForURLScheme(""), "p");
    EXPECT_EQ(settings.getProxyForURL("://host/"), "p");
    EXPECT_THAT(proxiesOf("=p;="), IsEmpty());
}

TEST_F(ProxySettingsTest, APieceWithoutAProxyRemovesTheScheme) {
    settings.addProxiesFromString("http=p:2;ftp=p:3");
    settings.addProxiesFromString("http=;https=p:1");
    EXPECT_THAT(proxies(), ElementsAre("ftp=p:3", "https=p:1"));
    settings.addProxiesFromString("FTP=");
    EXPECT_THAT(proxies(), ElementsAre("https=p:1"));
    EXPECT_THAT(proxiesOf("http= p:1"), forFiles("p:1")) << "the blank makes two pieces of it";
}

TEST_F(ProxySettingsTest, AHostAloneIsTheProxyForFiles) {
    EXPECT_THAT(proxiesOf("proxy"), forFiles("proxy"));
    EXPECT_THAT(proxiesOf("Proxy.Example"), forFiles("Proxy.Example"));
    EXPECT_THAT(proxiesOf("//proxy/"), forFiles("//proxy/"));
    EXPECT_THAT(proxiesOf("3128"), forFiles("3128"));
}

TEST_F(ProxySettingsTest, AHostAndPortIsTheProxyForFiles) {
    EXPECT_THAT(proxiesOf("proxy:3128"), forFiles("proxy:3128"));
    EXPECT_THAT(proxiesOf("Proxy:0"), forFiles("Proxy:0"));
    EXPECT_THAT(proxiesOf("p:9876543210123456789"), forFiles("p:9876543210123456789"));
    EXPECT_THAT(proxiesOf(":80"), forFiles(":80"));
    EXPECT_THAT(proxiesOf("http:80"), forFiles("http:80"));
}

TEST_F(ProxySettingsTest, AHostWithAColonAloneSetsNothing) {
    EXPECT_THAT(proxiesOf("proxy:"), IsEmpty());
    EXPECT_THAT(proxiesOf(":"), IsEmpty());
    settings.addProxiesFromString("http=p:1");
    settings.addProxiesFromString("http:");
    EXPECT_THAT(proxies(), ElementsAre("http=p:1")) << "nor does it remove anything";
}

TEST_F(ProxySettingsTest, AURLIsTheProxyOfItsOwnScheme) {
    EXPECT_THAT(proxiesOf("http://proxy:3128/"), ElementsAre("http=http://proxy:3128/"));
    EXPECT_THAT(proxiesOf("HTTPS://Proxy"), ElementsAre("https=HTTPS://Proxy"));
    EXPECT_THAT(proxiesOf("socks5://p:1"), ElementsAre("socks5=socks5://p:1"));
    EXPECT_THAT(proxiesOf("proxy:31a28"), ElementsAre("proxy=proxy:31a28"));
    EXPECT_THAT(proxiesOf("p:1:2"), ElementsAre("p=p:1:2")) << "from the first colon on";
    EXPECT_THAT(proxiesOf("p:-1"), ElementsAre("p=p:-1"));
    EXPECT_THAT(proxiesOf("p:+1"), ElementsAre("p=p:+1"));
    EXPECT_THAT(proxiesOf("[::1]:80"), ElementsAre("[=[::1]:80"));
    EXPECT_THAT(proxiesOf(":x"), ElementsAre("=:x"));
    EXPECT_THAT(proxiesOf("::"), ElementsAre("=::"));
}

TEST_F(ProxySettingsTest, OnlyTheDigitsOfASCIIMakeAPort) {
    // Superscript, Arabic-Indic and full-width digits, and the characters next to the ten digits.
    for (const char* port : {"\u00b2", "\u0663", "1\u0663", "\uff11", "1\uff12", "/1", "1/", "1:", "8o"}) {
        const std::string piece = std::string("proxy:") + port;
        EXPECT_THAT(proxiesOf(piece.c_str()), ElementsAre("proxy=" + piece));
    }
    EXPECT_THAT(proxiesOf("proxy:0123456789"), forFiles("proxy:0123456789"));
}

TEST_F(ProxySettingsTest, ListsAddToWhatIsThere) {
    settings.addProxiesFromString("proxy:1");
    settings.addProxiesFromString("https=other:2 smtp=third:3");
    EXPECT_THAT(proxies(), ElementsAre("ftp=proxy:1", "http=proxy:1", "https=other:2", "smtp=third:3"));
    settings.addProxiesFromString("last;ftp=");
    EXPECT_THAT(proxies(), ElementsAre("http=last", "https=last", "smtp=third:3")) << "later pieces win";
    settings.addDirectConnectHostsFromString("a;b");
    settings.addDirectConnectHostsFromString("B c");
    EXPECT_THAT(hosts(), ElementsAre("a", "b", "c"));
}

TEST_F(ProxySettingsTest, TextsBeyondASCIIAndWithNULAreKept) {
    EXPECT_THAT(hostsOf(String::fromUTF8("Größe.example;ÄB")), ElementsAre("größe.example", "Äb"))
        << "case is that of ASCII";
    EXPECT_THAT(hostsOf(String(std::wstring(L"a\0b;c", 5))), ElementsAre(std::string("a\0b", 3), "c"));
    EXPECT_THAT(hostsOf(String::fromUTF8("a\u00a0b")), ElementsAre("a\u00a0b")) << "no blank of ours";
}

// ---- the proxy of a URL ----------------------------------------------------------------------------------

TEST_F(ProxySettingsTest, AURLHasTheProxyOfItsScheme) {
    settings.addProxiesFromString("http=p:1;https=p:2");
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "p:1");
    EXPECT_EQ(settings.getProxyForURL("HTTPS://host/"), "p:2");
    EXPECT_EQ(settings.getProxyForURL("ftp://host/"), "");
    EXPECT_EQ(settings.getProxyForURL("httpss://host/"), "");
    EXPECT_EQ(settings.getProxyForURL(" http://host/"), "") << "blanks are no part of a scheme";
}

TEST_F(ProxySettingsTest, WithoutAColonThereIsNoScheme) {
    settings.addProxiesFromString("http=p:1;host=p:2;=p:3");
    for (const char* url : {"", "host", "http", "//host/path", "host/path?a=b"}) {
        EXPECT_EQ(settings.getProxyForURL(url), "") << url;
    }
    EXPECT_EQ(settings.getProxyForURL("host:80/path"), "p:2") << "the first colon ends the scheme";
}

TEST_F(ProxySettingsTest, AHostThatIsReachedDirectlyHasNone) {
    settings.setProxyForURLScheme("https", "p:1");
    const String url = "https://Files.Example:8443/a/path?a=query";
    EXPECT_EQ(settings.getProxyForURL(url), "p:1");
    settings.addDirectConnectHost("files.example");
    EXPECT_EQ(settings.getProxyForURL(url), "");
    EXPECT_EQ(settings.getProxyForURL("https://other.example:8443/"), "p:1");
    settings.removeDirectConnectHost("FILES.EXAMPLE");
    EXPECT_EQ(settings.getProxyForURL(url), "p:1");
}

TEST_F(ProxySettingsTest, MailtoHasAProxyOnlyWhereOneIsSet) {
    settings.addProxiesFromString("proxy:1");
    EXPECT_EQ(settings.getProxyForURL("mailto:x"), "");
    settings.setProxyForURLScheme("mailto", "p:2");
    EXPECT_EQ(settings.getProxyForURL("mailto:x"), "p:2");
    settings.addDirectConnectHost("x");
    EXPECT_EQ(settings.getProxyForURL("mailto:x"), "") << "without slashes the host begins behind the colon";
}

TEST_F(ProxySettingsTest, TheHostOfAURL) {
    const struct {
        const char* url;
        std::vector<std::string> candidates;
        const char* host;  ///< in brackets
    } cases[] = {
        {"x://host", {"host"}, "[host]"},
        {"x://host/", {"host"}, "[host]"},
        {"x://host?a", {"host", "host?a"}, "[host]"},
        {"x://host#a", {"host", "host#a"}, "[host]"},
        {"x://host:1", {"host", "host:1"}, "[host]"},
        {"x://host:1/a:b", {"host", "host:1/a", "host:1"}, "[host]"},
        // Any number of slashes before the host.
        {"x:host/a", {"host"}, "[host]"},
        {"x:/host/a", {"host"}, "[host]"},
        {"x://///host/a", {"host", ""}, "[host]"},
        {"x:", {"", "x"}, "[]"},
        {"x://", {"", "/"}, "[]"},
        {"x:///?a", {"", "?a"}, "[]"},
        // The first "/" ends the host wherever it is, otherwise the first "?", otherwise the first "#".
        {"x://host?a/b", {"host", "host?a", "host?a/b"}, "[host?a]"},
        {"x://host#a/b", {"host", "host#a", "host#a/b"}, "[host#a]"},
        {"x://host#a?b", {"host", "host#a", "host#a?b"}, "[host#a]"},
        {"x://host?a#b", {"host", "host?a", "host?a#b"}, "[host]"},
        {"x://host?a?b", {"host", "host?a"}, "[host]"},
        {"x://host#a#b", {"host", "host#a"}, "[host]"},
        {"x://host/a?b#c", {"host", "host/a"}, "[host]"},
        // The host ends at the last colon, with or without a port after it.
        {"x://host:1:2/", {"host", "host:1", "host:1:2"}, "[host:1]"},
        {"x://host:/", {"host", "host:"}, "[host]"},
        {"x://:1/", {"", ":1"}, "[]"},
        {"x://host?a:b", {"host", "host?a"}, "[host]"},
        {"x://host?a:b/c", {"host", "host?a"}, "[host?a]"},
        // A login is not removed.
        {"x://user@host/", {"host", "user@host"}, "[user@host]"},
        {"x://user:word@host:1/", {"host", "user", "user:word@host"}, "[user:word@host]"},
        {"x://user:word@host/", {"host", "user", "user:word@host"}, "[user]"},
        // IPv6 addresses are not supported; this is the result.
        {"x://[::1]:80/", {"::1", "[::1]", "[::1]:80"}, "[[::1]]"},
        {"x://[::1]/", {"::1", "[:", "[::1]"}, "[[:]"},
        {"x://[fe80::1]/", {"fe80::1", "[fe80:", "[fe80::1]"}, "[[fe80:]"},
        // Nothing is normalised or decoded.
        {"x:// host /", {"host", " host "}, "[ host ]"},
        {"x://h%6Fst/", {"host", "h%6fst"}, "[h%6fst]"},
        {"x://host./", {"host", "host."}, "[host.]"},
        {"x://HOST/", {"host"}, "[host]"},
        {"x:\\\\host/", {"host", "\\\\host"}, "[\\\\host]"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(hostIn(item.url, item.candidates), item.host) << item.url;
    }
}

// ---- the settings of a source ----------------------------------------------------------------------------

class Source : public virtual vexil::CBase, public vexil::IUserProxySource {
public:
    explicit Source(std::function<void(String&, String&)> read) : m_read(std::move(read)) {}
    Source(const char* proxies, const char* hosts)
        : Source([=](String& proxiesRead, String& hostsRead) {
              proxiesRead = proxies;
              hostsRead = hosts;
          }) {}
    void read(String& proxies, String& directConnectHosts) override { m_read(proxies, directConnectHosts); }

private:
    const std::function<void(String&, String&)> m_read;
};

class ProxySettingsOfASourceTest : public ProxySettingsTest {
protected:
    ProxySettingsOfASourceTest() {
        settings.addProxiesFromString("smtp=old:1");
        settings.addDirectConnectHost("old");
    }

    void initFrom(const P<Source>& source) { settings.initFromSource(*source); }
};

TEST_F(ProxySettingsOfASourceTest, ReplaceWhatIsThere) {
    initFrom(new Source("http=p:1 https=p:2", "a b"));
    EXPECT_THAT(proxies(), ElementsAre("http=p:1", "https=p:2"));
    EXPECT_THAT(hosts(), ElementsAre("a", "b"));
    initFrom(new Source("proxy", ""));
    EXPECT_THAT(proxies(), forFiles("proxy"));
    EXPECT_THAT(hosts(), IsEmpty());
}

TEST_F(ProxySettingsOfASourceTest, WithoutAProxyHaveNoHostsEither) {
    initFrom(new Source("", "a;b"));
    EXPECT_THAT(proxies(), IsEmpty());
    EXPECT_THAT(hosts(), IsEmpty());
}

TEST_F(ProxySettingsOfASourceTest, TakeTheHostsWithAnyTextOfProxies) {
    initFrom(new Source("proxy:", "a"));
    EXPECT_THAT(proxies(), IsEmpty());
    EXPECT_THAT(hosts(), ElementsAre("a"));
}

TEST_F(ProxySettingsOfASourceTest, AreReadIntoEmptyTexts) {
    bool isEmpty = false;
    initFrom(
        new Source([&](String& proxies, String& hosts) { isEmpty = proxies.isEmpty() && hosts.isEmpty(); }));
    EXPECT_TRUE(isEmpty);
    EXPECT_THAT(proxies(), IsEmpty());
}

TEST_F(ProxySettingsOfASourceTest, AreEmptyWhereReadingFails) {
    const auto fail = [&] {
        initFrom(new Source([](String& proxies, String&) {
            proxies = "proxy:1";
            throw vexil::CError("no settings today");
        }));
    };
    EXPECT_EQ(vexil_test::whatOf(fail), "no settings today");
    EXPECT_THAT(proxies(), IsEmpty());
    EXPECT_THAT(hosts(), IsEmpty());
    initFrom(new Source("http=p:1", ""));
    EXPECT_THAT(proxies(), ElementsAre("http=p:1")) << "and nothing is locked";
}

TEST_F(ProxySettingsOfASourceTest, MayBeUsedByTheSourceItself) {
    initFrom(new Source([this](String& proxies, String&) {
        EXPECT_THAT(hosts(), IsEmpty()) << "forgotten before";
        settings.setProxyForURLScheme("ftp", "own:1");
        proxies = "http=p:1";
    }));
    EXPECT_THAT(proxies(), ElementsAre("ftp=own:1", "http=p:1"));
}

}  // namespace
