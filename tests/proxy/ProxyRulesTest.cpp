// Proxies that are chosen by patterns.
#include "tests/support/PrintText.h"
#include "tests/support/WhatOf.h"
#include "vexil/proxy/ProxySettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vexil::CInvalidArgError;
using vexil::CProxyDecision;
using vexil::CProxyPattern;
using vexil::CProxyRules;
using vexil::CProxySettings;
using vexil::P;
using vexil::ProxyAction;
using vexil::String;
using vexil_test::whatOf;

bool matches(const std::string& pattern, const std::string& url) {
    return CProxyPattern(String::fromUTF8(pattern)).matches(CProxyPattern::parseURL(String::fromUTF8(url)));
}

struct PatternCase {
    std::string pattern;
    std::vector<std::string> matching;
    std::vector<std::string> others;
};

class ProxyPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(ProxyPatternTest, MatchesItsURLsOnly) {
    for (const std::string& url : GetParam().matching) {
        EXPECT_TRUE(matches(GetParam().pattern, url)) << GetParam().pattern << " and " << url;
    }
    for (const std::string& url : GetParam().others) {
        EXPECT_FALSE(matches(GetParam().pattern, url)) << GetParam().pattern << " and " << url;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyPatternTest,
    testing::Values(
        PatternCase{"example.com",
                    {"http://example.com/", "https://EXAMPLE.com:8443/a?b", "ftp://u:p@example.com",
                     "example.com/x", "http://example.com./"},
                    {"http://a.example.com/", "http://example.com.evil/", "http://anexample.com/",
                     "http://evil/?example.com", "http://example.com@evil/"}},
        PatternCase{"Example.COM.", {"http://example.com/"}, {"http://example.co/"}},
        PatternCase{".example.com",
                    {"http://example.com/", "http://a.example.com/", "http://b.a.example.com/"},
                    {"http://anexample.com/", "http://com/", "http://example.com.evil/"}},
        PatternCase{
            "*.example.com", {"http://a.example.com/", "http://b.a.example.com/"}, {"http://example.com/"}},
        PatternCase{
            "db-*-*.example", {"http://db-1-2.example/", "http://db--.example/"}, {"http://db-1.example/"}},
        PatternCase{"*a*b", {"http://ab/", "http://xaxxbb/", "http://aab/"}, {"http://aba/", "http://ba/"}},
        PatternCase{"*", {"http://a/", "https://[::1]:5/", "x-own://a/"}, {"", "http://"}},
        PatternCase{"10.*", {"http://10.1.2.3/"}, {"http://110.1.2.3/"}},
        PatternCase{"<local>",
                    {"http://localhost/", "http://server:80/"},
                    {"http://a.b/", "http://10.0.0.1/", "http://[::1]/"}},
        PatternCase{"10.1.2.3",
                    {"http://10.1.2.3/", "http://0x0a010203/", "http://[::ffff:10.1.2.3]/"},
                    {"http://10.1.2.4/"}},
        PatternCase{"fd00::1",
                    {"http://[fd00::1]/", "http://[FD00:0:0:0:0:0:0:1]:80/"},
                    {"http://[fd00::2]/", "http://fd00/"}},
        PatternCase{"10.0.0.0/8",
                    {"http://10.0.0.0/", "http://10.255.255.255/", "http://[::ffff:10.9.9.9]/"},
                    {"http://11.0.0.0/", "http://9.255.255.255/", "http://10.example/", "http://[a00::]/"}},
        PatternCase{"10.77.0.0/8", {"http://10.1.1.1/"}, {"http://11.77.0.0/"}},
        PatternCase{"192.168.4.0/22",
                    {"http://192.168.4.0/", "http://192.168.7.255/"},
                    {"http://192.168.3.255/", "http://192.168.8.0/"}},
        PatternCase{"0.0.0.0/0", {"http://1.2.3.4/"}, {"http://[fd00::1]/", "http://name/"}},
        PatternCase{"10.1.2.3/32", {"http://10.1.2.3/"}, {"http://10.1.2.2/"}},
        PatternCase{"fd00::/7",
                    {"http://[fd00::1]/", "http://[fc12::1]/"},
                    {"http://[fe80::1]/", "http://253.0.0.0/"}},
        PatternCase{"::ffff:10.0.0.0/104", {"http://10.9.9.9/"}, {"http://11.9.9.9/"}},
        PatternCase{"example.com:8080",
                    {"http://example.com:8080/"},
                    {"http://example.com/", "https://example.com:443/"}},
        PatternCase{
            "example.com:443", {"https://example.com/", "http://example.com:443/"}, {"http://example.com/"}},
        PatternCase{"[fd00::1]:21", {"ftp://[fd00::1]/"}, {"http://[fd00::1]/"}},
        PatternCase{"[fd00::]/8", {"http://[fd01::1]/"}, {"http://[fc00::1]/"}},
        PatternCase{"10.0.0.0/8:80", {"http://10.1.1.1/"}, {"https://10.1.1.1/"}},
        PatternCase{"HTTPS://*.example", {"https://a.example/"}, {"http://a.example/"}},
        PatternCase{"ftp://<local>:2121", {"ftp://server:2121/"}, {"ftp://server/", "http://server:2121/"}}));

TEST(ProxyPatternTextTest, WrongTextsAreRefusedWithTheirReason) {
    const auto reasonOf = [](const std::string& text) {
        return whatOf([&] { (void)CProxyPattern(String::fromUTF8(text)); });
    };
    const auto expected = [](const std::string& text, const std::string& reason) {
        return "CProxyPattern: the pattern '" + text + "' " + reason;
    };
    for (const char* text : {"", " ", ".", "http://", ":80"}) {
        EXPECT_EQ(reasonOf(text), expected(text, "has no host"));
    }
    for (const char* text : {"a:0", "a:65536", "a:x", "a:", "[::1]:-1", "a:+5"}) {
        EXPECT_EQ(reasonOf(text), expected(text, "has a port that is not a number from 1 to 65535"));
    }
    for (const char* text : {"10.0.0.0/33", "10.0.0.0/", "10.0/8", "a.example/8", "fd00::/129", "10.0.0.0/-1",
                             "a/b", "::ffff:10.0.0.0/95"}) {
        EXPECT_EQ(reasonOf(text), expected(text, "is not a network: write it as 10.0.0.0/8 or fd00::/8"));
    }
    for (const char* text : {"u@host", "a b", "<remote>", "[x]", "a?b", "1::2::3"}) {
        EXPECT_EQ(reasonOf(text), expected(text, "has a host with a character that hosts do not have"));
    }
    EXPECT_EQ(reasonOf("://a"), expected("://a", "has no scheme before '://'"));
    EXPECT_EQ(reasonOf("h ttp://a"), expected("h ttp://a", "has no scheme before '://'"));
}

TEST(ProxyPatternTextTest, MatchingTakesNoExponentialTime) {
    const std::string url = "http://" + std::string(2000, 'a') + "/";
    std::string pattern;
    for (int i = 0; i < 500; ++i) {
        pattern += "*a";
    }
    EXPECT_TRUE(matches(pattern, url));
    EXPECT_FALSE(matches(pattern + "*b", url));
}

class ProxyRulesTest : public testing::Test {
protected:
    ProxyRulesTest() { settings->setProxyForURLScheme("http", "scheme:1"); }

    std::string proxyOf(const char* url) { return settings->getProxyForURL(url).toUTF8(); }
    std::string explain(const char* url) { return settings->explain(url).toText().toUTF8(); }

    const P<CProxySettings> settings = new CProxySettings;
    const P<CProxyRules> rules = new CProxyRules;
};

TEST_F(ProxyRulesTest, FirstMatchingRuleDecides) {
    rules->addDirect("10.0.0.0/8");
    rules->addProxy("*.example", "first:1");
    rules->addProxy("*", "http://user:secret@second:2");
    settings->setRules(rules);
    EXPECT_EQ(proxyOf("http://10.1.1.1/"), "");
    EXPECT_EQ(proxyOf("http://a.example/"), "first:1");
    EXPECT_EQ(proxyOf("ftp://other/"), "http://user:secret@second:2");
    EXPECT_EQ(explain("http://10.1.1.1/"), "direct connection (the rule '10.0.0.0/8')");
    EXPECT_EQ(explain("http://a.example/"), "first:1 (the rule '*.example')");
    EXPECT_EQ(explain("ftp://other/"), "http://***@second:2 (the rule '*')");
    EXPECT_EQ(settings->explain("ftp://other/").proxy, "http://user:secret@second:2");
    rules->clear();
    EXPECT_EQ(proxyOf("http://a.example/"), "scheme:1");
}

TEST_F(ProxyRulesTest, DeniedURLIsAnErrorWithTheRule) {
    rules->addDeny("evil.example");
    settings->setRules(rules);
    EXPECT_EQ(whatOf([&] { (void)settings->getProxyForURL("http://me:secret@evil.example/"); }),
              "The URL 'http://***@evil.example/' is denied because of the rule 'evil.example'.");
    const CProxyDecision decision = settings->explain("http://evil.example/");
    EXPECT_EQ(decision.action, ProxyAction::Deny);
    EXPECT_EQ(decision.toText(), "denied (the rule 'evil.example')");
    EXPECT_EQ(proxyOf("http://good.example/"), "scheme:1");
}

TEST_F(ProxyRulesTest, URLsWithoutARuleAreExplained) {
    settings->setRules(rules);
    settings->addDirectConnectHost("Direct");
    settings->addDirectConnectHost("me@direct");
    EXPECT_EQ(explain("HTTP://a/"), "scheme:1 (the proxy of the scheme 'http')");
    EXPECT_EQ(explain("http://direct/"), "direct connection (the direct host 'direct')");
    EXPECT_EQ(explain("http://me@direct:80/"), "direct connection (the direct host '***@direct')");
    EXPECT_EQ(explain("ftp://a/"), "direct connection (no rule)");
    settings->setDefaultProxy("default:3");
    EXPECT_EQ(explain("ftp://a/"), "default:3 (the default proxy)");
    EXPECT_EQ(explain("a"), "default:3 (the default proxy)");
    settings->setDefaultProxy("");
    settings->setDenyUnknown(true);
    EXPECT_EQ(explain("ftp://a/"), "denied (no rule)");
    EXPECT_EQ(whatOf([&] { (void)settings->getProxyForURL("ftp://a/"); }),
              "There is no rule for the proxy of the URL 'ftp://a/'");
    EXPECT_EQ(explain("ftp://direct/"), "direct connection (the direct host 'direct')");
}

TEST_F(ProxyRulesTest, RulesSurviveClear) {
    rules->addProxy("*", "p:1");
    settings->setRules(rules);
    settings->clear();
    EXPECT_EQ(proxyOf("http://a/"), "p:1");
    settings->setRules(nullptr);
    EXPECT_EQ(proxyOf("http://a/"), "");
}

TEST_F(ProxyRulesTest, WrongRulesAreRefused) {
    EXPECT_EQ(whatOf([&] { rules->addProxy("*", ""); }),
              "CProxyRules::addProxy: proxy must not be empty: use addDirect()");
    EXPECT_THROW(rules->addProxy("a/b", "p:1"), CInvalidArgError);
    EXPECT_THROW(rules->addDirect(""), CInvalidArgError);
    EXPECT_THROW(rules->addDeny("a:0"), CInvalidArgError);
    settings->setRules(rules);
    EXPECT_EQ(proxyOf("http://a/"), "scheme:1");
}

TEST_F(ProxyRulesTest, DirectHostsAreNamesByDefault) {
    settings->addDirectConnectHostsFromString("*.example;<local>;10.0.0.0/8;a/b");
    EXPECT_EQ(proxyOf("http://a.example/"), "scheme:1");
    EXPECT_EQ(proxyOf("http://server/"), "scheme:1");
    EXPECT_EQ(proxyOf("http://10.1.1.1/"), "scheme:1");
}

TEST_F(ProxyRulesTest, DirectHostsCanBePatterns) {
    settings->setDirectConnectPatterns(true);
    settings->addDirectConnectHostsFromString("*.example;<local>;10.0.0.0/8;a/b;x:99999;.corp");
    EXPECT_EQ(proxyOf("http://me:secret@a.example:8080/"), "");
    EXPECT_EQ(proxyOf("http://server/"), "");
    EXPECT_EQ(proxyOf("http://10.1.1.1/"), "");
    EXPECT_EQ(proxyOf("http://a.corp/"), "");
    EXPECT_EQ(proxyOf("http://a.other/"), "scheme:1");
    EXPECT_EQ(explain("http://a.corp/"), "direct connection (the direct host '.corp')");
    settings->setDirectConnectPatterns(false);
    EXPECT_EQ(proxyOf("http://a.corp/"), "scheme:1");
}

}  // namespace
