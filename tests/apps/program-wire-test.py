#!/usr/bin/env python3
"""The program against a server that fails in every known way."""

import base64
import hashlib
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest

from fake_s3 import Fault
from program import ENDINGS, IS_WINDOWS, PROGRAM, SECRET, FakeServerTest, ProgramTest, not_on_windows

PROJECT = pathlib.Path(__file__).resolve().parents[2]
BODY = bytes(i * 7 % 251 for i in range(100000))


class UsageTest(ProgramTest):
    def test_help_and_version_are_no_errors(self):
        self.assertRegex(self.run_program("--version").out, r"^vexil \d+\.\d+\.\d+\n$")
        text = self.run_program("--help").out
        for word in ("--endpoint", "--ca-bundle", "Exit codes:", "Examples:"):
            self.assertIn(word, text)

    def test_every_command_has_help_with_an_example(self):
        commands = [["compare"]] + [["http", name] for name in ("get", "head", "put")] + [
            ["s3", name] for name in ("put", "get", "head", "ls", "cp", "rm", "mb", "rb", "buckets", "presign", "uploads",
                                      "backup", "restore")] + [["s3", "uploads", name] for name in ("ls", "abort")]
        for command in commands:
            text = self.run_program(*command, "--help").out
            self.assertRegex(text, r"Examples?:\n  vexil " + " ".join(command), command)
            self.assertLessEqual(max(map(len, text.splitlines())), 80, text)
            self.assertEqual(self.run_program("help", *command).out, text)

    # The exit codes are in two columns, and the second one is wrapped. An example is one line, or ends in a backslash.
    def test_help_fits_the_width(self):
        for columns in (48, 57, 72, 100):
            self.environment["COLUMNS"] = str(columns)
            for command in ([], ["s3"], ["s3", "rm"], ["s3", "backup"], ["ftp"], ["ftp", "put"], ["mail", "send"]):
                lines = self.run_program(*command, "--help").out.splitlines()
                widest = max((line for line in lines if not re.match(r"(Usage:|  vexil| +--|  .*\| vexil|  \w+, )", line)),
                             key=len)
                self.assertLessEqual(len(widest), columns, widest)
                self.assertTrue(columns > 57 or len(widest) > columns - 20, widest)
        for columns, widest in (("", 80), ("x", 80), ("-1", 48), ("3", 48), ("99999999999999999999", 80), ("5000", 100)):
            self.environment["COLUMNS"] = columns
            lines = self.run_program("s3", "rm", "--help").out.splitlines()
            width = max(len(line) for line in lines if not line.startswith(" "))
            self.assertTrue(widest - 12 < width <= widest, (columns, width))

    def test_help_of_the_program_and_of_groups(self):
        self.assertEqual(self.run_program("help").out, self.run_program("--help").out)
        for name in ("http", "s3", "ftp", "mail"):
            self.assertEqual(self.run_program("help", name).out, self.run_program(name, "--help").out)
        self.assertIn("'vexil help s3 backup'", self.run_program("help").out)

    def test_an_unknown_word_is_named_with_the_nearest_known_one(self):
        for line, text in (("htpt get x", "there is no command 'vexil htpt'. Did you mean 'vexil http'?"),
                           ("s3 lst b", "there is no command 'vexil s3 lst'. Did you mean 'vexil s3 ls'?"),
                           ("head b k", "there is no command 'vexil head'. Did you mean 'vexil http head' or 'vexil s3 head'?"),
                           ("hlep s3", "there is no command 'vexil hlep'. Did you mean 'vexil help'?"),
                           ("help s3 restor", "there is no command 'vexil s3 restor'. Did you mean 'vexil s3 restore'?"),
                           ("fpt --help", "there is no command 'vexil fpt'. Did you mean 'vexil ftp'?"),
                           ("xyzzy", "there is no command 'vexil xyzzy'\n"),
                           ("s3 restore b r --job 3", "'vexil s3 restore' has no option '--job'. Did you mean '--jobs'?"),
                           ("s3 rm --recrusive b k", "has no option '--recrusive'. Did you mean '--recursive'?"),
                           ("s3 ls b --timout=3", "has no option '--timout'. Did you mean '--timeout'?"),
                           ("--no-verfy s3 ls b", "has no option '--no-verfy'. Did you mean '--no-verify'?"),
                           ("s3 ls b --no-verify-etga", "Did you mean '--no-verify-etag'?"),
                           ("http get --quux u", "'vexil http get' has no option '--quux'\n"),
                           ("s3 ls b p q", "'vexil s3 ls' accepts no further argument: 'q'"),
                           ("s3", "a command is missing after 'vexil s3': put, get, head, ls, cp, rm, mb, rb, buckets, presign, "
                                 "uploads, backup or restore"),
                           ("s3 uploads", "a command is missing after 'vexil s3 uploads': ls or abort"),
                           ("s3 uploads lst b", "there is no command 'vexil s3 uploads lst'. "
                                                "Did you mean 'vexil s3 uploads ls'?"),
                           ("", "a command is missing after 'vexil': http, s3, ftp, backup, sync, restore, check, ls, rm, "
                                "mail, compare or config")):
            result = self.run_program(*line.split(), code=2)
            self.assertIn(f"vexil: error: {text}" if text[0] in "a't" else text, result.err)
            self.assertIn("--help' for more information.\n", result.err)
            self.assertEqual(result.out, "")
        self.assertIn("Run 'vexil s3 rm --help' for", self.run_program("s3", "rm", "--x", code=2).err)

    def test_an_unknown_word_leads_no_terminal_astray_and_shows_no_login(self):
        result = self.run_program("s3", "\x1b[2J", "http://u:hidden@h/", code=2)
        self.assertIn("'vexil s3 \\x1B[2J'", result.err)
        self.assertNotIn("\x1b", result.err)
        for arguments in (["http://u:hidden@h/"], ["http", "get", "u", "f", "http://u:hidden@h/"],
                          ["--http://u:hidden@h/", "s3"], ["--log-level", "http://u:hidden@h/", "s3", "ls", "b"]):
            result = self.run_program(*arguments, code=2)
            self.assertNotIn("hidden", result.err)
            self.assertIn("http://***@h/", result.err)

    def test_a_wrong_value_is_told_with_those_that_may_be(self):
        for line, text in (("s3 ls b --log-level loud", "--log-level: 'loud' is not one of quiet, error, warning, info, debug"),
                           ("ftp ls / --tls some", "--tls: 'some' is not one of none, explicit, implicit"),
                           ("ftp ls / --tls-max 1.1", "--tls-max: '1.1' is not one of 1.2, 1.3"),
                           ("mail test --security SSL --server x", "--security must be starttls, ssl or unencrypted, not 'SSL'"),
                           ("s3 ls b --retries -1", "--retries: '-1' is not a whole number from 0 to 1000000"),
                           ("s3 ls b --retries 1.5", "--retries: '1.5' is not a whole number from 0 to 1000000"),
                           ("s3 ls b --timeout nan", "--timeout: 'nan' is not a number from 0.001 to 1000000"),
                           ("s3 ls b --timeout 1000001", "--timeout: '1000001' is not a number from 0.001 to 1000000"),
                           ("s3 backup . b --jobs 401", "--jobs: '401' is not a whole number from 1 to 400")):
            self.assertIn(text, self.run_program(*line.split(), code=2).err)

    def test_an_empty_endpoint_does_not_mean_amazon(self):
        self.environment["VEXIL_S3_ENDPOINT"] = ""
        for arguments in (["ls", "b"], ["rm", "b", "k"], ["backup", ".", "b"], ["mb", "b"]):
            self.assertIn("VEXIL_S3_ENDPOINT is set to an empty value", self.run_program("s3", *arguments, code=2).err)
        # An option that is given has priority.
        self.run_program("--endpoint", "http://127.0.0.1:1", "--retries", "0", "s3", "ls", "b", code=1)

    def test_wrong_arguments_are_wrong_usage(self):
        for arguments in ([], ["s3"], ["nonsense"], ["s3", "get"], ["s3", "ls", "--nonsense", "b"], ["http", "get"],
                          ["--retries", "-1", "s3", "ls", "b"], ["--timeout", "x", "s3", "ls", "b"],
                          ["--log-level", "loud", "s3", "ls", "b"], ["s3", "restore", "b"],
                          ["s3", "ls", "b", "p", "q"], ["s3", "backup", "--jobs", "0", ".", "b"],
                          ["s3", "restore", "--jobs", "401", "b", "r"], ["s3", "ls", "--jobs", "2", "b"]):
            result = self.run_program(*arguments, code=2)
            self.assertNotEqual(result.err, "", arguments)
            self.assertEqual(result.out, "", arguments)

    def test_arguments_that_may_be_missing_are_shown_in_brackets(self):
        text = self.run_program("s3", "restore", "--help").out
        self.assertIn("Usage: vexil s3 restore [OPTIONS] BUCKET [PREFIX] FOLDER\n", text)
        self.assertIn("\n  [PREFIX] FOLDER       Folder within the bucket", text)
        self.assertIn("FOLDER is required", self.run_program("s3", "restore", "b", code=2).err)

    def test_bad_values_are_named_before_anything_is_sent(self):
        self.write("file")
        for arguments, text in ((["--endpoint", "ftp://x", "s3", "ls", "b"], "'ftp://x'"),
                                (["--endpoint", "", "s3", "ls", "b"], "--endpoint"),
                                (["--credentials", "", "s3", "ls", "b"], "--credentials"),
                                (["--endpoint", "http://x/path", "s3", "ls", "b"], "'http://x/path'"),
                                (["--ca-bundle", "nofile", "http", "get", "http://127.0.0.1:1/"], "'nofile'"),
                                (["--credentials", "nofile", "s3", "ls", "b"], "'nofile'"),
                                (["s3", "put", "nofile", "b", "k"], "no file 'nofile'"),
                                (["s3", "put", ".", "b", "k"], "'.' is not a regular file"),
                                (["s3", "put", "file", "", "k"], "bucket name must not be empty"),
                                (["s3", "put", "file", "b", ""], "object name must not be empty"),
                                (["s3", "put", "file", "b", "k", "--metadata", "a"],
                                 "--metadata must be NAME=VALUE, not 'a'"),
                                (["s3", "put", "file", "b", "k", "--metadata", "a=1", "--metadata", "a=2"],
                                 "--metadata has the name 'a' twice"),
                                (["s3", "put", "file", "b", "k", "--metadata", "a b=1"],
                                 "the metadata name 'a b' is not a header name"),
                                (["s3", "put", "file", "b", "k", "--metadata", "a=ä"],
                                 "the metadata value of 'a' must have only printable ASCII characters"),
                                (["s3", "put", "file", "b", "k", "--storage-class", " "],
                                 "storage class must not begin or end with white space"),
                                (["s3", "cp", "b", "k", "l", "--to-bucket", ""], "bucket name must not be empty"),
                                (["s3", "cp", "b", "k", ""], "object name must not be empty"),
                                (["s3", "mb", ""], "bucket name must not be empty"),
                                (["s3", "backup", "nofolder", "b"], "no folder 'nofolder'"),
                                (["s3", "backup", "file", "b"], "'file' is not a folder"),
                                (["compare", ".", "nofolder"], "no folder 'nofolder'")):
            self.environment["VEXIL_S3_ENDPOINT"] = "http://127.0.0.1:1"
            result = self.run_program(*arguments, code=2)
            self.assertIn(text, result.err)

    def test_missing_keys_are_named(self):
        for name in ("VEXIL_S3_ACCESS_KEY", "VEXIL_S3_SECRET_KEY"):
            kept = self.environment.pop(name)
            result = self.run_program("s3", "ls", "b", code=2)
            self.assertIn(f"{name} is not set", result.err)
            self.environment[name] = kept

    @not_on_windows("a script for Linux")
    def test_the_run_script_refuses_wrong_arguments(self):
        for arguments, text in ((["--endpoint", "http://x"], "go together"), (["--nonsense"], "'--nonsense'"),
                                (["/no/such/folder"], "'/no/such/folder'"), (["a", "b"], "only one folder")):
            result = subprocess.run([PROJECT / "run", *arguments], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 2, result)
            self.assertIn(text, result.stderr)


class CredentialsTest(FakeServerTest):
    def setUp(self):
        super().setUp()
        del self.environment["VEXIL_S3_ACCESS_KEY"], self.environment["VEXIL_S3_SECRET_KEY"]

    def use(self, text, mode=0o600, code=0):
        path = self.write("keys", text.encode())
        path.chmod(mode)
        return self.run_program("--credentials", "keys", "s3", "ls", "bucket", code=code)

    def test_a_file_gives_the_keys(self):
        result = self.use(f"# comment\r\n\r\n secret_key = {SECRET}\r\naccess_key=my access\r\n")
        self.assertEqual(result.err, "")
        self.assertTrue(self.server.requests[0][2]["Authorization"].startswith(
            "AWS4-HMAC-SHA256 Credential=my access/"))

    @not_on_windows("file modes")
    def test_a_file_for_all_eyes_is_warned_of(self):
        self.assertIn("chmod 600", self.use(f"access_key=a\nsecret_key={SECRET}\n", mode=0o640).err)

    def test_a_bad_file_is_named_without_its_content(self):
        for text, message in ((f"access_key=a\nsecret={SECRET}\n", "line 2 "), ("access_key=a\n", "no secret_key"),
                              (f"secret_key={SECRET}\naccess_key=\n", "no access_key")):
            result = self.use(text, code=2)
            self.assertIn(message, result.err)
            self.assertNotIn(SECRET, result.err)

    def test_no_level_of_the_log_shows_a_key(self):
        self.write("keys", f"access_key=myaccess\nsecret_key={SECRET}\n".encode()).chmod(0o600)
        result = self.run_program("--credentials", "keys", "--log-level", "debug", "s3", "ls", "bucket")
        self.assertIn("~stripped~", result.err)
        self.assertIn("GET /bucket", result.err)
        for secret in (SECRET, "Credential=", "Signature="):
            self.assertNotIn(secret, result.err + result.out)
        result = self.run_program("--credentials", "keys", "--log-level", "debug", "s3", "ls", "--signature", "v2", "bucket")
        self.assertTrue(self.server.requests[-1][2]["Authorization"].startswith("AWS myaccess:"))
        self.assertIn("GET /bucket", result.err)
        for secret in (SECRET, "AWS myaccess"):
            self.assertNotIn(secret, result.err + result.out)


class ErrorTest(FakeServerTest):
    def fail(self, status, code, *arguments):
        self.server.faults[""] = [Fault(status=status, code=code)]
        return self.finish(self.start("--retries", "0", "s3", "ls", "bucket"))

    def test_exit_codes_tell_the_kind_of_failure(self):
        for status, code, expected in ((404, "NoSuchBucket", 3), (404, "", 3), (401, "", 4), (403, "", 4),
                                       (403, "AccessDenied", 4), (403, "InvalidAccessKeyId", 4),
                                       (403, "SignatureDoesNotMatch", 4), (500, "InternalError", 1), (500, "", 1),
                                       (400, "InvalidBucketName", 1)):
            result = self.fail(status, code)
            self.assertEqual(result.code, expected, (status, code, result))

    def test_an_error_tells_all_that_is_known(self):
        self.server.faults["my key"] = [Fault(status=403, code="AccessDenied")]
        result = self.run_program("s3", "get", "bucket", "my key", code=4)
        for text in ("vexil: error: Amazon S3 error: No.(AccessDenied)", "S3 code:         AccessDenied",
                     "response code:   403", "status line:     HTTP/1.1 403 Forbidden", "method:          GET",
                     f"URL:             {self.server.endpoint}/bucket/my%20key", "what you can do: "):
            self.assertIn(text, result.err)

    def test_a_refused_connection_is_explained(self):
        self.environment["VEXIL_S3_ENDPOINT"] = "http://127.0.0.1:1"
        result = self.run_program("--retries", "1", "s3", "ls", "bucket", code=1)
        for text in ("libcurl code:    7", "URL:             http://127.0.0.1:1/bucket", "what you can do: "):
            self.assertIn(text, result.err)

    def test_a_password_in_a_url_is_not_shown(self):
        result = self.run_program("http", "get", "http://user:pass%40word@127.0.0.1:1/x", code=1)
        self.assertIn("http://***@127.0.0.1:1/x", result.err)
        self.assertNotIn("pass%40word", result.err)

    def test_quiet_says_nothing(self):
        result = self.run_program("--log-level", "quiet", "s3", "get", "bucket", "missing", code=3)
        self.assertEqual((result.out, result.err), ("", ""))

    def test_control_characters_do_not_reach_the_terminal(self):
        self.server.objects = {"a\t\x7f\x85b": b""}
        self.assertIn(r"a\x09\x7F\x85b", self.run_program("s3", "ls", "bucket").out)

    def test_retries_are_counted_and_told(self):
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(status=503, code="SlowDown"), Fault(status=500, code="InternalError")]
        result = self.run_program("--log-level", "info", "s3", "restore", "bucket", "r")
        self.assertIn(" 2 retries", result.out)
        self.assertIn("vexil: Amazon S3 error: No.(InternalError) (try 2); trying again in 0.0 s", result.err)
        self.assertEqual(self.files_in("r"), {"a": BODY})


class RateLimitTest(FakeServerTest):
    """A limited program needs the time of its bytes, less a tenth of a second and a turn."""

    def seconds_of(self, *command):
        start = time.monotonic()
        self.run_program("--bwlimit", "200000", *command)
        return time.monotonic() - start

    def test_the_rate_is_that_of_all_transfers_together(self):
        self.server.objects = {f"d/{i}": BODY for i in range(4)}
        self.assertGreater(self.seconds_of("s3", "restore", "bucket", "d", "out"), 1.8)
        self.assertEqual(self.files_in("out"), {str(i): BODY for i in range(4)})
        self.assertGreater(self.seconds_of("s3", "backup", "out", "bucket", "e"), 1.8)
        self.assertEqual({key: body for key, body in self.server.objects.items() if key.startswith("e/")},
                         {f"e/{i}": BODY for i in range(4)})

    def test_http_is_limited_in_both_directions(self):
        self.server.objects = {"a": BODY}
        self.assertGreater(self.seconds_of("s3", "get", "bucket", "a", "f"), 0.3)
        self.assertGreater(self.seconds_of("s3", "put", "f", "bucket", "b"), 0.3)
        self.assertEqual(self.server.objects["b"], BODY)

    def test_a_rate_is_a_number_of_bytes(self):
        for value in ("0", "-1", "x", "", "1T", "K", "1.5M", "+5", " 5", "1025G", "99999999999999999999"):
            result = self.run_program("--bwlimit", value, "s3", "ls", "bucket", code=2)
            self.assertIn(f"'{value}' is not a number of bytes from 1 to 1024G, such as 500K or 4M", result.err)
        for value in ("90000", "300K", "500M", "1024G"):
            self.run_program("--bwlimit", value, "s3", "ls", "bucket", "nothing")


class DownloadTest(FakeServerTest):
    def restore(self, *arguments, code=0, **options):
        return self.run_program("s3", "restore", *arguments, "bucket", "r", code=code, **options)

    def test_a_broken_download_goes_on_behind_the_last_byte(self):
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(cut=30000), Fault(cut=50000)]
        result = self.restore()
        self.assertEqual(self.files_in("r"), {"a": BODY})
        first, second, third = self.server.gets("a")
        self.assertNotIn("Range", first)
        self.assertNotIn("If-Match", first)
        self.assertEqual((second["Range"], third["Range"]), ("bytes=30000-", "bytes=80000-"))
        self.assertEqual(second["If-Match"], third["If-Match"])
        self.assertIn("2 continued downloads", result.out)

    def test_get_goes_on_too_also_to_standard_output(self):
        self.server.objects = {"a": BODY}
        for target in (["file"], []):
            self.server.faults["a"] = [Fault(cut=30000)]
            result = self.run_program("s3", "get", "bucket", "a", *target)
            self.assertEqual(self.read("file") if target else result.raw_out, BODY)

    def test_a_download_that_breaks_at_its_first_byte_begins_again(self):
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(cut=0), Fault(cut=0)]
        self.restore()
        self.assertEqual(self.files_in("r"), {"a": BODY})
        self.assertEqual([headers.get("Range") for headers in self.server.gets("a")], [None] * 3)

    def test_a_download_goes_on_as_often_as_it_may(self):
        self.server.objects = {"a": BODY, "b": b"b"}
        self.server.faults["a"] = [Fault(cut=10)] * 20
        self.assertIn("20 continued downloads", self.restore().out)
        self.assertEqual(self.read("r/a"), BODY)
        self.server.faults["a"] = [Fault(cut=10)] * 6
        shutil.rmtree(self.folder / "r")
        self.server.requests.clear()
        result = self.restore("--retries", "5", code=1)
        self.assertEqual(len(self.server.gets("a")), 6)
        self.assertIn("NOT restored: a: ", result.err)
        self.assertEqual(self.files_in("r"), {"b": b"b"})

    def replace(self):
        self.server.objects["a"] = BODY[::-1]

    def test_an_answer_without_the_bytes_that_it_announces_is_no_success(self):
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(no_body=True)] * 6
        result = self.run_program("--retries", "5", "s3", "get", "bucket", "a", "f", code=1)
        self.assertIn("Received 0 of the 100000 bytes", result.err)
        self.assertEqual(self.files_in("."), {})

    def test_another_object_is_not_gone_on_with(self):
        for heeds_condition in (True, False):
            self.server.heeds_condition = heeds_condition
            self.server.objects = {"a": BODY}
            self.server.faults["a"] = [Fault(cut=30000), Fault(then=self.replace)]
            result = self.restore(code=1)
            self.assertIn("replaced by another one", result.err)
            self.assertEqual(self.files_in("r"), {})

    def test_another_object_in_a_second_broken_answer_is_noticed(self):
        self.server.heeds_condition = False
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(cut=30000), Fault(cut=10, then=self.replace)]
        self.assertIn("replaced by another one", self.restore(code=1).err)
        self.assertEqual(len(self.server.gets("a")), 2)

    def test_without_an_etag_a_download_is_not_gone_on_with(self):
        self.server.sends_etag = False
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(cut=30000)]
        self.restore()
        self.assertEqual([headers.get("Range") for headers in self.server.gets("a")], [None] * 2)
        self.assertEqual(self.files_in("r"), {"a": BODY})
        # Bytes that were written to a pipe cannot be taken back.
        self.server.faults["a"] = [Fault(cut=30000)]
        self.assertEqual(self.run_program("s3", "get", "bucket", "a", code=1).raw_out, BODY[:30000])

    def test_an_answer_with_other_bytes_is_noticed(self):
        self.server.objects = {"a": BODY}
        for heeds_range, error in ((False, 0), (True, 5), (True, -5)):
            self.server.heeds_range, self.server.range_error = heeds_range, error
            self.server.faults["a"] = [Fault(cut=30000)]
            self.assertIn("with other bytes", self.restore(code=1).err)
            self.assertEqual(self.files_in("r"), {}, (heeds_range, error))

    def test_the_size_is_compared_with_the_listing(self):
        self.server.objects = {"a": BODY, "b": b"b"}
        self.server.listed_sizes = {"a": 99999}
        result = self.restore(code=1)
        self.assertIn("the listing says 99,999", result.err)
        self.assertEqual(self.files_in("r"), {"b": b"b"})

    def test_an_old_file_is_replaced_only_by_a_whole_one(self):
        self.server.objects = {"a": BODY}
        self.write("r/a", b"old")
        self.server.faults["a"] = [Fault(cut=10)] * 9
        self.restore("--retries", "5", code=1)
        self.assertEqual(self.files_in("r"), {"a": b"old"})
        self.server.faults = {}
        self.restore()
        self.assertEqual(self.files_in("r"), {"a": BODY})

    def test_somebodys_file_with_the_temporary_name_stays(self):
        self.server.objects = {".a.vexil-part": b"mine", "a": BODY}
        self.restore()
        self.assertEqual(self.files_in("r"), {".a.vexil-part": b"mine", "a": BODY})

    @not_on_windows("below Wine, names are shorter than on Windows")
    def test_a_long_name_can_be_restored(self):
        self.server.objects = {"ä" * 127: BODY}
        self.restore()
        self.assertEqual(self.files_in("r"), self.server.objects)


class ContentTest(FakeServerTest):
    """Objects with other content than their ETag says."""

    commands = (["restore", "bucket", "r"], ["get", "bucket", "a", "r/a"], ["get", "bucket", "a"])

    def setUp(self):
        super().setUp()
        self.server.objects = {"a": BODY}
        self.write("r/a", b"old")

    def content(self, result, arguments):
        return result.raw_out if len(arguments) == 3 and arguments[0] == "get" else self.read("r/a")

    def test_one_wrong_bit_is_noticed_and_nothing_gets_the_name(self):
        for arguments in self.commands:
            for position in (0, 50000, 99999):
                self.server.faults["a"] = [Fault(flip=position)] * 9
                result = self.run_program("s3", *arguments, code=1)
                self.assertIn("the content is not what the ETag", result.err)
                self.assertIn("--no-verify-etag", result.err)
                self.assertEqual(self.files_in("r"), {"a": b"old"}, arguments)

    def test_the_right_content_comes_with_another_try(self):
        for arguments in self.commands[:2]:
            self.write("r/a", b"old")
            self.server.requests.clear()
            self.server.faults["a"] = [Fault(flip=7), Fault(flip=8)]
            self.run_program("s3", *arguments)
            self.assertEqual(self.read("r/a"), BODY)
            self.assertEqual([headers.get("Range") for headers in self.server.gets("a")], [None] * 3)

    def test_the_same_wrong_content_is_not_fetched_for_ever(self):
        for faults, count in (([Fault(flip=7)] * 9, 2), ([Fault(flip=i) for i in range(9)], 3)):
            self.server.requests.clear()
            self.server.faults["a"] = faults
            self.run_program("s3", *self.commands[0], code=1)
            self.assertEqual(len(self.server.gets("a")), count)

    def test_standard_output_gets_no_byte_twice(self):
        self.server.faults["a"] = [Fault(flip=7), None]
        result = self.run_program("s3", *self.commands[2], code=1)
        self.assertIn("the content is not what the ETag", result.err)
        self.assertEqual(len(result.raw_out), len(BODY))
        self.assertEqual(len(self.server.gets("a")), 1)

    def test_a_continued_download_is_compared_as_a_whole(self):
        for position in (100, 40000):
            for arguments in self.commands:
                self.write("r/a", b"old")
                is_first = position < 30000
                self.server.faults["a"] = [Fault(cut=30000, flip=position if is_first else None),
                                           Fault(cut=20000, flip=None if is_first else position)]
                code = 1 if arguments == self.commands[2] else 0
                result = self.run_program("s3", *arguments, code=code)
                if code == 0:
                    self.assertEqual(self.read("r/a"), BODY, (position, arguments))
                else:
                    self.assertIn("the content is not what the ETag", result.err)
                self.server.faults["a"] = [Fault(cut=30000), Fault(cut=20000)]
                result = self.run_program("s3", *arguments)
                self.assertEqual(self.content(result, arguments), BODY)

    def test_a_shorter_object_leaves_no_end_of_the_longer_one(self):
        def shorten():
            self.server.objects["a"] = BODY[:1000]

        for arguments in self.commands[:2]:
            self.server.objects["a"] = BODY
            self.write("r/a", b"old")
            self.server.faults["a"] = [Fault(flip=7), Fault(then=shorten)]
            result = self.run_program("s3", *arguments, code=1)
            self.assertIn("became shorter while it was read", result.err)
            self.assertEqual(self.files_in("r"), {"a": b"old"})

    def test_other_etags_are_not_compared(self):
        for etag in ('"0123456789abcdef0123456789abcdef-2"', 'W/"0123456789abcdef0123456789abcdef"', '"x"', '""'):
            self.server.etags["a"] = etag
            self.run_program("s3", *self.commands[0])
            self.assertEqual(self.read("r/a"), BODY)
            self.run_program("s3", "put", "r/a", "bucket", "a")

    def test_etags_of_encrypted_objects_are_not_compared(self):
        self.server.etags["a"] = '"0123456789abcdef0123456789abcdef"'
        self.write("f/a", BODY)
        uploads = (["put", "f/a", "bucket", "a"], ["backup", "f", "bucket"])
        for headers, options, code in (([], [], 1), ([("x-amz-server-side-encryption", "AES256")], [], 1),
                                       ([("x-amz-server-side-encryption", "aws:kms")], [], 0),
                                       ([("x-amz-server-side-encryption-customer-algorithm", "AES256")], [], 0),
                                       ([], ["--no-verify-etag"], 0)):
            self.server.extra_headers = headers
            for arguments in (*self.commands, *uploads):
                self.run_program("s3", *arguments, *options, code=code)

    def test_a_stored_object_is_compared_with_what_was_sent(self):
        self.write("f/a", BODY)
        for arguments in (["put", "f/a", "bucket", "a"], ["backup", "f", "bucket"]):
            self.server.requests.clear()
            self.server.faults["a"] = [Fault(flip=7), None]
            self.run_program("s3", *arguments)
            self.assertEqual(self.server.objects, {"a": BODY})
            self.assertEqual(self.server.puts(), ["a"] * 2)
            self.server.requests.clear()
            self.server.faults["a"] = [Fault(flip=7)] * 9
            self.assertIn("the content is not what the ETag", self.run_program("s3", *arguments, code=1).err)
            self.assertEqual(self.server.puts(), ["a"] * 3)

    def test_a_weak_etag_does_not_let_a_download_go_on(self):
        self.server.etags["a"] = 'W/"1"'
        for arguments in self.commands:
            self.server.requests.clear()
            self.server.faults["a"] = [Fault(cut=30000)]
            self.write("r/a", b"old")
            # Bytes that were written to a pipe cannot be taken back.
            is_pipe = arguments == ["get", "bucket", "a"]
            result = self.run_program("s3", *arguments, code=1 if is_pipe else 0)
            self.assertEqual([headers.get("Range") for headers in self.server.gets("a")], [None] * (1 if is_pipe else 2))
            self.assertEqual(result.raw_out if is_pipe else self.read("r/a"), BODY[:30000] if is_pipe else BODY)


class UploadTest(FakeServerTest):
    def test_an_upload_that_breaks_begins_again(self):
        self.write("f", BODY * 10)
        self.server.faults["a"] = [Fault(cut=1000), Fault(cut=2000)]
        self.run_program("s3", "put", "f", "bucket", "a")
        self.assertEqual(self.server.objects["a"], BODY * 10)
        self.assertEqual(len(self.server.requests), 3)

    def test_options_are_sent_with_the_object(self):
        self.write("f", b"content")
        self.run_program("s3", "put", "f", "bucket", "a", "--storage-class", "COLD", "--metadata", "Owner=kim=lee",
                         "--metadata", "mtime=1")
        headers = self.server.requests[0][2]
        self.assertEqual((headers["x-amz-storage-class"], headers["x-amz-meta-owner"], headers["x-amz-meta-mtime"]),
                         ("COLD", "kim=lee", "1"))
        self.assertNotIn("If-None-Match", headers)
        self.assertNotIn("x-amz-checksum-crc32c", headers)
        self.run_program("s3", "put", "f", "bucket", "b", "--if-absent")
        self.assertEqual(self.server.requests[1][2]["If-None-Match"], "*")

    def test_a_checksum_is_sent_with_the_object(self):
        self.write("f", b"123456789")
        self.run_program("s3", "put", "f", "bucket", "a", "--checksum", "crc32c")
        self.assertEqual(self.server.requests[0][2]["x-amz-checksum-crc32c"], "4waSgw==")
        self.run_program("s3", "put", "f", "bucket", "a", "--checksum", "sha256")
        self.assertEqual(self.server.requests[1][2]["x-amz-checksum-sha256"],
                         base64.b64encode(hashlib.sha256(b"123456789").digest()).decode())

    def test_an_object_that_exists_is_not_replaced_on_demand(self):
        self.write("f", b"content")
        self.server.faults["a"] = [Fault(status=412, code="PreconditionFailed")] * 2
        self.assertIn("There is an object 'a' in the bucket 'bucket' already. It was not replaced.",
                      self.run_program("s3", "put", "f", "bucket", "a", "--if-absent", code=1).err)
        self.assertIn("PreconditionFailed", self.run_program("s3", "put", "f", "bucket", "a", code=1).err)
        self.assertEqual(len(self.server.requests), 2)

    def test_wrong_content_under_a_condition_is_not_sent_again(self):
        self.write("f", b"content")
        self.server.faults["a"] = [Fault(flip=3)]
        self.run_program("s3", "put", "f", "bucket", "a", "--if-absent", code=1)
        self.assertEqual(len(self.server.requests), 1)

    def test_an_upload_that_breaks_again_and_again_fails(self):
        # Every version of libcurl asks before it sends this much.
        self.write("f", BODY * 11)
        self.server.faults["a"] = [Fault(cut=1000)] * 7
        self.assertIn("response code: http 100", self.run_program("--retries", "5", "s3", "put", "f", "bucket", "a",
                                                                code=1).err)
        self.assertEqual(len(self.server.requests), 6)

    def test_an_answer_that_ends_within_its_headers_is_no_success(self):
        self.write("folder/f", b"content")
        for arguments in (["put", "folder/f", "bucket", "f"], ["backup", "folder", "bucket"]):
            self.server.faults["f"] = [Fault(cut_head=True)] * 3
            result = self.run_program("--retries", "1", "s3", *arguments, code=1)
            self.assertIn("ended within the headers", result.err)
            self.run_program("s3", *arguments)
            self.assertEqual(self.server.objects["f"], b"content")


class KeyTest(FakeServerTest):
    def test_keys_that_lead_out_of_the_folder_are_refused_and_named(self):
        hostile = ["../out", "/abs", "a/../../out", "a//b", "a/./b", "..", "sub/..", "a/", "/"]
        self.server.objects = {**{key: b"evil" for key in hostile}, "good": b"good", "sub/good": b"good"}
        self.write("inside/keep", b"keep")
        result = self.run_program("s3", "restore", "bucket", "inside/r", code=1)
        for key in hostile:
            self.assertIn(f"NOT restored: {key}: ", result.err)
        self.assertEqual(self.files_in("."), {"inside/keep": b"keep", "inside/r/good": b"good",
                                              "inside/r/sub/good": b"good"})
        self.assertFalse(pathlib.Path("/abs").exists())
        self.assertIn(f"FAILED: {len(hostile)} objects", result.out)

    def restore_times(self, expected, lost, **modified):
        """Restores a name that is both a file and a folder, with these times of change."""
        self.server.modified = {key: f"2024-01-0{time}Z" for key, time in modified.items()}
        result = self.run_program("s3", "restore", "bucket", "r", code=1)
        for key in lost:
            self.assertIn(f"NOT restored: {key}: ", result.err)
        self.assertIn(f"FAILED: {len(lost)} object", result.out)
        self.assertEqual(sorted(self.files_in("r")), expected)
        shutil.rmtree(self.folder / "r")

    def test_of_a_file_and_a_folder_the_newer_is_restored_and_the_other_named(self):
        below = {f"a/{name}": b"below" for name in "bcde"}
        self.server.objects = {"a": b"file", "a!": b"between", "a-": b"between", **below, "a0": b"after", "z": b"z"}
        others = ["a!", "a-", "a0", "z"]
        folder, file = sorted([*others, *below]), sorted([*others, "a"])
        self.restore_times(folder, ["a"], **{"a": "1T00:00:00", "a/d": "1T00:00:01"})
        self.restore_times(folder, ["a"], **{"a": "1T00:00:00.0", "a/d": "1T00:00:00.001"})
        self.restore_times(folder, ["a"], **{"a": "1T00:00:00", "a/d": "1T00:00:00.001"})
        self.restore_times(folder, ["a"])
        self.restore_times(file, list(below), a="2T00:00:00")
        self.restore_times(file, list(below), a="1T00:00:00.001")

    def test_a_file_and_a_folder_within_a_folder_are_told_apart_too(self):
        self.server.objects = {"a": b"1", "a/b": b"2", "a/b/c": b"3", "a/b/c/d": b"4"}
        self.restore_times(["a/b/c/d"], ["a", "a/b", "a/b/c"])
        self.restore_times(["a/b/c"], ["a", "a/b", "a/b/c/d"], **{"a/b/c": "2T"})
        self.restore_times(["a/b"], ["a", "a/b/c", "a/b/c/d"], **{"a/b": "2T"})

    def test_an_object_that_is_no_file_takes_no_files_place(self):
        self.server.objects = {"a": b"file", "a/": b"", "a//b": b"evil", "a/../c": b"evil"}
        self.server.modified = {"a": "2023-01-01T00:00:00Z"}
        result = self.run_program("s3", "restore", "bucket", "r", code=1)
        self.assertEqual(self.files_in("r"), {"a": b"file"})
        self.assertIn("FAILED: 2 objects", result.out)

    def test_a_folder_whose_place_a_file_has_is_named(self):
        self.server.objects = {"a/b": b"below", "c": b"c"}
        self.write("r/a", b"mine")
        result = self.run_program("s3", "restore", "bucket", "r", code=1)
        self.assertIn("NOT restored: a/b: Cannot make the folder 'r/a': there is a file of this name", result.err)
        self.assertEqual(self.files_in("r"), {"a": b"mine", "c": b"c"})

    def test_a_folder_in_the_place_of_a_file_is_named(self):
        self.server.objects = {"a": b"file", "c": b"c"}
        (self.folder / "r/a").mkdir(parents=True)
        result = self.run_program("s3", "restore", "bucket", "r", code=1)
        self.assertIn("a folder has this name", result.err)
        self.assertEqual(self.files_in("r"), {"c": b"c"})

    @not_on_windows("symbolic links")
    def test_links_in_the_folder_do_not_lead_out_of_it(self):
        self.server.objects = {"link/x": b"x", "file": b"new"}
        (self.folder / "out").mkdir()
        (self.folder / "r").mkdir()
        (self.folder / "r/link").symlink_to("../out")
        self.write("out/file", b"old")
        (self.folder / "r/file").symlink_to("../out/file")
        result = self.run_program("s3", "restore", "bucket", "r", code=1)
        self.assertIn("there is a link of this name", result.err)
        self.assertEqual(self.files_in("out"), {"file": b"old"})
        self.assertEqual(self.read("r/file"), b"new")

    def test_folder_markers_are_no_files(self):
        self.server.objects = {"a/": b"", "a/b": b"b"}
        self.run_program("s3", "restore", "bucket", "r")
        self.assertEqual(self.files_in("r"), {"a/b": b"b"})

    def test_a_prefix_is_a_folder(self):
        self.server.objects = {"pre/a": b"a"}
        self.run_program("s3", "restore", "bucket", "pre", "r")
        self.assertEqual(self.files_in("r"), {"a": b"a"})


class DiskTest(FakeServerTest):
    def limit(self):
        resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))

    @not_on_windows("a limit of the process")
    def test_a_full_disk_leaves_no_half_file(self):
        self.server.objects = {"a": BODY, "b": b"b"}
        result = self.run_program("s3", "restore", "bucket", "r", code=1, before=self.limit)
        self.assertIn("NOT restored: a: Cannot write the file 'r/a': File too large", result.err)
        self.assertEqual(self.files_in("r"), {"b": b"b"})
        self.assertEqual(len(self.server.gets("a")), 1)

    @not_on_windows("a limit of the process")
    def test_get_leaves_no_half_file_and_keeps_the_old_one(self):
        self.server.objects = {"a": BODY}
        self.run_program("s3", "get", "bucket", "a", "f", code=1, before=self.limit)
        self.assertEqual(self.files_in("."), {})
        self.write("f", b"old")
        self.run_program("s3", "get", "bucket", "a", "f", code=1, before=self.limit)
        self.assertEqual(self.files_in("."), {"f": b"old"})
        self.run_program("http", "get", f"{self.server.endpoint}/bucket/a", "f", code=1, before=self.limit)
        self.assertEqual(self.files_in("."), {"f": b"old"})

    @not_on_windows("a device")
    def test_a_full_device_is_an_error(self):
        self.server.objects = {"a": BODY}
        # By a link, so that a program that replaces the device by a file only replaces the link.
        (self.folder / "full").symlink_to("/dev/full")
        result = self.run_program("s3", "get", "bucket", "a", "full", code=1)
        self.assertIn("Cannot write the file 'full': No space left on device", result.err)
        self.assertTrue((self.folder / "full").is_char_device())
        with open("/dev/full", "wb") as full:
            for arguments in (["get", "bucket", "a"], ["ls", "bucket"]):
                result = self.run_program("s3", *arguments, code=1, stdout=full)
                self.assertIn("Cannot write to standard output: No space left on device", result.err)

    @not_on_windows("a named pipe")
    def test_a_pipe_is_written_to_and_not_replaced(self):
        self.server.objects = {"a": BODY}
        os.mkfifo(self.folder / "pipe")
        process = self.start("s3", "get", "bucket", "a", "pipe")
        self.assertEqual(self.read("pipe"), BODY)
        self.assertEqual(self.finish(process).code, 0)
        self.assertEqual(self.files_in("."), {"pipe": None})

    def test_a_folder_that_cannot_be_made_is_named(self):
        self.write("file")
        self.assertIn("'file/r'", self.run_program("s3", "restore", "bucket", "file/r", code=1).err)

    def test_a_closed_pipe_is_an_error_and_no_death(self):
        self.server.objects = {"a": BODY * 10}
        process = self.start("s3", "get", "bucket", "a")
        process.stdout.close()
        process.stdout = None
        self.assertEqual(self.finish(process).code, 1)


class InterruptTest(FakeServerTest):
    def start_held(self, key, fault, *arguments):
        self.server.faults[key] = [fault]
        process = self.start(*arguments)
        self.assertTrue(self.server.held.wait(60))
        return process

    def test_an_interrupted_download_leaves_nothing(self):
        for number, code in ENDINGS:
            for arguments in (["s3", "get", "bucket", "b", "r/b"],
                              ["s3", "restore", "--jobs", "1", "bucket", "r"],
                              ["http", "get", f"{self.server.endpoint}/bucket/b", "r/b"]):
                self.server.objects = {"b": BODY, "c": BODY}
                self.server.held.clear()
                self.write("r/b", b"old")
                process = self.start_held("b", Fault(cut=30000, hold=True), *arguments)
                result = self.interrupt(process, number)
                self.assertEqual(result.code, code, result)
                self.assertIn("vexil: interrupted", result.err)
                self.assertEqual(self.files_in("r"), {"b": b"old"}, arguments)

    def test_an_interrupted_backup_ends(self):
        self.write("f/a", BODY * 100)
        process = self.start_held("a", Fault(hold=True), "s3", "backup", "f", "bucket")
        self.assertEqual(self.interrupt(process).code, 130)

    def test_an_interrupt_between_retries_is_heeded(self):
        self.server.objects = {"a": BODY}
        self.server.faults["a"] = [Fault(status=503, code="SlowDown", then=self.server.held.set)] + [
            Fault(status=503, code="SlowDown")] * 100000
        process = self.start("--retries", "100000", "s3", "get", "bucket", "a", "f")
        self.assertTrue(self.server.held.wait(60))
        self.assertEqual(self.interrupt(process).code, 130)
        self.assertEqual(self.files_in("."), {})

    def test_an_interrupt_is_heeded_where_nothing_answers(self):
        self.environment["VEXIL_S3_ENDPOINT"] = "http://127.0.0.1:1"
        process = self.start("--retries", "1000000", "--log-level", "info", "s3", "ls", "bucket")
        self.assertIn(b"(try 1)", process.stderr.readline())
        self.assertEqual(self.interrupt(process).code, 130)


class BackupTest(FakeServerTest):
    def backup(self, *arguments, code=0, **options):
        return self.run_program("s3", "backup", "f", "bucket", *arguments, code=code, **options)

    def test_files_become_objects_under_their_paths(self):
        names = ["a", "sub/b c", "sub/deep/ü+%&#.txt" if IS_WINDOWS else "sub/deep/ü+%&?#.txt", ".hidden", "empty"]
        for name in names:
            self.write(f"f/{name}", b"" if name == "empty" else name.encode())
        result = self.backup("pre")
        self.assertEqual(self.server.objects, {f"pre/{name}": b"" if name == "empty" else name.encode()
                                               for name in names})
        self.assertIn("backed up: 5 files", result.out)
        self.assertEqual({headers["Content-Type"] for method, _, headers in self.server.requests if method == "PUT"},
                         {"application/octet-stream"})

    @not_on_windows("symbolic links and a named pipe")
    def test_what_is_not_kept_is_told(self):
        self.write("f/a")
        (self.folder / "f/empty").mkdir()
        (self.folder / "f/link").symlink_to("a")
        (self.folder / "f/folderlink").symlink_to("/")
        os.mkfifo(self.folder / "f/pipe")
        result = self.backup()
        self.assertEqual(list(self.server.objects), ["a"])
        for text in ("skipped link: a link", "skipped folderlink: a link", "skipped pipe: a pipe"):
            self.assertIn(text, result.err)
        self.assertIn("not kept: 3 links and special files, 1 empty folder, modes and times of all files", result.out)

    def test_excluded_paths_are_left_out(self):
        for name in ("f/a", "f/build/b", "f/sub/build/c", "f/sub/d"):
            self.write(name)
        self.backup("--exclude", "build", "--exclude", "./sub/d")
        self.assertEqual(sorted(self.server.objects), ["a", "sub/build/c"])

    @not_on_windows("file modes")
    def test_what_cannot_be_read_is_named_and_the_rest_is_stored(self):
        self.write("f/a").chmod(0o000)
        self.write("f/closed/b")
        self.write("f/z")
        (self.folder / "f/closed").chmod(0o000)
        self.addCleanup((self.folder / "f/closed").chmod, 0o755)
        result = self.backup(code=1, **self.unprivileged_program())
        self.assertIn("NOT backed up: a: Cannot open the file 'f/a': Permission denied", result.err)
        self.assertIn("NOT backed up: closed: the folder cannot be read: Permission denied", result.err)
        self.assertIn("FAILED: 2 entries", result.out)
        self.assertEqual(list(self.server.objects), ["z"])

    @not_on_windows("file modes")
    def test_an_entry_that_cannot_be_examined_is_named_and_the_rest_is_stored(self):
        self.write("f/listed/a")
        self.write("f/z")
        # The names can be read, but nothing about the files.
        (self.folder / "f/listed").chmod(0o444)
        self.addCleanup((self.folder / "f/listed").chmod, 0o755)
        result = self.backup(code=1, **self.unprivileged_program())
        self.assertIn("NOT backed up: listed/a: Permission denied", result.err)
        self.assertIn("FAILED: 1 entry", result.out)
        self.assertEqual(list(self.server.objects), ["z"])

    @not_on_windows("names that Windows does not have")
    def test_names_that_would_not_come_back_are_refused(self):
        self.write("f/good")
        bad = [b"not\xffutf8", b"control\x01", b" blank", b"\nline"]
        for name in bad:
            with open(os.fsencode(self.folder / "f") + b"/" + name, "wb"):
                pass
        result = self.backup(code=1)
        self.assertEqual(list(self.server.objects), ["good"])
        for text in ("its name is not UTF-8 text", "a control character", "begins with a space or a line end"):
            self.assertIn(text, result.err)
        self.assertIn("FAILED: 4 entries", result.out)
        self.server.objects.clear()
        self.assertIn("FAILED: 2 entries", self.backup("pre", code=1).out)
        self.assertEqual(sorted(self.server.objects), ["pre/\nline", "pre/ blank", "pre/good"])

    @not_on_windows("names that Windows does not have")
    def test_names_that_come_back_encoded_are_stored(self):
        self.server.encodes = True
        names = ["good", "control\x01", " blank", "\nline", "\rreturn", "sub/\ufffe"]
        for name in names:
            self.write(f"f/{name}", name.encode())
        for prefix in ([], ["pre"]):
            self.backup(*prefix)
            self.run_program("s3", "restore", "bucket", *prefix, "r")
            self.assertEqual(self.files_in("r"), {name: name.encode() for name in names})
            shutil.rmtree(self.folder / "r")
            self.server.objects.clear()

    @not_on_windows("names that Windows does not have")
    def test_odd_names_are_refused_where_the_listing_is(self):
        self.write("f/control\x01")
        self.write("f/good")
        self.server.faults[""] = [Fault(status=403, code="AccessDenied")] * 2
        self.assertIn("a control character", self.backup(code=1).err)
        self.assertEqual(list(self.server.objects), ["good"])

    @not_on_windows("a path that Windows does not take")
    def test_a_path_beyond_the_longest_key_is_refused(self):
        deep = "/".join(["d" * 200] * 5) + "/" + "e" * 100
        self.write(f"f/{deep}")
        self.write("f/good")
        result = self.backup(code=1)
        self.assertIn("1,105 bytes", result.err)
        self.assertEqual(list(self.server.objects), ["good"])

    def test_a_file_that_grows_meanwhile_is_named(self):
        path = self.write("f/a", BODY)
        self.write("f/b")

        def grow():
            with path.open("ab") as file:
                file.write(b"more")

        self.server.faults["a"] = [Fault(then=grow)]
        result = self.backup(code=1)
        self.assertIn("NOT backed up: a: the file was changed", result.err)
        self.assertIn("b", self.server.objects)

    def test_a_single_file_that_grows_meanwhile_is_no_success(self):
        path = self.write("a")

        def grow():
            with path.open("ab") as file:
                file.write(b"more")

        for arguments in (["s3", "put", "a", "bucket", "a"], ["http", "put", "a", f"{self.server.endpoint}/bucket/a"]):
            self.server.faults["a"] = [Fault(then=grow)]
            result = self.run_program(*arguments, code=1)
            self.assertIn("'a' was changed while it was stored", result.err)

    def test_a_file_that_shrinks_meanwhile_is_named_and_not_stored(self):
        path = self.write("f/a", bytes(64 * 1024 * 1024))
        self.write("f/b")
        self.server.faults["a"] = [Fault(then=lambda: os.truncate(path, 1000))]
        result = self.backup(code=1)
        self.assertIn("NOT backed up: a: the file was changed while it was backed up, and is not stored", result.err)
        self.assertEqual(list(self.server.objects), ["b"])

    def test_a_file_that_gets_other_bytes_meanwhile_is_named(self):
        path = self.write("f/a", BODY)
        os.utime(path, (1, 1))
        self.server.faults["a"] = [Fault(then=lambda: path.write_bytes(BODY[::-1]))]
        self.assertIn("NOT backed up: a: the file was changed", self.backup(code=1).err)

    def make_folder_of_a_file(self):
        """A backup of the file "x", which then becomes a folder."""
        self.write("f/x", b"old")
        self.write("f/x!", b"!")
        self.backup("p")
        (self.folder / "f/x").unlink()
        for number in range(59):
            self.write(f"f/x/{number}", b"new")

    def test_a_file_that_became_a_folder_is_replaced(self):
        self.make_folder_of_a_file()
        result = self.backup("p")
        self.assertIn("deleted the old object p/x", result.err)
        self.assertEqual(len(self.server.objects), 60)
        self.run_program("s3", "restore", "bucket", "p", "r")
        self.assertEqual(self.files_in("r"), self.files_in("f"))
        self.assertNotIn("DELETE", [method for method, _, _ in self.server.requests[-1:]])
        self.server.requests.clear()
        self.assertEqual(self.backup("p").err, "")
        self.assertEqual({method for method, _, _ in self.server.requests}, {"PUT", "GET"})

    def test_an_old_object_stays_while_its_folder_is_not_whole(self):
        self.make_folder_of_a_file()
        self.server.faults["p/x/7"] = [Fault(status=400, code="EntityTooLarge")]
        result = self.backup("p", code=1)
        self.assertIn("NOT consistent: p/x: there are 58 objects below 'p/x/'", result.err)
        self.assertIn("FAILED: 2 entries", result.out)
        self.assertEqual(self.server.objects["p/x"], b"old")

    def test_an_old_object_that_cannot_be_deleted_is_named(self):
        self.make_folder_of_a_file()
        self.server.faults["p/x"] = [Fault(status=403, code="AccessDenied")]
        result = self.backup("p", code=1)
        self.assertIn("NOT consistent: p/x: this is the old object of a file", result.err)

    def test_an_object_that_is_newer_than_the_folder_stays(self):
        self.make_folder_of_a_file()
        self.server.modified["p/x"] = "2025-01-01T00:00:00Z"
        self.server.objects["p/x"] = b"of another backup"
        self.assertIn("NOT consistent: p/x: ", self.backup("p", code=1).err)
        self.assertEqual(self.server.objects["p/x"], b"of another backup")

    def test_a_folder_that_became_a_file_is_named(self):
        for number in range(59):
            self.write(f"f/x/{number}", b"old")
        self.backup("p")
        shutil.rmtree(self.folder / "f/x")
        self.write("f/x", b"new")
        result = self.backup("p", code=1)
        self.assertIn("NOT consistent: p/x: there are 59 objects below 'p/x/' as well", result.err)
        self.assertIn("FAILED: 1 entry", result.out)
        self.assertEqual(len(self.server.objects), 60)
        result = self.run_program("s3", "restore", "bucket", "p", "r", code=1)
        self.assertEqual(self.files_in("r"), {"x": b"new"})
        self.assertEqual(result.err.count("NOT restored: p/x/"), 59)

    def test_what_is_left_out_is_not_deleted(self):
        self.make_folder_of_a_file()
        self.server.objects["p/x/1"] = b"1"
        self.assertIn("NOT consistent: p/x: ", self.backup("p", "--exclude", "x", code=1).err)
        self.assertEqual(self.server.objects["p/x"], b"old")

    def test_keys_that_may_only_write_can_back_up(self):
        self.write("f/a")
        self.server.faults[""] = [Fault(status=403, code="AccessDenied")]
        self.assertIn("warning: the bucket cannot be listed", self.backup().err)
        for status, code, expected in ((404, "NoSuchBucket", 3), (400, "InvalidRequest", 1)):
            self.server.faults[""] = [Fault(status=status, code=code)]
            self.backup(code=expected)

    def test_a_server_that_refuses_everything_ends_it(self):
        for name in ("a", "b", "c"):
            self.write(f"f/{name}")
        for status, code, expected in ((403, "AccessDenied", 4), (404, "NoSuchBucket", 3)):
            self.server.requests.clear()
            self.server.faults["a"] = [Fault(status=status, code=code)]
            result = self.backup("--jobs", "1", code=expected)
            self.assertEqual(self.server.puts(), ["a"])
            self.assertIn("backed up: 0 files", result.out)

    def test_an_object_that_is_refused_does_not_hinder_the_rest(self):
        for name in ("a", "b"):
            self.write(f"f/{name}")
        self.server.faults["a"] = [Fault(status=400, code="EntityTooLarge")]
        result = self.backup(code=1)
        self.assertIn("NOT backed up: a: Amazon S3 error: No.(EntityTooLarge)", result.err)
        self.assertEqual(list(self.server.objects), ["b"])


class DeleteTest(FakeServerTest):
    def test_all_below_a_prefix_is_deleted(self):
        self.server.objects = {"a": b"", "ab": b"", "b": b""}
        self.assertIn("deleted: 2 objects\n", self.run_program("s3", "rm", "--recursive", "bucket", "a").out)
        self.assertEqual(list(self.server.objects), ["b"])

    def deletions(self):
        """The keys of the requests that delete one object."""
        return [key for method, key, _ in self.server.requests if method == "DELETE"]

    def test_many_objects_are_deleted_with_few_requests(self):
        self.server.batch_refusal = None
        for page_size in (None, 300):
            self.server.page_size = page_size
            self.server.objects = {f"k{number:04}": b"" for number in range(2500)}
            self.server.batches.clear()
            self.assertIn("deleted: 2,500 objects\n", self.run_program("s3", "rm", "-r", "bucket", "").out)
            self.assertEqual(sorted(len(keys) for keys in self.server.batches), [500, 1000, 1000])
            self.assertEqual((self.server.objects, self.deletions()), ({}, []))

    def test_a_server_that_refuses_batches_is_asked_once(self):
        for refusal in ((501, ""), (501, "NotImplemented"), (405, "MethodNotAllowed"), (403, "AccessDenied"),
                        (200, "InternalError")):
            self.server.batch_refusal = refusal
            self.server.objects = {f"k{number:04}": b"" for number in range(1100)}
            self.server.batches.clear()
            self.server.requests.clear()
            self.assertIn("deleted: 1,100 objects\n",
                          self.run_program("s3", "rm", "-r", "--jobs", "1", "bucket", "").out)
            self.assertEqual((len(self.server.batches), len(self.deletions())), (1, 1100), refusal)

    def test_an_object_that_a_batch_does_not_delete_is_deleted_alone(self):
        self.server.batch_refusal = None
        self.server.objects = {"a": b"", "b": b"", "c": b""}
        self.server.faults["b"] = [Fault(status=500, code="InternalError"), Fault(status=503, code="SlowDown")]
        self.assertIn("deleted: 3 objects\n", self.run_program("s3", "rm", "-r", "bucket", "").out)
        self.assertEqual((self.server.objects, self.deletions()), ({}, ["b", "b"]))

    def test_an_object_that_cannot_be_deleted_is_named(self):
        self.server.objects = {"a": b"", "b": b"", "c": b""}
        texts = []
        for refusal in ((501, ""), None):
            self.server.batch_refusal = refusal
            self.server.faults["b"] = [Fault(status=403, code="AccessDenied")] * 2
            result = self.run_program("s3", "rm", "-r", "bucket", "", code=4)
            texts.append((result.out, result.err))
            self.assertIn("b", self.server.objects)
            self.server.faults["b"] = []
        self.assertIn("AccessDenied", texts[0][1])
        self.assertEqual(texts[0], texts[1])

    def test_an_error_for_an_unknown_object_counts_for_all(self):
        self.server.batch_refusal = None
        self.server.objects = {"a": b"", "b": b""}
        self.server.batch_response = (b"<DeleteResult><Error><Key>x</Key><Code>AccessDenied</Code></Error>"
                                      b"</DeleteResult>")
        self.run_program("s3", "rm", "-r", "bucket", "")
        self.assertEqual(sorted(self.deletions()), ["a", "b"])

    def test_a_response_that_says_nothing_is_a_failure(self):
        self.server.batch_refusal = None
        for response in (b"<html/>", b"<DeleteResult>", b"<DeleteResult><Error/></DeleteResult>"):
            self.server.objects = {"a": b"", "b": b""}
            self.server.batch_response = response
            result = self.run_program("s3", "rm", "-r", "bucket", "", code=1)
            self.assertIn("Error parsing Amazon S3 'delete objects' result: ", result.err)

    def test_one_object_is_deleted(self):
        self.server.objects = {"a": b"", "ab": b""}
        self.run_program("s3", "rm", "bucket", "a")
        self.assertEqual(list(self.server.objects), ["ab"])

    def test_nothing_to_delete_is_not_found(self):
        self.server.objects = {"a": b""}
        result = self.run_program("s3", "rm", "bucket", "b", code=3)
        self.assertIn("There is no object 'b' in the bucket 'bucket'.", result.err)
        result = self.run_program("s3", "rm", "--recursive", "bucket", "b", code=3)
        self.assertIn("deleted: 0 objects\n", result.out)
        self.assertIn("there was nothing to delete", result.err)
        self.assertEqual(list(self.server.objects), ["a"])

    def test_keys_that_may_delete_and_not_read_delete(self):
        self.server.objects = {"a": b""}
        self.server.faults["a"] = [Fault(status=403, code="AccessDenied")]
        self.run_program("s3", "rm", "bucket", "a")
        self.assertEqual(self.server.objects, {})
        for status in (400, 500):
            self.server.objects = {"a": b""}
            self.server.faults["a"] = [Fault(status=status, code="Odd")]
            self.run_program("--retries", "0", "s3", "rm", "bucket", "a", code=1)
            self.assertEqual(list(self.server.objects), ["a"])

    def test_nothing_to_restore_is_not_found(self):
        self.server.objects = {"a": b"", "d/": b""}
        for prefix in ("none", "d"):
            result = self.run_program("s3", "restore", "bucket", prefix, "r", code=3)
            self.assertIn("nothing to restore", result.err)
            self.assertIn("restored: 0 files", result.out)


def refer(name):
    """Writes control characters as references, which XML 1.0 does not allow."""
    return re.sub("[\x00-\x08\x0b-\x1f]", lambda match: f"&#x{ord(match[0]):x};", name)


class OddKeyTest(FakeServerTest):
    """Keys that XML changes or cannot contain."""

    odd = [" x", "\tx", "\n", "\r", "a\rb", "c\x01", "d\x1fe", "\ufffe", "e+ %25f", " &g"]

    def setUp(self):
        super().setUp()
        self.server.objects = {key: key.encode() for key in [*self.odd, "x", "z"]}

    @not_on_windows("names that Windows does not have")
    def test_they_come_as_they_are_where_the_server_encodes_them(self):
        self.server.encodes = True
        for size in (None, 1, 2):
            for escapes in (str, refer):
                self.server.page_size, self.server.escapes = size, escapes
                self.run_program("s3", "restore", "bucket", "r")
                self.assertEqual(self.files_in("r"), self.server.objects)
                shutil.rmtree(self.folder / "r")
        self.assertEqual(self.run_program("s3", "ls", "bucket").out.count("\n"), len(self.server.objects))

    def test_no_other_object_is_deleted_with_others(self):
        self.server.batch_refusal = None
        self.test_no_other_object_is_deleted()
        self.assertEqual(len(self.server.batches), 2)
        self.assertFalse({"c\x01", "d\x1fe", "\ufffe"} & {key for keys in self.server.batches for key in keys})

    def test_no_other_object_is_deleted(self):
        self.server.encodes = True
        self.run_program("s3", "rm", "-r", "bucket", " ")
        self.assertEqual(sorted(self.server.objects), sorted({*self.odd, "x", "z"} - {" x", " &g"}))
        self.run_program("s3", "rm", "-r", "bucket", "")
        self.assertEqual(self.server.objects, {})

    @not_on_windows("names that Windows does not have")
    def test_one_that_cannot_be_read_does_not_hinder_the_others(self):
        unreadable = ["\r", "a\rb", "c\x01", "d\x1fe", "\ufffe"]
        for refuses in (False, True):
            self.server.refuses_encoding = refuses
            for size in (None, 1, 2):
                self.server.page_size = size
                result = self.run_program("s3", "restore", "bucket", "r", code=1)
                self.assertEqual(self.files_in("r"), {key: body for key, body in self.server.objects.items()
                                                      if key not in unreadable})
                self.assertIn(f"FAILED: {len(unreadable)} objects", result.out)
                self.assertIn(r"NOT restored: c\x01: its key cannot be read", result.err)
                shutil.rmtree(self.folder / "r")
                result = self.run_program("s3", "ls", "bucket", code=1)
                self.assertEqual(result.err.count("NOT listed: "), len(unreadable))
        self.server.objects["\udcff"] = b""
        result = self.run_program("s3", "rm", "-r", "bucket", "", code=1)
        self.assertIn("deleted: 7 objects", result.out)
        self.assertIn(r"NOT deleted: c\x01: ", result.err)
        self.assertEqual(sorted(self.server.objects), sorted([*unreadable, "\udcff"]))

    @not_on_windows("arguments that Windows does not have")
    def test_commands_for_one_object_take_them(self):
        self.write("f", BODY)
        for key in self.odd:
            self.run_program("s3", "put", "f", "bucket", key)
            self.run_program("s3", "get", "bucket", key, "g")
            self.assertEqual(self.read("g"), BODY)
            self.run_program("s3", "head", "bucket", key)
            self.run_program("s3", "rm", "bucket", key)
        self.assertEqual(sorted(self.server.objects), ["x", "z"])


class ListingTest(FakeServerTest):
    """Listings with unrequested keys, or that repeat themselves."""

    def refused(self, text):
        """Every command that walks over a bucket ends with an error that contains the text, and changes nothing."""
        objects = dict(self.server.objects)
        for arguments in (["rm", "-r", "bucket", "p/"], ["restore", "bucket", "p/", "r"], ["ls", "bucket", "p/"]):
            result = self.run_program("s3", *arguments, code=1)
            self.assertIn(text, result.err)
            self.assertEqual(self.server.objects, objects, arguments)
            self.assertEqual(self.files_in("."), {}, arguments)

    def test_a_server_that_ignores_the_prefix_is_noticed(self):
        self.server.objects = {"a": b"a", "p/b": b"b", "z": b"z"}
        self.server.ignores_prefix = True
        self.refused("'a', which does not begin with 'p/'")

    def test_a_key_that_a_listing_changes_is_noticed(self):
        self.server.objects = {"p/ x": b"spaced", "p/y": b"y", "x": b"x"}
        self.server.listed_names = {"p/ x": "x"}
        self.refused("'x', which does not begin with 'p/'")

    def test_keys_that_are_not_in_ascending_order_are_noticed(self):
        self.server.objects = {"p/b": b"b", "p/c": b"c", "p/d": b"d"}
        for name in ("p/b", "p/a"):
            self.server.listed_names = {"p/c": name}
            self.refused(f"'{name}' after 'p/b'")

    def test_a_page_that_comes_again_is_noticed(self):
        self.server.objects = {f"p/{number}": b"" for number in range(4)}
        self.server.page_size = 2
        self.server.ignores_marker = True
        for arguments in (["restore", "bucket", "p/", "r"], ["ls", "bucket", "p/"]):
            result = self.finish(self.start("s3", *arguments))
            self.assertEqual(result.code, 1, result)
            self.assertIn("'p/0' after 'p/1'", result.err)

    def test_keys_are_ordered_by_their_bytes(self):
        self.server.objects = {name: b"" for name in ("p/a", "p/\ufffd", "p/\U0001F600", "p/ä", "p/Z")}
        self.assertEqual(len(self.run_program("s3", "ls", "bucket", "p/").out.splitlines()), 5)


class CompareTest(ProgramTest):
    def compare(self, *arguments, code=0, **options):
        return self.run_program("compare", "a", "b", *arguments, code=code, **options)

    @not_on_windows("symbolic links")
    def test_equal_folders(self):
        for folder in "ab":
            self.write(f"{folder}/x", BODY)
            self.write(f"{folder}/sub/y", b"")
        (self.folder / "a/link").symlink_to("x")
        (self.folder / "b/empty").mkdir()
        self.assertIn("compared: 2 files, 100.0 kB, 0 differences", self.compare().out)

    @not_on_windows("symbolic links")
    def test_each_difference_is_named(self):
        self.write("a/bytes", BODY)
        self.write("b/bytes", BODY[:70000] + b"!" + BODY[70001:])
        self.write("a/size", b"12")
        self.write("b/size", b"1")
        self.write("a/first")
        self.write("b/second")
        self.write("a/linked")
        (self.folder / "b/linked").symlink_to("../a/linked")
        result = self.compare(code=1)
        self.assertEqual(result.out.splitlines()[:-1], [
            "bytes: the bytes at offset 70,000 differ", "first: only in 'a'", "linked: only in 'a'",
            "size: the sizes differ: 2 and 1 byte", "second: only in 'b'"])
        self.assertIn("5 differences", result.out)

    @not_on_windows("file modes")
    def test_what_cannot_be_examined_or_read_is_a_difference(self):
        for folder in "ab":
            self.write(f"{folder}/listed/x")
            self.write(f"{folder}/closed/y")
            self.write(f"{folder}/z").chmod(0o000)
            for name, mode in (("listed", 0o444), ("closed", 0o000)):
                (self.folder / folder / name).chmod(mode)
                self.addCleanup((self.folder / folder / name).chmod, 0o755)
        result = self.compare(code=1, **self.unprivileged_program())
        for name in ("listed/x", "closed", "z"):
            self.assertRegex(result.out + result.err, rf"{name}: .*Permission denied", result)

    def test_excluded_paths_do_not_count(self):
        self.write("a/x")
        self.write("b/x")
        self.write("a/build/o")
        self.compare("--exclude", "build")


if __name__ == "__main__":
    unittest.main()
