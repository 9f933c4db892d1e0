#!/usr/bin/env python3
"""Where redirects lead the HTTP commands, and how messages show the URLs."""

import pathlib
import shutil
import ssl
import subprocess
import tempfile
import unittest

from fake_ftp import FakeFTP
from fake_http import FakeHTTP
from fake_proxy import FakeProxy
from program import ProgramTest, not_on_windows

MAKE_CERTIFICATES = pathlib.Path(__file__).resolve().parents[1] / "servers" / "certificates.sh"
BODY = bytes(i * 7 % 251 for i in range(100000))
SECRET = "se-cret"


class HTTPTest(ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.certificates = pathlib.Path(tempfile.mkdtemp(prefix="vexil-certificates-"))
        cls.addClassCleanup(shutil.rmtree, cls.certificates)
        subprocess.run([MAKE_CERTIFICATES, cls.certificates], check=True, stdin=subprocess.DEVNULL, timeout=120)
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(cls.certificates / "cert.pem", cls.certificates / "key.pem")

    def setUp(self):
        super().setUp()
        for scheme in ("http", "https", "ftp", "all", "no"):
            for name in (f"{scheme}_proxy", f"{scheme.upper()}_PROXY"):
                self.environment.pop(name, None)
        self.http = self.start_server(FakeHTTP())

    def start_server(self, server):
        self.addCleanup(server.close)
        return server

    def start_https(self):
        return self.start_server(FakeHTTP(self.tls))

    def get(self, url, *arguments, code=0):
        return self.run_program("--ca-bundle", self.certificates / "ca.pem", "http", "get", url, "f", *arguments,
                                code=code)

    def put(self, url, *arguments, code=0):
        self.write("body", BODY)
        return self.run_program("--ca-bundle", self.certificates / "ca.pem", "http", "put", "body", url, *arguments,
                                code=code)


class RedirectTest(HTTPTest):
    def test_each_kind_of_redirect_is_followed(self):
        for status in ("301 Moved", "302 Found", "303 See Other", "307 Temporary", "308 Permanent"):
            self.http.redirect("/a", "/b", status)
            self.http.answer("/b", BODY)
            self.get(self.http.url + "/a")
            self.assertEqual(self.read("f"), BODY, status)
        result = self.run_program("http", "head", self.http.url + "/a")
        self.assertIn("HTTP/1.1 200 OK", result.out)
        self.assertNotRegex(result.out, r"\b308\b")

    def test_what_is_no_redirect_is_an_error(self):
        for status in ("300 Multiple Choices", "304 Not Modified", "305 Use Proxy"):
            self.http.redirect("/a", "/b", status, b"")
            self.assertIn(status, self.get(self.http.url + "/a", code=1).err)
        self.http.answer("/a", b"", "302 Found")
        self.assertIn("302 Found", self.get(self.http.url + "/a", code=1).err)
        self.assertEqual(set(self.http.seen()), {"GET /a"})

    def test_an_upload_is_repeated_but_behind_303(self):
        self.http.answer("/b")
        for status, method in (("301 M", "PUT"), ("302 F", "PUT"), ("307 T", "PUT"), ("308 P", "PUT"), ("303 S", "GET")):
            self.http.requests.clear()
            self.http.redirect("/a", "/b", status)
            self.put(self.http.url + "/a")
            self.assertEqual(self.http.seen(), ["PUT /a", f"{method} /b"])
            self.assertEqual(self.http.requests[1].body, BODY if method == "PUT" else b"", status)

    def test_no_other_protocol_is_followed(self):
        ftp = self.start_server(FakeFTP())
        for target in (f"ftp://{ftp.address}/x", f"FTP://{ftp.address}/x", "file:///etc/passwd", "gopher://127.0.0.1/",
                       "smtp://127.0.0.1/"):
            self.http.redirect("/a", target, "307 Temporary")
            for result in (self.put(self.http.url + "/a", code=1), self.get(self.http.url + "/a", code=1)):
                self.assertIn("libcurl code:    1\n", result.err)
                self.assertIn("only redirects to http and https are followed", result.err)
                self.assertNotIn("what you can do", result.err)
        self.assertEqual(ftp.files, {})
        self.assertEqual(ftp.most_connections, 0)

    def test_https_is_left_only_where_that_is_wanted(self):
        https = self.start_https()
        https.redirect("/a", self.http.url + "/b")
        self.http.answer("/b", BODY)
        result = self.get(https.url + "/a", code=1)
        self.assertIn("--redirect-to-http", result.err)
        self.assertEqual(self.http.seen(), [])
        self.get(https.url + "/a", "--redirect-to-http")
        self.assertEqual(self.read("f"), BODY)

    def test_https_is_not_left_either_after_it_was_reached_from_http(self):
        https = self.start_https()
        self.http.redirect("/a", https.url + "/b")
        https.redirect("/b", self.http.url + "/c")
        self.http.answer("/c", BODY)
        self.get(self.http.url + "/a", code=1)
        self.assertEqual(self.http.seen(), ["GET /a"])
        https.answer("/b", BODY)
        self.get(self.http.url + "/a")
        self.assertEqual(self.read("f"), BODY)

    def test_twenty_redirects_are_followed_and_no_more(self):
        for i in range(25):
            self.http.redirect(f"/{i}", f"/{i + 1}")
        self.http.answer("/25", BODY)
        result = self.get(self.http.url + "/4", code=1)
        self.assertIn("libcurl code:    47\n", result.err)
        self.assertEqual(len(self.http.requests), 21)
        self.get(self.http.url + "/5")
        self.assertEqual(self.read("f"), BODY)

    def test_a_redirect_that_is_cut_is_not_followed(self):
        whole = f"HTTP/1.1 302 Found\r\nLocation: {self.http.url}/b\r\nContent-Length: 0\r\n\r\n".encode()
        self.http.answer("/b", BODY)
        for cut in (len(whole) - 2, len(whole) - 21, whole.index(b"Location")):
            self.http.responses["/a"] = whole[:cut]
            self.get(self.http.url + "/a", code=1)
        self.assertEqual(set(self.http.seen()), {"GET /a"})

    def test_a_login_stays_with_its_server(self):
        other = self.start_server(FakeHTTP())
        other.answer("/c", BODY)
        self.http.answer("/c", BODY)
        address = self.http.url.replace("http://", "")
        for target in ("/c", "c", self.http.url + "/c", self.http.url.replace("http:", "HTTP:") + "/c"):
            self.http.redirect("/a", target)
            self.get(f"http://jo:{SECRET}@{address}/a")
            self.assertEqual([request.login for request in self.http.requests[-2:]], [f"jo:{SECRET}"] * 2, target)
        self.http.redirect("/a", other.url + "/c")
        self.get(f"http://jo:{SECRET}@{address}/a")
        self.assertIsNone(other.requests[-1].login)
        self.http.redirect("/a", f"http://al:other@{address}/c")
        self.get(f"http://jo:{SECRET}@{address}/a")
        self.assertEqual(self.http.requests[-1].login, "al:other")

    def test_the_time_limit_is_that_of_the_whole(self):
        self.http.redirect("/a", "/a")
        # No single redirect of the twenty takes this long.
        self.http.delay = 0.1
        result = self.get(self.http.url + "/a", "--timeout", "0.5", code=1)
        self.assertIn("libcurl code:    28\n", result.err)

    def test_no_redirect_is_followed_after_the_time_limit(self):
        self.http.redirect("/a", "/a")
        for _ in range(10):
            # libcurl may count a request that ends within a millisecond as in time.
            result = self.get(self.http.url + "/a", "--timeout", "0.001", code=1)
            self.assertIn("libcurl code:    28\n", result.err)

    def test_s3_does_not_leave_https_either(self):
        https = self.start_https()
        https.redirect("/bucket?encoding-type=url", self.http.url + "/b")
        for arguments in ((), ("--proxy", "system")):
            self.run_program("--ca-bundle", self.certificates / "ca.pem", "--retries", "0", *arguments, "s3", "ls", "bucket",
                             "--endpoint", https.url, code=1)
        self.assertEqual(self.http.seen(), [])


@not_on_windows("proxies in the environment")
class ProxyRuleTest(HTTPTest):
    def test_the_rules_are_asked_for_each_url(self):
        proxy = self.start_server(FakeProxy())
        https = self.start_https()
        https.redirect("/a", self.http.url + "/b")
        self.http.redirect("/a", self.http.url.replace("127.0.0.1", "localhost") + "/b")
        self.http.answer("/b", BODY)
        # The first URL has no proxy, the second one has one.
        self.environment.update(http_proxy=proxy.url)
        self.get(https.url + "/a", "--proxy", "system", "--redirect-to-http")
        self.assertEqual(proxy.requests, [f"GET {self.http.url}/b"])
        self.assertEqual(self.read("f"), BODY)
        proxy.requests.clear()
        # libcurl itself would use the proxy for both.
        self.environment.update(no_proxy="other;localhost")
        self.get(self.http.url + "/a", "--proxy", "system")
        self.assertEqual(proxy.requests, [f"GET {self.http.url}/a"])

    def test_a_url_without_a_scheme_has_the_proxy_of_http(self):
        proxy = self.start_server(FakeProxy())
        self.http.answer("/b", BODY)
        self.environment.update(http_proxy=proxy.url)
        self.get(self.http.url.replace("http://", "") + "/b", "--proxy", "system")
        self.assertEqual(proxy.requests, [f"GET {self.http.url}/b"])
        self.assertEqual(self.read("f"), BODY)

    def test_s3_does_not_follow_a_redirect_past_the_rules(self):
        proxy = self.start_server(FakeProxy())
        other = self.start_server(FakeHTTP())
        self.http.redirect("/bucket?encoding-type=url", other.url + "/b", "307 Temporary")
        self.environment.update(http_proxy=proxy.url, no_proxy="127.0.0.1")
        self.run_program("--retries", "0", "s3", "ls", "bucket", "--endpoint", self.http.url, "--proxy", "system", code=1)
        self.assertEqual(other.seen(), [])


class SecretTest(HTTPTest):
    def expect_hidden(self, *arguments, code=1):
        for level in ("error", "warning", "info", "debug"):
            result = self.run_program("--log-level", level, *arguments, code=code)
            self.assertNotIn("cret", result.err, arguments)
            self.assertNotIn("cret", result.out, arguments)
            self.assertNotEqual(result.err, "")

    def test_a_garbled_status_line_shows_no_password(self):
        self.http.responses["/a"] = b"HTTP/1.1 2x0 OK\r\nContent-Length: 1\r\n\r\nx"
        address = self.http.url.replace("http://", "")
        for url in (f"http://jo:{SECRET}@{address}/a", f"jo:{SECRET}@{address}/a", f"http:/jo:{SECRET}@{address}/a",
                    f"http:///jo:{SECRET}@{address}/a", f"http://jo:se%20cret@{address}/a"):
            self.http.requests.clear()
            result = self.finish(self.start("http", "get", url, "f"))
            self.assertNotIn("cret", result.err, url)
            self.assertEqual([request.login for request in self.http.requests], [f"jo:{SECRET}".replace(
                "se-cret", "se cret" if "%20" in url else "se-cret")], url)

    def test_a_url_of_any_form_shows_no_password(self):
        for url in (f"http://u:{SECRET}@127.0.0.1:1/x", f"u:{SECRET}@127.0.0.1:1/x", f"http:/u:{SECRET}@127.0.0.1:1",
                    f"http:///u:{SECRET}@127.0.0.1:1", f"//u:{SECRET}@127.0.0.1:1", f"http:u:{SECRET}@127.0.0.1:1",
                    "http://u:se/cret@127.0.0.1:1", "http://u:se?cret@127.0.0.1:1", "http://u:se#cret@127.0.0.1:1",
                    "http://u:se@cret@127.0.0.1:1/x", "http://u:12/cret@127.0.0.1:1", f"http:////u:{SECRET}@127.0.0.1:1",
                    "http://u:se cret@127.0.0.1:1/", "http://u:se'cret@127.0.0.1:1/", f"nosuch://u:{SECRET}@127.0.0.1:1/"):
            self.expect_hidden("http", "get", url, "f")

    def test_arguments_that_are_wrong_show_no_password(self):
        url = f"http://u:{SECRET}@127.0.0.1:1/x"
        for arguments in (("http", "get", url, "f", url), ("--timeout", url, "http", "get", "x"), (url,),
                          ("ftp", "ls", "--server", f"u:{SECRET}@h"), ("ftp", "ls", "--server", f"ftp://u:{SECRET}@h/"),
                          ("mail", "test", "--server", f"u:{SECRET}@h"), ("s3", "ls", "b", "--endpoint", f"u:{SECRET}@h"),
                          ("s3", "ls", "b", "--endpoint", f"u:{SECRET}@h?")):
            result = self.finish(self.start(*arguments))
            self.assertNotEqual(result.code, 0)
            self.assertNotIn("cret", result.err, arguments)

    def test_a_redirect_that_is_refused_shows_no_password(self):
        self.http.redirect("/a", f"ftp://u:{SECRET}@127.0.0.1/x")
        self.expect_hidden("http", "get", self.http.url + "/a", "f")


if __name__ == "__main__":
    unittest.main()
