#!/usr/bin/python3
"""Runs scripts/debian_mirror.sh on synthetic APT folders: which source's mirror and keyring it reports."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "debian_mirror.sh")

LOCAL_DEB822 = """\
Types: deb-src
URIs: http://source.example/debian
Suites: bookworm
Components: main

Types: deb
# a comment inside the stanza
URIs: http://mirror.local:3142/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.local:3142/debian-security
Suites: bookworm-security
Components: main
"""


def run(files):
    with tempfile.TemporaryDirectory() as apt:
        os.makedirs(os.path.join(apt, "sources.list.d"))
        for name, text in files.items():
            with open(os.path.join(apt, name), "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run(["bash", SCRIPT, apt], capture_output=True, text=True, check=False)
        return result.returncode, result.stdout.splitlines()


class DebianMirrorTest(unittest.TestCase):
    def test_reported_source(self):
        cases = [
            ("deb822 local mirror with keyring", {"sources.list.d/debian.sources": LOCAL_DEB822},
             ["http://mirror.local:3142/debian", "/usr/share/keyrings/debian-archive-keyring.gpg"]),
            ("disabled stanza skipped, lower-case keys",
             {"sources.list.d/a.sources": "Enabled: no\nTypes: deb\nURIs: http://off/debian\nSuites: bookworm\n",
              "sources.list.d/b.sources": "types: deb\nuris: file:///srv/mirror\nsuites: bookworm\n"},
             ["file:///srv/mirror"]),
            ("one-line list with options",
             {"sources.list": "# deb http://commented/debian bookworm main\n"
                              "deb http://ftp.example/debian bookworm-updates main\n"
                              "deb [arch=amd64 signed-by=/etc/apt/keyrings/d.gpg] http://ftp.example/debian bookworm main\n"},
             ["http://ftp.example/debian", "/etc/apt/keyrings/d.gpg"]),
            ("deb822 before one-line",
             {"sources.list": "deb http://list.example/debian bookworm main\n",
              "sources.list.d/debian.sources": LOCAL_DEB822},
             ["http://mirror.local:3142/debian", "/usr/share/keyrings/debian-archive-keyring.gpg"]),
            ("the backports file written by setup is not a source of its own",
             {"sources.list.d/bookworm-backports.sources": "Types: deb\nURIs: http://old/debian\nSuites: bookworm\n",
              "sources.list.d/debian.sources": LOCAL_DEB822},
             ["http://mirror.local:3142/debian", "/usr/share/keyrings/debian-archive-keyring.gpg"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                status, lines = run(files)
                self.assertEqual(status, 0)
                self.assertEqual([line for line in lines if line], expected)

    def test_fails_without_a_bookworm_source(self):
        status, lines = run({"sources.list.d/security.sources":
                             "Types: deb\nURIs: http://security/debian-security\nSuites: bookworm-security\n"})
        self.assertNotEqual(status, 0)
        self.assertEqual(lines, [])


if __name__ == "__main__":
    unittest.main()
