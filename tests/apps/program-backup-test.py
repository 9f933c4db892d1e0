#!/usr/bin/env python3
"""Backups to destinations of each kind, and their restores."""

import gzip
import json
import os
import shutil
import stat
import time
import unittest

from fake_ftp import FakeFTP, Fault as FTPFault
from fake_s3 import FakeS3, Fault
from program import IS_WINDOWS, SECRET, ProgramTest, not_on_windows

INDEX = ".vexil-index.gz"
LONG_AGO = 1_577_934_245_123_456_700  # nanoseconds; Windows counts in hundreds
# Windows has no names with "?".
LONG_NAME = "folder/b c%#.txt" if IS_WINDOWS else "folder/b c%#?.txt"
FILES = {"a": b"one", LONG_NAME: b"two" * 1000, "folder/deep/empty": b"", "\u00e4": b"\x00\xff"}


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

    def everything(self):
        return self.files_in("disk/my backup")

    def stored(self):
        return {name: content for name, content in self.everything().items() if name != INDEX}

    def replace(self, name, content):
        """Replaces a stored file; None removes it."""
        path = self.folder / "disk/my backup" / name
        path.unlink()
        if content is not None:
            path.write_bytes(content)

    tells_contents = False  # the server has checksums

    def kept_time(self, name):
        """When a stored file was changed, as the server tells it."""
        return (self.folder / "disk/my backup" / name).stat().st_mtime_ns

    def kept_form(self, nanoseconds):
        return nanoseconds

    def lines(self):
        return gzip.decompress(self.everything()[INDEX]).decode().splitlines()

    def age(self, *names):
        """Gives files, by default all, a time that is long past."""
        for path in [self.folder / "home" / name for name in names] or (self.folder / "home").rglob("*"):
            if path.is_file():
                os.utime(path, ns=(LONG_AGO, LONG_AGO))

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

    def test_times_of_files_and_folders_come_back(self):
        self.age()
        (self.folder / "home/empty/deeper").mkdir(parents=True)
        for name in ("folder/deep", "folder", "empty/deeper", "empty"):
            os.utime(self.folder / "home" / name, ns=(LONG_AGO, LONG_AGO + 10**9))
        self.backup()
        self.restore()
        self.assertTrue((self.folder / "restored/empty/deeper").is_dir())
        for path in (self.folder / "home").rglob("*"):
            copy = self.folder / "restored" / path.relative_to(self.folder / "home")
            self.assertEqual(copy.stat().st_mtime_ns, path.stat().st_mtime_ns, path)

    @not_on_windows("it has neither modes nor links")
    def test_modes_and_links_come_back(self):
        home = self.folder / "home"
        modes = {"a": 0o640, LONG_NAME: 0o4711, "folder/deep": 0o700, "folder/deep/empty": 0o400}
        for name, mode in modes.items():
            (home / name).chmod(mode)
        for name, target in (("to file", LONG_NAME), ("folder/dangling", "/no/where"), ("to folder", "folder")):
            (home / name).symlink_to(target)
            os.utime(home / name, ns=(LONG_AGO, LONG_AGO), follow_symlinks=False)
        self.backup()
        for _ in range(2):  # the second restore finds the links of the first
            self.restore()
            for name, mode in modes.items():
                self.assertEqual(stat.S_IMODE((self.folder / "restored" / name).stat().st_mode), mode, name)
            for name in ("to file", "folder/dangling", "to folder"):
                copy = self.folder / "restored" / name
                self.assertEqual(os.readlink(copy), os.readlink(home / name))
                self.assertEqual(copy.lstat().st_mtime_ns, LONG_AGO)

    def test_only_what_has_changed_is_stored_again(self):
        self.age()
        self.backup()
        index = self.everything()[INDEX]
        result = self.backup()
        self.assertRegex(result.out, "^backed up: 0 files, 0 bytes in ")
        self.assertIn("unchanged: 4 files, 3.0 kB;", result.out)
        self.assertEqual(self.everything()[INDEX], index)
        self.write("home/a", b"ONE")  # of the same size
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.assertEqual(self.stored(), {**FILES, "a": b"ONE"})

    def test_a_change_just_after_a_change_is_found_though_size_and_time_are_the_same(self):
        self.age()
        path = self.write("home/a", b"new")
        # The program may start late. A time that is still to come is as near to the backup as it can be.
        changed = (int(time.time()) + 3600) * 10**9
        os.utime(path, ns=(changed, changed))
        self.assertIn("backed up: 4 files", self.backup().out)
        self.assertEqual([line for line in self.lines() if "unsettled" in line],
                         [line for line in self.lines() if '"path":"a"' in line])
        path.write_bytes(b"NEW")
        os.utime(path, ns=(changed, changed))
        self.assertIn("backed up: 1 file", self.backup().out)
        self.assertEqual(self.stored()["a"], b"NEW")

    def snapshot(self):
        """Everything that a backup could change."""
        return dict(self.everything())

    def test_a_sync_deletes_what_the_folder_has_lost(self):
        self.age()
        (self.folder / "home/link").symlink_to("a") if not IS_WINDOWS else None
        self.backup()
        shutil.rmtree(self.folder / "home/folder")
        (self.folder / "home/link").unlink(missing_ok=True)
        before = self.snapshot()
        result = self.backup("--delete", "--dry-run")
        self.assertIn("would delete folder/deep/empty\n", result.out)
        self.assertIn("would be deleted: 2 files", result.out)
        self.assertEqual(self.snapshot(), before)
        result = self.run_program("sync", "home", self.destination, *self.options())
        self.assertIn("deleted: 2 files", result.out)
        self.assertEqual(self.stored(), {name: FILES[name] for name in ("a", "\u00e4")})
        self.assertEqual(sorted(json.loads(line)["path"] for line in self.lines()[1:-1]), ["a", "\u00e4"])
        self.assertEqual(self.folders_there(), [])
        self.restore()

    def folders_there(self):
        """The folders in the destination, where it has any."""
        return [path for path in (self.folder / "disk/my backup").rglob("*") if path.is_dir()]

    def test_without_delete_nothing_is_deleted(self):
        self.backup()
        shutil.rmtree(self.folder / "home/folder")
        self.backup()
        self.assertEqual(self.stored(), FILES)
        self.assertIn("--max-delete needs --delete", self.backup("--max-delete", "1", code=2).err)

    def test_more_deletions_than_allowed_are_none(self):
        self.backup()
        shutil.rmtree(self.folder / "home/folder")
        (self.folder / "home/a").unlink()
        result = self.backup("--delete", code=5)
        self.assertIn("NOT deleted: 3 files of 4 in the destination would be deleted, more than 1,000 or more than "
                      "half of all; --max-delete 3 allows it", result.err)
        result = self.backup("--delete", "--max-delete", "2", code=5)
        self.assertIn("more than --max-delete 2 allows", result.err)
        self.assertIn("would NOT be deleted", self.backup("--delete", "--dry-run", code=5).err)
        self.assertEqual(self.stored(), FILES)
        self.backup("--delete", "--max-delete", "3")
        self.assertEqual(self.stored(), {"\u00e4": FILES["\u00e4"]})

    def test_what_is_left_out_is_not_deleted(self):
        self.backup()
        shutil.rmtree(self.folder / "home/folder")
        (self.folder / "home/a").unlink()
        self.assertIn("deleted: 1 file", self.backup("--delete", "--exclude", "folder").out)
        self.assertEqual(self.stored(), {name: FILES[name] for name in FILES if name != "a"})
        self.write("home/\u00e4", b"12345")
        result = self.backup("--delete", "--exclude", "dee*", "--include", "folder", "--max-size", "4")
        self.assertIn("deleted: 1 file", result.out)
        self.assertEqual(self.stored(), {name: FILES[name] for name in ("folder/deep/empty", "\u00e4")})

    @not_on_windows("Wine needs no rights")
    def test_nothing_is_deleted_if_not_everything_can_be_read(self):
        self.backup()
        (self.folder / "home/a").unlink()
        (self.folder / "home/folder/deep").chmod(0)
        options = self.unprivileged_program()
        if not options:
            self.skipTest("another user is needed")
        if (self.folder / "disk").exists():
            for path in [self.folder / "disk", *(self.folder / "disk").rglob("*")]:
                path.chmod(0o777)
        result = self.run_program("backup", "home", self.destination, "--delete", *self.options(), code=5, **options)
        self.assertIn("NOT deleted: not everything could be read and stored", result.err)
        self.assertIn("a", self.stored())
        (self.folder / "home/folder/deep").chmod(0o755)

    @not_on_windows("Wine needs no rights")
    def test_a_file_that_cannot_be_read_does_not_end_a_backup_without_an_index(self):
        self.age()
        self.backup()
        self.replace(INDEX, None)
        (self.folder / "home/a").chmod(0)
        options = self.unprivileged_program()
        if not options:
            self.skipTest("another user is needed")
        for path in [self.folder / "disk", *(self.folder / "disk").rglob("*")]:
            path.chmod(0o777) if path.exists() else None
        result = self.run_program("backup", "home", self.destination, *self.options(), code=None, **options)
        self.assertIn("unchanged: 4 files" if result.code == 0 else "NOT backed up: a: ", result.out + result.err)
        self.assertIn(result.code, (5,) if self.tells_contents else (0,))
        self.assertIn(INDEX, self.everything())

    def test_a_name_may_change_its_kind(self):
        self.backup()
        (self.folder / "home/a").unlink()
        self.write("home/a/below", b"x")
        shutil.rmtree(self.folder / "home/folder")
        self.write("home/folder", b"a file now")
        self.backup("--delete", "--max-delete", "9")
        wanted = {"a/below": b"x", "folder": b"a file now", "\u00e4": FILES["\u00e4"]}
        self.assertEqual(self.stored(), wanted)
        self.restore()
        self.assertEqual(self.files_in("restored"), wanted)

    def check(self, *arguments, code=0):
        return self.run_program("check", "home", self.destination, *arguments, *self.options(), code=code)

    def test_a_check_finds_each_difference(self):
        self.age()
        self.backup()
        for arguments in ((), ("--download",)):
            self.assertIn("compared: 4 files, 3.0 kB, 0 differences", self.check(*arguments).out)
        self.write("home/a", b"longer")
        self.write("home/new", b"new")
        (self.folder / "home/folder/deep/empty").unlink()
        self.replace("\u00e4", b"\x01\xff")
        for arguments in ((), ("--download",)):
            result = self.check(*arguments, code=1)
            self.assertIn("a: the sizes differ: 6 and 3 bytes\n", result.out)
            self.assertIn("new: only in 'home'\n", result.out)
            self.assertIn("folder/deep/empty: only in the destination\n", result.out)
            self.assertRegex(result.out, "\u00e4: (the contents differ|it was changed after the backup|"
                             "the bytes at offset 0 differ)")
            self.assertIn(", 4 differences\n", result.out)
        result = self.check("--include", "b c*")
        self.assertIn("compared: 1 file, ", result.out)

    def test_a_check_without_a_difference_of_contents(self):
        self.age()
        self.backup()
        self.write("home/a", b"one")  # the time is another one
        self.assertIn("0 differences", self.check("--download").out)
        self.assertEqual(self.check(code=None).code, 0 if self.tells_contents else 1)

    def test_ls_lists_files_with_their_times(self):
        self.age()
        self.backup()
        lines = self.run_program("ls", self.destination, *self.options()).out.splitlines()
        self.assertEqual(sorted(line.split(None, 2)[2] for line in lines), sorted(FILES))
        self.assertIn("             3  2020-01-02T03:04:05Z  a", lines)
        self.replace("a", b"ONE")
        lines = self.run_program("ls", self.destination, *self.options()).out.splitlines()
        self.assertEqual([line.split(None, 2)[:2] for line in lines if line.endswith(" a")], [["3", "-"]])

    def remove(self, *arguments, code=0):
        return self.run_program("rm", self.destination, *arguments, *self.options(), code=code)

    def test_rm_deletes_files_and_keeps_the_index_true(self):
        self.age()
        self.backup()
        before = self.snapshot()
        self.assertIn("would delete a\n", self.remove("a", "--dry-run").out)
        self.assertEqual(self.snapshot(), before)
        result = self.remove("a", "no such", code=3)
        self.assertIn("NOT deleted: no such: there is no such file\n", result.err)
        self.assertIn("deleted: 1 file\n", result.out)
        self.assertEqual(self.stored(), {name: FILES[name] for name in FILES if name != "a"})
        self.assertFalse([line for line in self.lines() if '"path":"a"' in line])
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.remove("folder", code=3)  # it is no file
        self.assertEqual(self.stored(), FILES)

    def test_rm_deletes_folders_only_if_it_is_allowed_to(self):
        self.backup()
        before = self.snapshot()
        for arguments in (("-r", "folder"), ("--recursive",)):
            result = self.remove(*arguments, code=2)
            self.assertIn("--recursive needs --yes where nobody can be asked", result.err)
        self.assertIn("a PATH or --recursive is needed", self.remove(code=2).err)
        self.assertEqual(self.snapshot(), before)
        self.assertIn("deleted: 2 files\n", self.remove("-r", "folder/", "--yes").out)
        self.assertEqual(self.stored(), {name: FILES[name] for name in ("a", "\u00e4")})
        self.assertEqual(self.folders_there(), [])
        self.remove("--recursive", "--yes")
        self.assertEqual(self.everything(), {})

    def test_a_check_or_ls_of_nothing_is_an_error_or_a_difference(self):
        self.assertIn(self.check(code=None).code, (1, 3))
        self.assertIn(self.run_program("ls", self.destination, *self.options(), code=None).code, (0, 3))

    def test_a_dry_run_changes_nothing(self):
        self.age()
        result = self.backup("--dry-run")
        self.assertIn("would store a\n", result.out)
        self.assertIn("would be backed up: 4 files, 3.0 kB", result.out)
        self.assertEqual(self.snapshot(), {})
        self.backup()
        before = self.snapshot()
        self.write("home/a", b"new content")
        result = self.backup("--dry-run")
        self.assertIn("would be backed up: 1 file, 11 bytes", result.out)
        self.assertIn("unchanged: 3 files", result.out)
        result = self.restore("--dry-run")
        self.assertIn("would fetch folder/deep/empty\n", result.out)
        self.assertIn("would be restored: 4 files, 3.0 kB", result.out)
        self.assertFalse((self.folder / "restored").exists())
        self.assertEqual(self.snapshot(), before)

    def test_what_is_missing_in_the_store_is_stored_again(self):
        self.age()
        self.backup()
        self.replace("a", None)
        self.replace(LONG_NAME, b"cut")
        self.assertIn("backed up: 2 files", self.backup().out)
        self.assertEqual(self.stored(), FILES)

    def test_a_restore_tells_what_the_index_names_and_the_store_has_lost(self):
        self.backup()
        self.replace("a", None)
        result = self.restore(code=5)
        self.assertIn("NOT restored: a: the index names it, but it is not in the backup any more", result.err)
        self.assertEqual(self.files_in("restored"), {name: FILES[name] for name in FILES if name != "a"})

    def test_what_is_deleted_here_and_there_is_forgotten(self):
        self.backup()
        self.replace("a", None)
        (self.folder / "home/a").unlink()
        self.backup()
        self.restore()
        self.assertFalse([line for line in self.lines() if '"path":"a"' in line])

    def test_a_damaged_index_is_reported_and_replaced(self):
        self.age()
        self.backup()
        index = self.everything()[INDEX]
        self.replace(INDEX, index[:-5])
        result = self.restore(code=5)
        self.assertIn("NOT restored: times, modes, links and empty folders: The index cannot be read", result.err)
        self.assertEqual(self.files_in("restored"), FILES)
        result = self.backup()
        self.assertRegex(result.err, r"warning: The index cannot be read, line [0-9]+: [^.:]*\. A new index is made\.")
        self.assertEqual(self.everything()[INDEX], index)

    def test_without_the_index_what_is_stored_is_recognised(self):
        self.age()
        self.backup()
        index = self.everything()[INDEX]
        self.replace(INDEX, None)
        self.write("home/a", b"ONE")
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.assertEqual(self.stored(), {**FILES, "a": b"ONE"})
        self.age("a")
        self.write("home/a", b"one")
        self.age("a")
        self.backup("--checksum")
        self.assertEqual(self.everything()[INDEX], index)

    def test_what_somebody_else_has_stored_is_stored_again(self):
        self.age()
        self.backup()
        self.replace("a", b"ONE")
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.assertEqual(self.stored(), FILES)

    def test_a_change_that_leaves_size_and_time_is_found_by_checksums(self):
        self.age()
        self.backup()
        self.write("home/a", b"ONE")
        self.age()
        self.assertIn("backed up: 0 files", self.backup().out)
        result = self.backup("--checksum")
        self.assertRegex(result.out, "backed up: 1 file" if self.tells_contents else "backed up: 4 files")
        self.assertEqual(self.stored(), {**FILES, "a": b"ONE"})

    def test_the_server_keeps_times_that_prove_a_content(self):
        self.age()
        path = self.write("home/new", b"1")
        future = (int(time.time()) + 3600) * 10**9
        os.utime(path, ns=(future, future))
        self.backup()
        self.assertEqual(self.kept_time("a"), self.kept_form(LONG_AGO))
        self.assertNotEqual(self.kept_time("new"), self.kept_form(future))

    def test_the_index_of_a_newer_version_is_not_replaced(self):
        self.backup()
        newer = gzip.compress(b'{"vexil_index":2}\n{"entries":0}\n')
        self.replace(INDEX, newer)
        self.write("home/a", b"changed")
        self.assertIn("The index was written by a newer version of this program.", self.backup(code=1).err)
        self.assertEqual(self.everything(), {**FILES, INDEX: newer})

    def test_a_file_may_not_have_the_name_of_the_index(self):
        self.write(f"home/{INDEX}", b"mine")
        self.write(f"home/folder/{INDEX}", b"mine, too")
        result = self.backup()
        self.assertIn(f"skipped {INDEX}: the index of a backup has this name", result.err)
        self.restore()
        self.assertEqual(self.files_in("restored"), {**FILES, f"folder/{INDEX}": b"mine, too"})

    def test_files_that_are_deleted_here_keep_their_times(self):
        self.age()
        self.backup()
        (self.folder / "home/a").unlink()
        self.backup()
        self.restore()
        self.assertEqual((self.folder / "restored/a").stat().st_mtime_ns, LONG_AGO)

    def test_files_are_replaced_and_others_stay(self):
        self.backup()
        self.write("home/a", b"changed")
        os.remove(self.folder / f"home/{LONG_NAME}")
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
        result = self.backup(code=5)
        self.assertIn("folder", result.err)
        self.assertIn("FAILED: 1 entry", result.out + result.err)


class LocalTest(FolderTest):
    @not_on_windows("pipes and rights")
    def test_the_exit_code_tells_that_entries_were_left_out(self):
        os.mkfifo(self.folder / "home/pipe")
        result = self.backup()
        self.assertIn("skipped pipe: a pipe", result.err)
        self.assertIn("not kept: 1 special file", result.out)
        (self.folder / "home/a").chmod(0)
        options = self.unprivileged_program()
        (self.folder / "other").mkdir()
        (self.folder / "other").chmod(0o777)
        arguments = ("home", self.url_of("other"))
        result = self.run_program("backup", *arguments, code=5, **options)
        self.assertIn("NOT backed up: a: ", result.err)
        self.run_program("backup", *arguments, "--exclude", "a", **options)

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
        self.assertIn("Cannot read the folder", result.err)

    @not_on_windows("Linux names")
    def test_names_may_be_any_bytes(self):
        path = os.fsencode(self.folder) + b"/home/caf\xe9"
        with open(path, "wb") as file:
            file.write(b"bytes")
        os.symlink(b"\xff", path + b"-link")
        self.age()
        os.utime(path, ns=(LONG_AGO, LONG_AGO))
        self.backup()
        self.assertIn("backed up: 0 files", self.backup().out)
        self.restore()
        self.assertEqual(self.files_in("restored")["caf\udce9"], b"bytes")
        copy = os.fsencode(self.folder) + b"/restored/caf\xe9"
        self.assertEqual(os.stat(copy).st_mtime_ns, LONG_AGO)
        self.assertEqual(os.readlink(copy + b"-link"), b"\xff")

    @not_on_windows("links")
    def test_a_link_does_not_replace_what_is_there(self):
        (self.folder / "home/link").symlink_to("a")
        (self.folder / "home/other").symlink_to("a")
        self.backup()
        self.write("restored/link", b"mine")
        (self.folder / "restored/other").symlink_to("elsewhere")
        result = self.restore(code=5)
        self.assertIn("NOT restored: link: it is a link, but a file has its name", result.err)
        self.assertEqual(self.read("restored/link"), b"mine")
        self.assertEqual(os.readlink(self.folder / "restored/other"), "a")

    def test_nothing_of_a_hostile_index_leads_out_of_the_folder(self):
        self.backup()
        for path, kind in (("../x", "folder"), ("/tmp/vexil-hostile", "folder"), ("a/../../x", "link")):
            line = f'{{"path":"{path}","type":"{kind}","target":"y"}}\n'
            self.replace(INDEX, gzip.compress(f'{{"vexil_index":1}}\n{line}{{"entries":1}}\n'.encode()))
            result = self.restore(code=5)
            self.assertIn("line 2: the path is not one within the backup", result.err)
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()), ["disk", "home", "restored"])

    @not_on_windows("links")
    def test_a_link_of_the_index_is_not_followed_by_its_folders(self):
        self.backup()
        (self.folder / "outside").mkdir()
        lines = [{"path": "way", "type": "link", "target": "../outside"}, {"path": "way/made", "type": "folder"}]
        text = "".join(json.dumps(line) + "\n" for line in [{"vexil_index": 1}, *lines, {"entries": 2}])
        self.replace(INDEX, gzip.compress(text.encode()))
        for _ in range(2):
            self.restore(code=5)
        self.assertEqual(list((self.folder / "outside").iterdir()), [])

    @not_on_windows("it has no modes")
    def test_a_folder_gets_its_mode_after_the_folders_in_it(self):
        self.backup()
        lines = [{"path": "shut", "type": "folder", "mode": "0600"},
                 {"path": "shut/inner", "type": "folder", "mode": "0710", "mtime": "5.0"}]
        text = "".join(json.dumps(line) + "\n" for line in [{"vexil_index": 1}, *lines, {"entries": 2}])
        self.replace(INDEX, gzip.compress(text.encode()))
        options = self.unprivileged_program()
        (self.folder / "restored").mkdir(mode=0o777)
        (self.folder / "restored").chmod(0o777)
        self.run_program("restore", self.destination, "restored", **options)
        shut = self.folder / "restored/shut"
        self.assertEqual(stat.S_IMODE(shut.stat().st_mode), 0o600)
        shut.chmod(0o700)
        self.assertEqual(stat.S_IMODE((shut / "inner").stat().st_mode), 0o710)
        self.assertEqual((shut / "inner").stat().st_mtime, 5)

    @not_on_windows("links")
    def test_nothing_on_the_other_side_of_a_link_is_changed(self):
        self.backup()
        outside = self.folder / "outside/made"
        outside.mkdir(parents=True)
        before = outside.stat()
        (self.folder / "restored").mkdir()
        (self.folder / "restored/way").symlink_to("../outside")
        lines = [{"path": "way/made", "type": "folder", "mtime": "5.0", "mode": "0777"}]
        text = "".join(json.dumps(line) + "\n" for line in [{"vexil_index": 1}, *lines, {"entries": 1}])
        self.replace(INDEX, gzip.compress(text.encode()))
        result = self.restore(code=5)
        self.assertIn("there is a link of this name", result.err)
        self.assertEqual((outside.stat().st_mtime_ns, outside.stat().st_mode), (before.st_mtime_ns, before.st_mode))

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

    def folders_there(self):
        return []

    def everything(self):
        return {key.removeprefix("my home/"): body for key, body in self.server.objects.items()}

    def replace(self, name, content):
        del self.server.objects[f"my home/{name}"]
        if content is not None:
            self.server.objects[f"my home/{name}"] = content

    tells_contents = True

    def kept_time(self, name):
        puts = [headers for method, key, headers in self.server.requests if (method, key) == ("PUT", f"my home/{name}")]
        return puts[-1].get("x-amz-meta-mtime")

    def kept_form(self, nanoseconds):
        return f"{nanoseconds // 10**9}.{nanoseconds % 10**9:09}"

    def back_up_another_folder_meanwhile(self):
        """Another run comes just before the index of the next one is stored."""
        self.write("second/a", b"two")
        self.write("second/other", b"other")
        for name in ("a", "other"):
            os.utime(self.folder / "second" / name, ns=(LONG_AGO + 10**9, LONG_AGO + 10**9))
        self.server.faults[f"my home/{INDEX}"] = [
            Fault(then=lambda: self.run_program("backup", "second", self.destination))]

    def test_a_file_that_changes_is_stored_once_more(self):
        def change():
            with open(self.folder / "home/a", "ab") as file:
                file.write(b"+")

        self.age()
        self.server.faults["my home/a"] = [Fault(then=change)]
        result = self.backup()
        self.assertIn("backed up: 4 files", result.out)
        self.assertEqual(self.stored(), {**FILES, "a": b"one+"})
        self.age("a")
        self.server.faults["my home/a"] = [Fault(then=change), Fault(then=change)]
        self.write("home/a", b"another")
        result = self.backup(code=5)
        self.assertRegex(result.err, "NOT backed up: a: the file was changed while it was backed up")
        self.assertEqual(self.server.faults["my home/a"], [])

    def test_two_backups_at_once_end_with_a_true_index(self):
        self.age()
        for _ in ("a first index", "one that exists"):
            self.write("home/a", b"new")
            self.age()
            self.server.faults.clear()
            self.back_up_another_folder_meanwhile()
            self.backup("--checksum")
            self.assertEqual(self.stored(), {**FILES, "a": b"two", "other": b"other"})
            paths = sorted(json.loads(line)["path"] for line in self.lines()[1:-1])
            self.assertEqual([path for path in paths if path not in ("folder", "folder/deep")],
                             sorted([*FILES, "other"], key=lambda name: name.encode()))
            self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
            self.assertEqual(self.stored()["a"], b"new")

    def test_a_server_that_knows_no_conditions_gets_the_index(self):
        self.age()
        self.server.faults[f"my home/{INDEX}"] = [Fault(status=501, code="NotImplemented")]
        self.backup()
        self.assertIn(INDEX, self.everything())
        self.write("home/a", b"changed")
        self.server.misreads_condition = True
        self.backup()
        self.assertIn('"size":7', "".join(self.lines()))

    def test_a_server_that_never_takes_the_index_is_an_error(self):
        self.server.misreads_condition = True
        result = self.backup(code=1)
        self.assertIn("The index is not written: other backups replace it again and again.", result.err)
        self.assertEqual(self.stored(), FILES)

    def test_objects_that_hide_each_other_are_reported_by_each_backup(self):
        self.age()
        self.backup()
        shutil.rmtree(self.folder / "home/folder")
        self.write("home/folder", b"a file now")
        self.age()
        for _ in range(3):
            self.assertIn("NOT consistent: my home/folder", self.backup(code=5).err)

    def test_an_unchanged_backup_needs_a_listing_and_the_index(self):
        self.age()
        self.backup()
        self.server.requests.clear()
        self.backup()
        self.assertEqual(len(self.server.requests), 2)

    def test_for_the_commands_of_s3_the_index_is_a_file_like_others(self):
        self.age()
        self.backup()
        self.run_program("s3", "restore", "bucket", "my home", "copy")
        self.assertEqual(self.files_in("copy"), self.everything())
        self.run_program("s3", "backup", "copy", "bucket", "other")
        self.run_program("restore", "s3://bucket/other", "restored")
        self.assertEqual(self.files_in("restored"), FILES)
        self.assertEqual((self.folder / "restored/a").stat().st_mtime_ns, LONG_AGO)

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

    def folders_there(self):
        return [path for path in self.server.dirs if path.startswith("/my home/")]

    def everything(self):
        return {path.removeprefix("/my home/"): body for path, body in self.server.files.items()}

    def replace(self, name, content):
        del self.server.files[f"/my home/{name}"]
        self.server.times.pop(f"/my home/{name}", None)
        if content is not None:
            self.server.files[f"/my home/{name}"] = content

    def kept_time(self, name):
        return self.server.times.get(f"/my home/{name}")

    def kept_form(self, nanoseconds):
        return time.strftime("%Y%m%d%H%M%S", time.gmtime(nanoseconds // 10**9))

    def test_a_server_that_cannot_set_times_is_asked_once(self):
        self.server.unknown = ("MFMT",)
        self.server.clock = 1
        self.age()
        self.backup("--jobs", "1")
        self.assertEqual(len(self.server.came("MFMT")), 1)
        self.assertIn("backed up: 0 files", self.backup().out)
        self.replace("a", b"ONE")
        self.assertIn("backed up: 1 file", self.backup().out)

    def test_another_content_that_replaces_a_file_at_once_is_noticed(self):
        self.age()

        def replace():
            self.server.files["/my home/a"] = b"two"
            self.server.times["/my home/a"] = "20300101000000"

        self.server.faults["MLST /my home/a"] = [FTPFault(), FTPFault(then=replace)]
        self.backup()
        self.assertEqual(self.stored()["a"], b"two")
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.assertEqual(self.stored(), FILES)

    def test_two_backups_at_once_end_with_a_true_index(self):
        self.age()
        self.server.clock = 1
        self.write("second/a", b"two")
        self.write("second/other", b"other")
        for name in ("a", "other"):
            os.utime(self.folder / "second" / name, ns=(LONG_AGO + 10**9, LONG_AGO + 10**9))
        self.server.faults[f"MLST /my home/{INDEX}"] = [
            FTPFault(then=lambda: self.run_program("backup", "second", self.destination, *self.options()))]
        self.backup()
        self.assertEqual(self.stored(), {**FILES, "a": b"two", "other": b"other"})
        self.assertTrue([line for line in self.lines() if '"path":"other"' in line])
        self.assertIn("backed up: 1 file, 3 bytes", self.backup().out)
        self.assertEqual(self.stored()["a"], b"one")

    def test_a_server_that_cannot_list_gets_the_files_without_an_index(self):
        self.server.unknown = ("MLSD", "MLST")
        for _ in range(2):
            result = self.backup()
            self.assertIn("warning: the destination cannot be listed, so all files are stored, and no index", result.err)
            self.assertIn("backed up: 4 files", result.out)
        self.assertEqual(self.everything(), FILES)
        for arguments in (("--delete",), ("--delete", "--dry-run")):
            self.assertIn("NOT be deleted: the destination cannot be listed".removeprefix("NOT be " * (len(arguments) == 1)),
                          self.backup(*arguments, code=5).err)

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
