#!/usr/bin/env python3
"""The package install's wait for another package manager run's lock.

Nothing is installed: the package asked for does not exist, and the lock is held for the whole
bounded wait; where the lock is let go, a stand-in apt-get plays the package manager.
"""
import fcntl
import os
import stat
import subprocess
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-deps.sh")
NO_SUCH_PACKAGE = "plavo-test-no-such-package"


def hold_lock(path, patience=120):
    """Takes apt's lock (a record lock, as apt and dpkg take it); waits for a run that holds it."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    deadline = time.monotonic() + patience
    while True:
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except OSError:
            if time.monotonic() > deadline:
                os.close(fd)
                raise
            time.sleep(0.5)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def run(env_extra, path_first=None):
    env = dict(os.environ, **env_extra)
    if path_first:
        env["PATH"] = path_first + os.pathsep + env["PATH"]
    start = time.monotonic()
    done = subprocess.run(["bash", SCRIPT, NO_SUCH_PACKAGE], capture_output=True, text=True, env=env,
                          stdin=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stdout + done.stderr, time.monotonic() - start


@unittest.skipUnless(os.geteuid() == 0, "the package manager's locks are root's")
class LockWait(unittest.TestCase):
    def test_a_lock_held_throughout_is_waited_for_then_named(self):
        fd = hold_lock("/var/lib/apt/lists/lock")
        try:
            code, out, took = run({"PLAVO_APT_LOCK_WAIT": "4"})
        finally:
            os.close(fd)
        self.assertNotEqual(code, 0, out)
        self.assertIn("holds its lock", out)
        self.assertIn("waiting for it, up to 4 s", out)
        self.assertIn("still holds its lock after 4 s", out)
        self.assertGreaterEqual(took, 4, out)

    def test_the_install_goes_on_once_the_lock_is_free_and_other_errors_fail_at_once(self):
        with tempfile.TemporaryDirectory() as folder:
            held = os.path.join(folder, "held")
            calls = os.path.join(folder, "calls")
            apt = os.path.join(folder, "apt-get")
            with open(apt, "w", encoding="utf-8") as f:
                f.write(f"""#!/bin/sh
echo "$*" >>"{calls}"
if [ -e "{held}" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
case "$*" in *install*) [ -e "{folder}/fail" ] && {{ echo "E: Unable to locate package x" >&2; exit 100; }};; esac
exit 0
""")
            os.chmod(apt, stat.S_IRWXU)

            # Held for the first tries: the wait is said once, then update and install go on.
            open(held, "w").close()
            env = dict(os.environ, PLAVO_APT_LOCK_WAIT="60", PATH=folder + os.pathsep + os.environ["PATH"])
            proc = subprocess.Popen(["bash", SCRIPT, NO_SUCH_PACKAGE], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, env=env, stdin=subprocess.DEVNULL)
            while len(read_lines(calls)) < 2 and proc.poll() is None:
                time.sleep(0.1)
            os.remove(held)
            out = proc.communicate(timeout=60)[0]
            self.assertEqual(proc.returncode, 0, out)
            self.assertEqual(out.count("waiting for it, up to 60 s"), 1, out)
            self.assertIn("held by process 4242", out)
            lines = read_lines(calls)
            self.assertIn("update", lines[-2])
            self.assertIn("install", lines[-1])
            self.assertIn(NO_SUCH_PACKAGE, lines[-1])

            # An error that is not a lock fails at once, without a word of waiting.
            open(os.path.join(folder, "fail"), "w").close()
            code, out, took = run({"PLAVO_APT_LOCK_WAIT": "60"}, path_first=folder)
            self.assertNotEqual(code, 0, out)
            self.assertIn("Unable to locate package", out)
            self.assertNotIn("waiting", out)
            self.assertLess(took, 30, out)


if __name__ == "__main__":
    unittest.main()
