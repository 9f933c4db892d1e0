#!/usr/bin/env python3
"""Backups to destinations of each kind, and their restores."""

import os
import unittest

from fake_ftp import FakeFTP
from fake_s3 import FakeS3
from program import SECRET, ProgramTest, not_on_windows

FILES = {"a": b"one", "folder/b c%#?.txt": b"two" * 1000, "folder/deep/empty": b"", "\u00e4": b"\x00\xff"}


class FolderTest(ProgramTest):
    """A folder of the same computer."""

    def setUp(self):
        super().setUp()
        for name, content in FILES.items():
            self.write(f"home/{name}", content)
        self.destination = self.make_destination()

    def make_destination(self):
        return self.url_of("disk/my backup")

    def url_of(self, name):
        path = (self.folder / name).as_posix()
        return "file://" + path.replace("%", "%25").replace(" ", "%20")

    def stored(self):
        return self.files_in("disk/my backup")

    def backup(self, *arguments, code=0):
        return self.run_program("backup", "home", self.destination, *arguments, *self.options(), code=code)

    def restore(self, *arguments, code=0):
        return self.run_program("restore", self.destination, "restored", *arguments, *self.options(), code=code)

    def options(self):
        return []

    def test_a_backup_is_plain_files_that_are_restored(self):
        result = self.backup()
        self.assertRegex(result.out, r"^backed up: 4 files, 3.0 kB in ")
        self.assertEqual(self.stored(), FILES)
        result = self.restore()
        self.assertRegex(result.out, r"^restored: 4 files, 3.0 kB in ")
        self.assertEqual(self.files_in("restored"), FILES)

    def test_files_are_replaced_and_others_stay(self):
        self.backup()
        self.write("home/a", b"changed")
        os.remove(self.folder / "home/folder/b c%#?.txt")
        self.backup()
        self.write("restored/mine", b"stays")
        self.restore()
        self.assertEqual(self.files_in("restored"), {**FILES, "a": b"changed", "mine": b"stays"})

    def test_excluded_files_are_left_out(self):
        self.backup("--exclude", "folder", "--exclude", "a")
        self.assertEqual(self.stored(), {"\u00e4": b"\x00\xff"})

    def test_a_restore_of_nothing_has_its_own_exit_code(self):
        result = self.restore(code=3)
        self.assertRegex(result.err, "there was nothing to restore|does not exist|no such|directory")

    def test_a_file_that_cannot_be_stored_is_named(self):
        self.backup()
        os.remove(self.folder / "home/a")
        self.write("home/a/below", b"x")
        os.rename(self.folder / "home/folder", self.folder / "moved")
        self.write("home/folder", b"a file now")
        result = self.backup(code=1)
        self.assertIn("folder", result.err)
        self.assertIn("FAILED: 1 entry", result.out + result.err)


class LocalTest(FolderTest):
    def test_source_and_destination_must_be_separate(self):
        for url in (self.url_of("home"), self.url_of("home/below"), self.url_of(".").removesuffix("/.")):
            result = self.run_program("backup", "home", url, code=2)
            self.assertIn("must not be the same, and neither may lie in the other", result.err)
        self.assertEqual(self.files_in("home"), FILES)

    @not_on_windows("Wine needs no rights")
    def test_a_link_does_not_hide_that_they_are_one_folder(self):
        os.symlink(self.folder / "home/folder", self.folder / "link")
        result = self.run_program("backup", "home", self.url_of("link"), code=2)
        self.assertIn("must not be the same", result.err)

    def test_a_destination_that_is_a_file_is_named(self):
        self.write("disk/my backup")
        result = self.backup(code=1)
        self.assertIn("Cannot make the folder", result.err)

    @not_on_windows("Linux names")
    def test_names_may_be_any_bytes(self):
        with open(os.fsencode(self.folder) + b"/home/caf\xe9", "wb") as file:
            file.write(b"bytes")
        self.backup()
        self.restore()
        self.assertEqual(self.files_in("restored")["caf\udce9"], b"bytes")

    def test_a_wrong_destination_is_named_before_anything_is_sent(self):
        for url, problem in (("disk", "is not one of s3://BUCKET/PREFIX, ftp://HOST/DIRECTORY"),
                             ("s3://", "has no bucket"), ("ftp://me:secret@host/x", "has a login"),
                             ("file:///a?b", "must be written as %3F")):
            result = self.run_program("backup", "home", url, code=2)
            self.assertIn(problem, result.err)
            self.assertNotIn("secret", result.err)


class S3Test(FolderTest):
    def make_destination(self):
        self.server = FakeS3()
        self.server.lists_etags = True
        self.addCleanup(self.server.close)
        self.environment["VEXIL_S3_ENDPOINT"] = self.server.endpoint
        return "s3://bucket/my%20home"

    def stored(self):
        return {key.removeprefix("my home/"): body for key, body in self.server.objects.items()}

    def test_the_options_of_s3_are_taken(self):
        self.backup("--signature", "v2")
        headers = self.server.requests[-1]
        self.assertNotIn(SECRET, str(headers))
        self.assertEqual(self.stored(), FILES)
        result = self.run_program("backup", "home", self.destination, "--signature", "v5", code=2)
        self.assertIn("--signature", result.err)


class FTPTest(FolderTest):
    def make_destination(self):
        self.server = FakeFTP()
        self.addCleanup(self.server.close)
        self.environment.update(VEXIL_FTP_USER="u", VEXIL_FTP_PASSWORD="p")
        return f"ftp://{self.server.address}/my%20home"

    def options(self):
        return ["--tls", "none"]

    def stored(self):
        return {path.removeprefix("/my home/"): body for path, body in self.server.files.items()}

    def test_a_server_without_tls_gets_no_password(self):
        result = self.run_program("backup", "home", self.destination, code=None)
        self.assertNotEqual(result.code, 0)
        self.assertEqual(self.server.files, {})
        self.assertEqual(self.server.logins, 0)

    def test_ftps_begins_with_tls(self):
        result = self.run_program("backup", "home", self.destination.replace("ftp:", "ftps:"), "--patience", "0",
                                  code=None)
        self.assertNotEqual(result.code, 0)
        self.assertEqual(self.server.commands, [])
        self.assertEqual(self.server.logins, 0)


del FolderTest

if __name__ == "__main__":
    unittest.main()
