#!/usr/bin/env python3
"""Profiles of the configuration file, and credentials that a command prints."""

import unittest

from program import SECRET, FakeServerTest, not_on_windows

FILE = "config/vexil/config"


class ConfigurationTest(FakeServerTest):
    def setUp(self):
        super().setUp()
        self.environment["XDG_CONFIG_HOME"] = str(self.folder / "config")
        self.environment.pop("VEXIL_CONFIG", None)
        self.path = (self.folder / FILE).as_posix()

    def configure(self, *lines):
        self.write(FILE, "".join(f"{line}\n" for line in lines).encode())

    def refused(self, *arguments):
        """What the program says before it does anything."""
        result = self.run_program(*arguments, code=2)
        self.assertEqual(self.server.requests, [])
        return result.err

    def last_signature(self):
        return self.server.requests[-1][2]["Authorization"]


class FileTest(ConfigurationTest):
    def test_without_a_file(self):
        result = self.run_program("config")
        self.assertTrue(result.out.endswith("config/vexil/config (does not exist)\n"), result)
        self.assertIn("there is no profile 'a' in the configuration file", self.refused("config", "a"))

    def test_shows_profiles_and_settings(self):
        self.configure("# comment", "", "[ photos ]", "region = eu-central-1", "  exclude=*.tmp\r", "exclude = a=b", "[nas]")
        shown = self.run_program("config").out
        self.assertTrue(shown.endswith("config/vexil/config\nProfile: photos\nProfile: nas\n"), shown)
        self.assertEqual(self.run_program("config", "photos").out,
                         "region = eu-central-1\nexclude = *.tmp\nexclude = a=b\n")
        self.assertEqual(self.run_program("config", "nas").out, "")

    def test_the_file_of_the_environment(self):
        self.write("mine", b"[a]\n")
        self.environment["VEXIL_CONFIG"] = str(self.folder / "mine")
        self.assertIn("Profile: a\n", self.run_program("config").out)
        self.environment["VEXIL_CONFIG"] = str(self.folder / "missing")
        self.assertIn("cannot open the configuration file", self.refused("config"))

    @not_on_windows("the folder of the settings has another name there")
    def test_the_folder_below_the_home_folder(self):
        self.write(".config/vexil/config", b"[a]\n")
        self.environment["HOME"] = str(self.folder)
        for name in ("XDG_CONFIG_HOME", "APPDATA"):
            self.environment.pop(name, None)
        self.assertIn("Profile: a\n", self.run_program("config").out)
        # Relative, it would be another file in each folder.
        self.environment["XDG_CONFIG_HOME"] = "config"
        self.configure("[b]")
        self.assertIn("Profile: a\n", self.run_program("config").out)

    def test_wrong_lines_are_named(self):
        for lines, problem in (
                (["region = a"], "line 1 .* stands before the first '\\[NAME\\]'"),
                (["[a]", "region"], "line 2 .* is neither '\\[NAME\\]' nor 'OPTION = VALUE'"),
                (["[a]", "= b"], "line 2 .* is neither"),
                (["[a"], "line 1 .* begins with '\\[' but is not"),
                (["[]"], "line 1 .* begins with '\\[' but is not"),
                (["[a]", "[b]", "[a]"], "line 3 .* begins the profile 'a' a second time"),
                (["[a]", "regoin = b"], "line 2 .*'regoin' is not the name of an option"),
                (["[a]", "help = true"], "line 2 .*'help' is not"),
                (["[a]", "password = secret"], "line 2 .*'password' is not")):
            self.configure(*lines)
            for arguments in (["config"], ["s3", "ls", "bucket", "--profile", "a"]):
                error = self.refused(*arguments)
                self.assertRegex(error, problem)
                self.assertIn("configuration file '", error)
                self.assertNotIn("secret", error)


class ProfileTest(ConfigurationTest):
    def setUp(self):
        super().setUp()
        self.endpoint = self.environment.pop("VEXIL_S3_ENDPOINT")
        self.server.objects = {"a": b"1", "b": b"2"}

    def test_gives_options(self):
        self.configure("[other]", "endpoint = http://127.0.0.1:1", "[mine]", f"endpoint = {self.endpoint}",
                       "tls = none", "server = ftp.example.com", "part-size = 8")
        for arguments in (["s3", "ls", "bucket", "--profile", "mine"], ["--profile=mine", "s3", "ls", "bucket"],
                          ["s3", "--profile", "mine", "ls", "bucket"], ["s3", "ls", "--profile", "mine", "--", "bucket"]):
            self.assertIn(" b\n", self.run_program(*arguments).out)

    def test_the_command_line_counts(self):
        self.configure("[mine]", "endpoint = http://127.0.0.1:1", "retries = 0")
        self.run_program("s3", "ls", "bucket", "--profile", "mine", "--endpoint", self.endpoint)
        self.run_program("s3", "ls", "bucket", f"--endpoint={self.endpoint}", "--profile", "mine")

    def test_repeated_options_come_before_those_of_the_command_line(self):
        self.configure("[mine]", "exclude = *.tmp", "exclude = /private/", "include = never.tmp")
        for name in ("a.tmp", "b.tmp", "c", "private/d", "never.tmp"):
            self.write(f"home/{name}")
        self.run_program("backup", "home", (self.folder / "disk").as_uri(), "--profile", "mine", "--include", "b.tmp",
                         "--exclude", "never.tmp")
        self.assertEqual(sorted(set(self.files_in("disk")) - {".vexil-index.gz"}), ["b.tmp", "c"])

    def test_options_without_a_value(self):
        self.write("home/a")
        destination = (self.folder / "disk").as_uri()
        self.configure("[dry]", "dry-run = true", "[wet]", "dry-run = false")
        self.run_program("backup", "home", destination, "--profile", "dry")
        self.assertFalse((self.folder / "disk/a").exists())
        self.run_program("backup", "home", destination, "--profile", "wet")
        self.assertTrue((self.folder / "disk/a").exists())

    def test_a_wrong_value_is_told_with_the_profile(self):
        self.configure("[mine]", "timeout = soon", "proxy = http://user:password@proxy:1")
        error = self.refused("s3", "ls", "bucket", "--profile", "mine")
        self.assertIn("--timeout: 'soon' is not", error)
        self.assertRegex(error, "The profile 'mine' of '.*config/vexil/config' has these options:\n  timeout = soon\n")
        self.assertNotIn("password", error)

    def test_an_unknown_profile(self):
        self.configure("[mine]")
        for arguments in (["ftp", "ls", "--server", "127.0.0.1:1"], ["http", "get", "http://127.0.0.1:1/"],
                          ["mail", "test", "--server", "127.0.0.1:1"], ["ls", (self.folder / "disk").as_uri()],
                          ["ls", "ftp://127.0.0.1:1/a"]):
            self.assertIn("there is no profile 'your' in the configuration file",
                          self.refused(*arguments, "--profile", "your"))
        self.assertIn("has no profile 'your'", self.amazon("your", code=2).err)

    def amazon(self, profile, code=0):
        self.write("keys", f"[other]\naws_access_key_id = other\naws_secret_access_key = {SECRET}\n".encode())
        self.environment["AWS_SHARED_CREDENTIALS_FILE"] = str(self.folder / "keys")
        return self.run_program("s3", "ls", "bucket", "--profile", profile, "--endpoint", self.endpoint, code=code)

    def test_names_a_profile_of_amazons_tools(self):
        self.configure("[mine]", "profile = other")
        self.amazon("mine")
        self.assertIn("Credential=other/", self.last_signature())

    @not_on_windows("it has another variable for the home folder")
    def test_a_file_in_the_home_folder(self):
        self.configure("[mine]", f"endpoint = {self.endpoint}", "credentials = ~/keys")
        self.write("keys", f"access_key=filed\nsecret_key={SECRET}\n".encode())
        (self.folder / "keys").chmod(0o600)
        self.environment["HOME"] = str(self.folder)
        self.assertEqual(self.run_program("s3", "ls", "bucket", "--profile", "mine").err, "")
        self.assertIn("Credential=filed/", self.last_signature())


@not_on_windows("its shell has other commands")
class CommandTest(ConfigurationTest):
    PRINT = f"printf 'access_key=%s\\nsecret_key={SECRET}\\n' printed"

    def ls(self, *arguments, **options):
        return self.run_program("s3", "ls", "bucket", *arguments, **options)

    def test_prints_credentials(self):
        self.ls("--credentials-command", self.PRINT)
        self.assertIn("Credential=printed/", self.last_signature())
        self.configure("[mine]", f"credentials-command = {self.PRINT}")
        self.ls("--profile", "mine")
        self.assertIn("Credential=printed/", self.last_signature())

    def test_a_file_on_the_command_line_counts(self):
        self.configure("[mine]", "credentials-command = exit 3")
        self.write("keys", f"access_key=filed\nsecret_key={SECRET}\n".encode())
        self.ls("--profile", "mine", "--credentials", "keys")
        self.assertIn("Credential=filed/", self.last_signature())

    def test_has_the_streams_of_the_program(self):
        result = self.ls("--credentials-command", f"echo Enter the PIN >&2; {self.PRINT}")
        self.assertEqual(result.err, "Enter the PIN\n")

    def test_failures(self):
        for command, problem in (("exit 3", "the command of --credentials-command failed with the exit code 3"),
                                 ("kill -9 $$", "the command of --credentials-command failed after a signal"),
                                 ("not-a-command-9 2>/dev/null", "failed with the exit code 127"),
                                 (f"{self.PRINT}; exit 1", "failed with the exit code 1"),
                                 ("yes", "the command of --credentials-command prints more than 64 KiB"),
                                 ("echo access_key=a", "the credentials file that --credentials-command prints has no "
                                                       "secret_key"),
                                 ("echo very/secret", "line 1 of the credentials file that --credentials-command prints "
                                                      "begins neither with")):
            error = self.refused("s3", "ls", "bucket", "--credentials-command", command)
            self.assertIn(problem, error)
            self.assertNotIn("very/secret", error)
        self.assertIn("--credentials excludes --credentials-command",
                      self.refused("s3", "ls", "bucket", "--credentials", "a", "--credentials-command", "b"))
        self.assertIn("--profile and --credentials-command exclude each other",
                      self.refused("s3", "ls", "bucket", "--profile", "a", "--credentials-command", "b"))


if __name__ == "__main__":
    unittest.main()
