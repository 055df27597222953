#!/usr/bin/python3
"""Sources scripts/step_times.sh with a stand-in wall clock and a stand-in for the shell's `times` builtin (the
CPU time of the script's children) and checks the lines step_done prints."""
import os
import subprocess
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "step_times.sh")


def run(readings):
    """readings: (wall clock seconds, children's user time, children's system time) at each step_done after the
    first, which starts the count at (0, 0m0.000s, 0m0.000s)."""
    def at(wall, user, system):
        # A shell function takes precedence over the builtin of the same name. Like the builtin, it sees no
        # children's time in a subshell, whose children are its own.
        return (f"step_clock() {{ echo {wall}; }}; "
                f"times() {{ if [ $BASHPID = $$ ]; then printf '0m0.010s 0m0.001s\\n%s %s\\n' {user} {system}; "
                "else printf '0m0s 0m0s\\n0m0s 0m0s\\n'; fi; }; ")
    body = at(0, "0m0.000s", "0m0.000s") + "step_done start; "
    for i, reading in enumerate(readings):
        body += at(*reading) + f"step_done step{i}; "
    result = subprocess.run(["bash", "-c", f'source "{SCRIPT}"; ' + body], capture_output=True, text=True,
                            check=True)
    return result.stdout.splitlines()[1:]


class StepTimesTest(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("seconds", [(7, "0m2.900s", "0m1.200s")], ["== step0 took 7 s (4 s of CPU)"]),
            ("each step counts from the one before",
             [(59, "0m30.000s", "0m0.500s"), (60, "0m31.000s", "0m0.500s")],
             ["== step0 took 59 s (30 s of CPU)", "== step1 took 1 s (1 s of CPU)"]),
            ("minutes, on the clock and in the builtin's output",
             [(60, "1m0.000s", "0m0.000s"), (185, "3m10.000s", "1m5.000s"), (3785, "60m10.000s", "1m5.000s")],
             ["== step0 took 1 min 00 s (1 min 00 s of CPU)", "== step1 took 2 min 05 s (3 min 15 s of CPU)",
              "== step2 took 60 min 00 s (57 min 00 s of CPU)"]),
        ]
        for name, readings, expected in cases:
            with self.subTest(name):
                self.assertEqual(run(readings), expected)


if __name__ == "__main__":
    unittest.main()
