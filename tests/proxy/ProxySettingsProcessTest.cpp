// Linux: functions of the library that this program defines replace the library's own. Each test of the
// user's settings runs in its own process, because they are made once per process.
#include "tests/proxy/ProxyEnvironment.h"
#include "tests/support/PrintText.h"
#include "tests/support/Require.h"
#include "vexil/net/NetRequest.h"
#include "vexil/proxy/ProxySettings.h"
#include "vexil/proxy/UserProxySource.h"
#include "zet/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vexil::CError;
using vexil::CNetRequest;
using vexil::CProxySettings;
using vexil::IUserProxySource;
using vexil::P;
using vexil::String;
using vexil_test::clearProxyVariables;
using vexil_test::plainErrorOf;
using vexil_test::require;
using vexil_test::requireError;
using vexil_test::setVariable;
using Guard = zet::CSafeGlobalGuard;

/// How often the system's source was made.
std::atomic<int> g_sources = 0;
/// Called when the source is made; set before the first call.
std::function<void()> g_duringConstruction;

/// Called for each piece of a list that this thread adds.
thread_local std::function<void()> t_duringPiece;

/// Called if the library itself asks on this thread whether a host is reached directly.
thread_local std::function<void()> t_duringQuestion;

const char* const creator = "_ZN5vexil16IUserProxySource15createForSystemEv";
const char* const trimmer = "_ZN3zet7trimmedESt17basic_string_viewIwSt11char_traitsIwEE";
const char* const asker = "_ZNK5vexil14CProxySettings19isDirectConnectHostERKN3zet6StringE";

}  // namespace

P<IUserProxySource> IUserProxySource::createForSystem() {
    ++g_sources;
    if (g_duringConstruction) {
        g_duringConstruction();
    }
    return reinterpret_cast<P<IUserProxySource> (*)()>(dlsym(RTLD_NEXT, creator))();
}

bool CProxySettings::isDirectConnectHost(const String& host) const {
    if (t_duringQuestion) {
        t_duringQuestion();
    }
    return reinterpret_cast<bool (*)(const CProxySettings*, const String&)>(dlsym(RTLD_NEXT, asker))(this,
                                                                                                     host);
}

std::wstring_view zet::trimmed(std::wstring_view text) noexcept {
    if (t_duringPiece) {
        t_duringPiece();
    }
    return reinterpret_cast<std::wstring_view (*)(std::wstring_view)>(dlsym(RTLD_NEXT, trimmer))(text);
}

namespace {

const char* const laterError = "Construction of static object has failed.";

void requireText(const String& text, const std::string& expected) {
    require(text.toUTF8() == expected, "'" + text.toUTF8() + "' instead of '" + expected + "'");
}

/// Makes protected members accessible.
class OpenSettings : public CProxySettings {
public:
    using CProxySettings::createAndInitFromUserSettings;
    using CProxySettings::disposeUserSettings;
    using CProxySettings::userSettingsGuard;
};

Guard::State state() {
    return OpenSettings::userSettingsGuard().getState();
}

/// Runs on several threads, which begin together.
void onThreads(int count, const std::function<void()>& work) {
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            work();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

/// Runs the rest of the test in a new process without proxies. It must end normally with exit code 0, after
/// all handlers that run at the end of a process.
#define EXPECT_IN_FRESH_PROCESS(function)                                                                    \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                          \
    EXPECT_EXIT(                                                                                             \
        {                                                                                                    \
            clearProxyVariables();                                                                           \
            (function)();                                                                                    \
            std::exit(0);                                                                                    \
        },                                                                                                   \
        testing::ExitedWithCode(0), "")

TEST(ProxySettingsProcessTest, NothingIsReadBeforeTheFirstUse) {
    EXPECT_IN_FRESH_PROCESS([] {
        CProxySettings own;
        own.addProxiesFromString("proxy:1");
        const P<CNetRequest> request = new CNetRequest;
        request->setURL("http://host/");
        request->setProxy("");
        require(state() == Guard::NotConstructed, "state");
        require(g_sources == 0, "source");
    });
}

TEST(ProxySettingsProcessTest, AreMadeOnTheFirstUseAndOnce) {
    EXPECT_IN_FRESH_PROCESS([] {
        const P<CProxySettings> first = CProxySettings::getUserSettings();
        require(first != nullptr, "instance");
        require(state() == Guard::Constructed, "state");
        require(CProxySettings::getUserSettings() == first, "another instance");
        require(g_sources == 1, "number of sources");
    });
}

TEST(ProxySettingsProcessTest, ThreadsMakeThemOnce) {
    EXPECT_IN_FRESH_PROCESS([] {
        constexpr int threadCount = 16;
        static std::atomic<int> asking = 0;
        static std::atomic<CProxySettings*> instance = nullptr;
        setVariable("http_proxy", "p:1");
        // Made only after all others have started, too.
        g_duringConstruction = [] {
            require(state() == Guard::Constructing, "state");
            while (asking < threadCount) {
                std::this_thread::yield();
            }
        };
        onThreads(threadCount, [] {
            ++asking;
            const P<CProxySettings> settings = CProxySettings::getUserSettings();
            CProxySettings* expected = nullptr;
            require(instance.compare_exchange_strong(expected, settings.get()) || expected == settings.get(),
                    "another instance");
            requireText(settings->getProxyForURL("http://host/"), "p:1");
        });
        require(g_sources == 1, "number of sources: " + std::to_string(g_sources));
    });
}

TEST(ProxySettingsProcessTest, ComeFromTheEnvironment) {
    EXPECT_IN_FRESH_PROCESS([] {
        setVariable("http_proxy", "http://user:a;b@Proxy:3128");
        setVariable("HTTP_PROXY", "wrong:1");
        setVariable("HTTPS_PROXY", "secure:2");
        setVariable("all_proxy", "other:3");
        setVariable("no_proxy", "localhost,Files.Example");
        const P<CProxySettings> settings = CProxySettings::getUserSettings();
        requireText(settings->getProxyForURL("http://host/"), "http://user:a%3Bb@Proxy:3128");
        requireText(settings->getProxyForURL("https://host/"), "secure:2");
        requireText(settings->getProxyForURL("ftp://host/"), "other:3");
        requireText(settings->getProxyForURL("smtp://host/"), "");
        requireText(settings->getProxyForURL("http://files.example:80/"), "");
        requireText(settings->getProxyForURL("http://a.files.example/"), "http://user:a%3Bb@Proxy:3128");
    });
}

TEST(ProxySettingsProcessTest, LaterChangesAreSeenOnDemand) {
    EXPECT_IN_FRESH_PROCESS([] {
        setVariable("http_proxy", "first:1");
        setVariable("no_proxy", "a");
        const P<CProxySettings> settings = CProxySettings::getUserSettings();
        setVariable("http_proxy", "second:2");
        setVariable("https_proxy", "third:3");
        setVariable("no_proxy", "b");
        for (const P<CProxySettings>& same : {settings, CProxySettings::getUserSettings()}) {
            requireText(same->getProxyForURL("http://b/"), "first:1");
            requireText(same->getProxyForURL("https://b/"), "");
            requireText(same->getProxyForURL("http://a/"), "");
        }
        settings->setProxyForURLScheme("smtp", "mine:4");
        settings->initFromUserSettings();
        requireText(CProxySettings::getUserSettings()->getProxyForURL("http://a/"), "second:2");
        requireText(settings->getProxyForURL("https://a/"), "third:3");
        requireText(settings->getProxyForURL("http://b/"), "");
        requireText(settings->getProxyForURLScheme("smtp"), "");
        clearProxyVariables();
        settings->initFromUserSettings();
        requireText(settings->getProxyForURL("http://a/"), "");
        require(!settings->isDirectConnectHost("b"), "hosts");
    });
}

TEST(ProxySettingsProcessTest, OthersOfOnesOwnAreIndependent) {
    EXPECT_IN_FRESH_PROCESS([] {
        setVariable("http_proxy", "p:1");
        CProxySettings own;
        own.initFromUserSettings();
        requireText(own.getProxyForURL("http://a/"), "p:1");
        require(state() == Guard::NotConstructed, "state");
        const P<CProxySettings> made = OpenSettings::createAndInitFromUserSettings();
        requireText(made->getProxyForURL("http://a/"), "p:1");
        require(state() == Guard::NotConstructed, "state behind the factory");
        made->clear();
        own.clear();
        requireText(CProxySettings::getUserSettings()->getProxyForURL("http://a/"), "p:1");
        require(CProxySettings::getUserSettings() != made, "instance of the factory");
    });
}

TEST(ProxySettingsProcessTest, ARequestTakesThem) {
    EXPECT_IN_FRESH_PROCESS([] {
        require(g_sources == 0, "source");
        const P<CNetRequest> request = new CNetRequest;
        request->setURL("http://host/");
        request->setProxyForCurrentURLFromUserSettings();
        require(g_sources == 1 && state() == Guard::Constructed, "not made by the request");
    });
}

TEST(ProxySettingsProcessTest, AFailureIsFinal) {
    EXPECT_IN_FRESH_PROCESS([] {
        g_duringConstruction = [] { throw CError("no settings today"); };
        requireError([] { CProxySettings::getUserSettings(); }, "no settings today");
        require(state() == Guard::ConstructionFailed, "state");
        // It would work now, but must not be tried.
        g_duringConstruction = nullptr;
        for (int i = 0; i < 3; ++i) {
            requireError([] { CProxySettings::getUserSettings(); }, laterError);
        }
        const P<CNetRequest> request = new CNetRequest;
        request->setURL("http://host/");
        requireError([&] { request->setProxyForCurrentURLFromUserSettings(); }, laterError);
        onThreads(4, [] { requireError([] { CProxySettings::getUserSettings(); }, laterError); });
        require(g_sources == 1, "number of sources");
        require(state() == Guard::ConstructionFailed, "state");
        CProxySettings own;
        own.initFromUserSettings();
        require(g_sources == 2, "other settings fail, too");
    });
}

TEST(ProxySettingsProcessTest, OneOfManyCallersGetsTheReason) {
    EXPECT_IN_FRESH_PROCESS([] {
        constexpr int threadCount = 16;
        static std::atomic<int> asking = 0;
        static std::atomic<int> reasons = 0;
        g_duringConstruction = [] {
            while (asking < threadCount) {
                std::this_thread::yield();
            }
            throw CError("no settings today");
        };
        onThreads(threadCount, [] {
            ++asking;
            const std::string error = plainErrorOf([] { CProxySettings::getUserSettings(); });
            require(error == "no settings today" || error == laterError, "error: '" + error + "'");
            reasons += error == laterError ? 0 : 1;
        });
        require(reasons == 1, "callers that got the reason: " + std::to_string(reasons));
        require(g_sources == 1, "number of sources");
    });
}

TEST(ProxySettingsProcessTest, StayUsableWhenTheyAreDisposedOf) {
    EXPECT_IN_FRESH_PROCESS([] {
        setVariable("http_proxy", "p:1");
        const CProxySettings* const before = CProxySettings::getUserSettings().get();
        OpenSettings::disposeUserSettings();
        require(CProxySettings::getUserSettings().get() == before, "another instance");
        requireText(CProxySettings::getUserSettings()->getProxyForURL("http://a/"), "p:1");
    });
}

/// The value that another thread reads. That thread begins when `work` calls its argument. If `work` keeps
/// the lock, it reads after `work`.
std::string foundDuring(const std::function<std::string()>& find,
                        const std::function<void(const std::function<void()>& middle)>& work) {
    std::promise<void> middle;
    std::promise<std::string> result;
    std::future<std::string> found = result.get_future();
    std::thread other([&] {
        middle.get_future().wait();
        result.set_value(find());
    });
    int calls = 0;
    work([&] {
        if (++calls == 1) {
            middle.set_value();
            // Long enough to notice a wrong read; a right one does not wait.
            found.wait_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_EQ(calls, 1);
    if (calls == 0) {
        middle.set_value();
    }
    other.join();
    return found.get();
}

/// The numbers of proxies and hosts that another thread reads.
std::string countedDuring(CProxySettings& settings,
                          const std::function<void(const std::function<void()>& middle)>& work) {
    const auto count = [&] {
        vexil::TArray<String> schemes;
        settings.getProxyURLSchemes(schemes);
        vexil::TArray<String> hosts;
        settings.getDirectConnectHosts(hosts);
        return std::to_string(schemes.size()) + " " + std::to_string(hosts.size());
    };
    return foundDuring(count, work);
}

/// Calls `work`, and `middle` at the third piece of its list.
void callAtThirdPiece(const std::function<void()>& middle, const std::function<void()>& work) {
    int pieces = 0;
    t_duringPiece = [&] {
        if (++pieces == 3) {
            middle();
        }
    };
    work();
    t_duringPiece = nullptr;
}

TEST(ProxySettingsProcessTest, AListIsAddedWhole) {
    CProxySettings settings;
    EXPECT_EQ(countedDuring(settings,
                            [&](const auto& middle) {
                                callAtThirdPiece(middle,
                                                 [&] { settings.addProxiesFromString("a=p;b=p;c=p;d=p"); });
                            }),
              "4 0");
    EXPECT_EQ(countedDuring(settings,
                            [&](const auto& middle) {
                                callAtThirdPiece(
                                    middle, [&] { settings.addDirectConnectHostsFromString("a;b;c;d"); });
                            }),
              "4 4");
}

TEST(ProxySettingsProcessTest, AURLIsJudgedByOneState) {
    CProxySettings settings;
    settings.addProxiesFromString("http=p:1");
    String proxy;
    const auto change = [&] {
        settings.addDirectConnectHost("host");
        return std::string();
    };
    foundDuring(change, [&](const auto& middle) {
        t_duringQuestion = middle;
        proxy = settings.getProxyForURL("http://host/");
        t_duringQuestion = nullptr;
    });
    EXPECT_EQ(proxy, "p:1");
    EXPECT_EQ(settings.getProxyForURL("http://host/"), "");
}

class Source : public virtual vexil::CBase, public IUserProxySource {
public:
    explicit Source(std::function<void()> during) : m_during(std::move(during)) {}
    void read(String& proxies, String& directConnectHosts) override {
        m_during();
        proxies = "a=p;b=p";
        directConnectHosts = "a;b;c";
    }

private:
    const std::function<void()> m_during;
};

TEST(ProxySettingsProcessTest, ASourceReplacesEverythingAtOnce) {
    CProxySettings settings;
    settings.addProxiesFromString("old");
    EXPECT_EQ(countedDuring(settings,
                            [&](const auto& middle) {
                                const P<Source> source = new Source(middle);
                                settings.initFromSource(*source);
                            }),
              "2 3");
}

TEST(ProxySettingsProcessTest, TheUsersReplaceEverythingAtOnce) {
    clearProxyVariables();
    setVariable("http_proxy", "p:1");
    CProxySettings settings;
    settings.addProxiesFromString("old");
    EXPECT_EQ(countedDuring(settings,
                            [&](const auto& middle) {
                                g_duringConstruction = middle;
                                settings.initFromUserSettings();
                                g_duringConstruction = nullptr;
                            }),
              "1 0");
    clearProxyVariables();
}

/// Runs while the process ends, after everything that was registered later.
class CLateUser {
public:
    ~CLateUser() {
        if (m_isActive) {
            requireText(CProxySettings::getUserSettings()->getProxyForURL("http://a/"), "p:1");
            const P<CNetRequest> request = new CNetRequest;
            request->setURL("http://a/");
            request->setProxyForCurrentURLFromUserSettings();
            std::_Exit(42);
        }
    }
    void activate() { m_isActive = true; }

private:
    bool m_isActive = false;
};

CLateUser g_lateUser;

TEST(ProxySettingsProcessTest, AreThereForObjectsThatEndWithTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool isMadeBefore : {true, false}) {
        EXPECT_EXIT(
            {
                clearProxyVariables();
                setVariable("http_proxy", "p:1");
                if (isMadeBefore) {
                    CProxySettings::getUserSettings();
                }
                g_lateUser.activate();
                std::exit(0);
            },
            testing::ExitedWithCode(42), "")
            << (isMadeBefore ? "made before" : "made then");
    }
}

}  // namespace
