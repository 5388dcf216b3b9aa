#!/usr/bin/env python3
"""The README's GNU Parallel example over real ssh: two local users stand
for two hosts, each served by an OpenSSH server of its own on a high port
of 127.0.0.1 with a key made here. The README's command runs literally
over 40 pictures in nested folders whose names hold spaces, quotes,
non-ASCII letters and leading dashes, 8 jobs on each host. Every output must
come back byte-identical to a local run, the hosts must keep nothing, and a
rerun with --resume starts nothing.

Needs root (to add the users) and Debian's openssh-server; without them the
test says so and is skipped.

Usage: parallel_ssh_test.py PATH/TO/vistamorph-convert PATH/TO/README.md
"""

import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from convert_test import cjpeg, pattern

PROGRAM = None
README = None
SSHD = "/usr/sbin/sshd"

NAMES = ["plain.jpg", "with space.jpg", "it's.jpg", 'say "cheese".jpg',
         "-leading dash.jpg", "--double.jpg", "grüße.jpg", "日本.jpg",
         "a 'b' \"c\".jpg", "tab\there.jpg"]
FOLDERS = ["photos", "photos/sub dir", "photos/-dash", "photos/été/d'été"]


def readme_command():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"\n((?:    .*\n)*    .*--sshlogin.*\n(?:    .*\n)*)",
                      text).group(1)
    return "\n".join(line[4:] for line in block.splitlines())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tree(folder, skip=()):
    found = {}
    for root, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.join(root, d) not in skip]
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


@unittest.skipUnless(os.geteuid() == 0, "needs root to add two users as "
                     "hosts and to run their sshd: skipped")
@unittest.skipUnless(os.path.exists(SSHD), "needs Debian's openssh-server "
                     "(scripts/setup --tests): skipped")
class ParallelSshTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vm-ssh-")
        self.addCleanup(shutil.rmtree, self.dir)
        os.chmod(self.dir, 0o755)
        # Installed on the hosts: a copy any user may run.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        shutil.copy(PROGRAM, bin_dir)
        key = os.path.join(self.dir, "key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                        "-f", key], check=True)
        host_key = os.path.join(self.dir, "host_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                        "-f", host_key], check=True)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        client = []
        self.homes = []
        for n in (1, 2):
            user = "vmhost%d-%d" % (n, os.getpid())
            subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh",
                            # "*": no password, but not locked for keys.
                            "--password", "*",
                            user], check=True)
            self.addCleanup(subprocess.run, ["userdel", "--remove", user],
                            capture_output=True)
            home = pwd.getpwnam(user).pw_dir
            self.homes.append(home)
            authorized = os.path.join(self.dir, "authorized-%d" % n)
            shutil.copy(key + ".pub", authorized)
            os.chmod(authorized, 0o644)
            port = free_port()
            config = os.path.join(self.dir, "sshd-%d.conf" % n)
            with open(config, "w") as f:
                f.write(f"""Port {port}
ListenAddress 127.0.0.1
HostKey {host_key}
PidFile none
AuthorizedKeysFile {authorized}
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowUsers {user}
SetEnv PATH={bin_dir}:/usr/bin:/bin
LogLevel ERROR
""")
            log = open(os.path.join(self.dir, "sshd-%d.log" % n), "w")
            self.addCleanup(log.close)
            # -D keeps it in the foreground: its pid is the one ended.
            daemon = subprocess.Popen([SSHD, "-D", "-e", "-f", config],
                                      stdout=log, stderr=log,
                                      stdin=subprocess.DEVNULL)
            self.addCleanup(daemon.wait, 30)
            self.addCleanup(daemon.terminate)
            # Listening once a connection is taken.
            for _ in range(2000):
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                    break
                except OSError:
                    if daemon.poll() is not None:
                        self.fail("sshd did not start")
                    os.sched_yield()
            client.append(f"""Host host{n}
  HostName 127.0.0.1
  Port {port}
  User {user}
  IdentityFile {key}
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
""")
        self.ssh_config = os.path.join(self.dir, "ssh_config")
        with open(self.ssh_config, "w") as f:
            f.write("".join(client))
        self.skeleton = {h: set(tree(h)) for h in self.homes}

    def test_readme_example_over_two_real_hosts(self):
        command = readme_command()
        self.assertIn("--sshlogin 8/host1,8/host2", command)
        work = os.path.join(self.dir, "work")
        local = os.path.join(self.dir, "local")
        count = 0
        for folder in FOLDERS:
            for name in NAMES:
                if count == 40:
                    break
                path = os.path.join(work, folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(cjpeg(pattern(40 + count, 30, seed=count), 90))
                count += 1
        self.assertEqual(count, 40)
        shutil.copytree(work, local)
        inputs = tree(work)
        # The same command on this machine alone: the bytes to compare.
        env = dict(os.environ, PATH=os.path.dirname(PROGRAM) + os.pathsep +
                   os.environ["PATH"])
        pictures = [os.path.join(local, n) for n in sorted(inputs)]
        subprocess.run([PROGRAM, "-s", "1024x768", "-j", "4", *pictures],
                       check=True, env=env)
        expected = {n: d for n, d in tree(local).items() if n not in inputs}
        self.assertEqual(len(expected), 40)

        # The user's ssh reads this configuration; GNU Parallel runs it.
        env["PARALLEL_SSH"] = "ssh -F " + self.ssh_config
        env["HOME"] = self.dir  # its ~/.parallel, not root's

        def run(text):
            return subprocess.run(["/bin/bash", "-c", text], cwd=work,
                                  env=env, capture_output=True, text=True,
                                  timeout=600)
        first = run(command)
        self.assertEqual((first.returncode, first.stderr), (0, ""))
        got = {n: d for n, d in tree(work).items()
               if n not in inputs and n != "convert.log"}
        self.assertEqual(sorted(got), sorted(expected),
                         "every output came back, by its own name")
        unequal = [n for n in expected if got[n] != expected[n]]
        self.assertEqual(unequal, [], "byte-identical to the local run")
        with open(os.path.join(work, "convert.log")) as f:
            log = f.read().splitlines()
        self.assertEqual(len(log), 41, log[:3])
        hosts = {line.split("\t")[1] for line in log[1:]}
        self.assertEqual(hosts, {"host1", "host2"}, "both hosts worked")
        self.assertEqual({line.split("\t")[6] for line in log[1:]}, {"0"})
        for home in self.homes:
            left = [n for n in tree(home) if n not in self.skeleton[home]]
            self.assertEqual(left, [], "the host keeps nothing")

        # The rerun the README gives: with --resume, no job starts.
        rerun = command.replace("parallel ", "parallel --resume ", 1)
        second = run(rerun)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        with open(os.path.join(work, "convert.log")) as f:
            self.assertEqual(f.read().splitlines(), log)
        self.assertEqual({n: d for n, d in tree(work).items()
                          if n not in inputs and n != "convert.log"},
                         got)
        print("%d pictures over 2 hosts: %d outputs returned, %d bytes equal"
              % (count, len(got), sum(len(d) for d in expected.values())),
              file=sys.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    README = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
