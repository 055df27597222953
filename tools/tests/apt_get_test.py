#!/usr/bin/python3
"""Runs scripts/apt_get.sh's apt_get against a stand-in apt-get that answers from a script of outcomes: which
attempts it makes, how long it waits and what it returns."""
import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "apt_get.sh")

# Each attempt's outcome: its exit status and what apt-get writes to standard error then.
OUTCOMES = {
    "ok": (0, ""),
    "lists-lock": (100, "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"
                        "E: Unable to lock directory /var/lib/apt/lists/\n"),
    "archives-lock": (100, "E: Unable to lock directory /var/cache/apt/archives/\n"),
    "no-package": (100, "E: Unable to locate package no-such-package\n"),
}

FAKE_APT_GET = """#!/bin/sh
n=$(cat "$DIR/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$DIR/count"
echo "$*" >>"$DIR/calls"
outcome=$(echo "$OUTCOMES" | cut -d, -f"$n")
cat "$DIR/$outcome.err" >&2
exit $(cat "$DIR/$outcome.status")
"""


def run(outcomes, wait=600):
    with tempfile.TemporaryDirectory() as d:
        for name, (status, err) in OUTCOMES.items():
            with open(os.path.join(d, name + ".err"), "w", encoding="utf-8") as f:
                f.write(err)
            with open(os.path.join(d, name + ".status"), "w", encoding="utf-8") as f:
                f.write(str(status))
        fake = os.path.join(d, "apt-get")
        with open(fake, "w", encoding="utf-8") as f:
            f.write(FAKE_APT_GET)
        os.chmod(fake, stat.S_IRWXU)
        # The waits are recorded, not slept.
        shell = (f'source "{SCRIPT}"; apt_lock_wait={wait}; sleep() {{ echo "$1" >>"$DIR/sleeps"; }}; '
                 'apt_get install -y some-package')
        env = dict(os.environ, PATH=d + ":/usr/bin:/bin", DIR=d, OUTCOMES=",".join(outcomes))
        result = subprocess.run(["bash", "-c", shell], capture_output=True, text=True, env=env, check=False)

        def lines(name):
            path = os.path.join(d, name)
            if not os.path.exists(path):
                return []
            with open(path, encoding="utf-8") as f:
                return f.read().splitlines()
        return result.returncode, lines("calls"), lines("sleeps"), result.stderr


class AptGetTest(unittest.TestCase):
    def test_attempts(self):
        # (name, outcomes, lock wait limit, expected status, attempts, seconds slept)
        cases = [
            ("free lock: one attempt", ["ok"], 600, 0, 1, []),
            ("lists lock held twice", ["lists-lock", "lists-lock", "ok"], 600, 0, 3, ["5", "5"]),
            ("download folder locked once", ["archives-lock", "ok"], 600, 0, 2, ["5"]),
            ("other failure is not retried", ["no-package", "ok"], 600, 100, 1, []),
            ("a lock never released gives up after the limit", ["lists-lock"] * 5, 10, 100, 3, ["5", "5"]),
        ]
        for name, outcomes, wait, status, attempts, sleeps in cases:
            with self.subTest(name):
                code, calls, slept, stderr = run(outcomes, wait)
                self.assertEqual(code, status)
                self.assertEqual(len(calls), attempts)
                self.assertEqual(slept, sleeps)
                for call in calls:
                    self.assertEqual(call, f"-o DPkg::Lock::Timeout={wait} install -y some-package")
                # apt-get's own messages reach the player; the wait is announced once.
                self.assertIn(OUTCOMES[outcomes[0]][1], stderr)
                self.assertEqual(stderr.count("waiting up to"), 1 if sleeps else 0)


if __name__ == "__main__":
    unittest.main()
