#!/usr/bin/env python3
"""The README's Slurm job array on a real single-node Slurm: munged with a
key made here, slurmctld and slurmd on 127.0.0.1 with a slurm.conf, state and
spool of their own in a scratch folder, started here and stopped by pid.
The README's batch script and submit commands run as written over 40
pictures in nested folders whose names hold spaces, quotes, a newline and
non-ASCII letters, one of them not a picture. Every task must end as the
script run by hand ends, the one with the bad file FAILED with exit 1; after
the file is mended, that task run again by its index converts just it, and
run once more changes nothing.

Needs root and Debian's slurm-wlm and munge; without them the test says so
and is skipped.

Usage: slurm_test.py PATH/TO/vistamorph-convert PATH/TO/README.md
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from convert_test import cjpeg, pattern

PROGRAM = None
README = None
DAEMONS = ["/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
           "/usr/bin/sbatch", "/usr/bin/scontrol"]
DEADLINE = 120  # seconds for the daemons to come up or a job to end

NAMES = ["plain.jpg", "with space.jpg", "it's.jpg", 'say "cheese".jpg',
         "-leading dash.jpg", "grüße.jpg", "日本.jpg", "new\nline.jpg",
         "x.jpg", "tab\there.jpg"]
FOLDERS = ["photos", "photos/sub dir", "photos/été", "photos/b"]
BROKEN = "photos/sub dir/x.jpg"


def readme_blocks():
    """The batch script and the submit commands, as the README gives them."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    blocks = ["\n".join(line[4:] for line in b.splitlines())
              for b in re.findall(r"\n\n((?:    .*\n)+)", text)]
    script = [b for b in blocks if "#SBATCH" in b]
    submit = [b for b in blocks if "sbatch --array=0-" in b]
    rerun = [b for b in blocks if re.fullmatch(r"sbatch --array=\d+ \S+", b)]
    assert len(script) == 1 and len(submit) == 1 and len(rerun) == 1, blocks
    return script[0] + "\n", submit[0], rerun[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tree(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (
                    f.read(), os.stat(path).st_mtime_ns)
    return found


def until(what, check):
    """Polls check() until it gives something true, up to the deadline."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError("gave up waiting for " + what)


@unittest.skipUnless(os.geteuid() == 0, "needs root to run slurmd and "
                     "slurmctld: skipped")
@unittest.skipUnless(all(os.path.exists(p) for p in DAEMONS),
                     "needs Debian's slurm-wlm and munge "
                     "(scripts/setup --tests): skipped")
class SlurmTest(unittest.TestCase):
    def start(self, name, argv):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        self.addCleanup(log.close)
        # In the foreground: its pid is the one ended.
        daemon = subprocess.Popen(argv, stdout=log, stderr=log,
                                  stdin=subprocess.DEVNULL)
        self.addCleanup(daemon.wait, 30)
        self.addCleanup(daemon.terminate)
        self.daemons[name] = daemon

    def alive(self):
        for name, daemon in self.daemons.items():
            if daemon.poll() is not None:
                with open(os.path.join(self.dir, name + ".log")) as f:
                    self.fail(name + " ended: " + f.read()[-2000:])
        return True

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vm-slurm-")
        self.addCleanup(shutil.rmtree, self.dir)
        # munged wants every folder above its socket open to all.
        os.chmod(self.dir, 0o755)
        self.daemons = {}
        munge = os.path.join(self.dir, "munge")
        os.mkdir(munge, 0o755)
        key = os.path.join(munge, "key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        sock = os.path.join(munge, "socket")
        self.start("munged", [
            "/usr/sbin/munged", "--foreground", "--socket=" + sock,
            "--key-file=" + key, "--pid-file=" + os.path.join(munge, "pid"),
            "--seed-file=" + os.path.join(munge, "seed")])
        until("munged", lambda: self.alive() and os.path.exists(sock))

        self.node = socket.gethostname().split(".")[0]
        for sub in ("state", "spool"):
            os.mkdir(os.path.join(self.dir, sub))
        conf = os.path.join(self.dir, "slurm.conf")
        d = self.dir
        with open(conf, "w") as f:
            f.write(f"""ClusterName=vmtest
SlurmctldHost={self.node}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={sock}
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/slurmctld.file.log
SlurmdLogFile={d}/slurmd.file.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
NodeName={self.node} NodeAddr=127.0.0.1 CPUs={os.cpu_count()} State=UNKNOWN
PartitionName=test Nodes={self.node} Default=YES MaxTime=INFINITE State=UP
""")
        self.env = dict(os.environ, SLURM_CONF=conf,
                        PATH=os.path.dirname(PROGRAM) + os.pathsep +
                        os.environ.get("PATH", ""))
        for k in [k for k in self.env if k.startswith(("SLURM_", "SBATCH_"))]:
            if k != "SLURM_CONF":
                del self.env[k]
        self.start("slurmctld", ["/usr/sbin/slurmctld", "-D", "-f", conf])
        self.start("slurmd", ["/usr/sbin/slurmd", "-D", "-f", conf])
        until("the node to be idle", lambda: self.alive() and re.search(
            r"\bState=IDLE\b", self.scontrol("show", "node", self.node)))

    def scontrol(self, *args):
        return subprocess.run(["scontrol", *args], env=self.env,
                              capture_output=True, text=True).stdout

    def run_shell(self, text, cwd):
        done = subprocess.run(["/bin/bash", "-c", text], cwd=cwd,
                              env=self.env, capture_output=True, text=True,
                              timeout=DEADLINE)
        self.assertEqual((done.returncode, done.stderr), (0, ""), text)
        return done.stdout

    def wait_for(self, job):
        """Each task's state and exit code once none is pending or running."""
        def ended():
            self.alive()
            tasks = {}
            for line in self.scontrol("-o", "show", "job", job).splitlines():
                fields = dict(f.split("=", 1) for f in line.split(" ")
                              if "=" in f)
                if fields["JobState"] in ("PENDING", "RUNNING",
                                          "CONFIGURING", "COMPLETING"):
                    return None
                tasks[int(fields.get("ArrayTaskId", "0"))] = (
                    fields["JobState"], fields["ExitCode"])
            return tasks
        return until("job " + job, ended)

    def submitted(self, stdout):
        return re.fullmatch(r"Submitted batch job (\d+)\n", stdout).group(1)

    def test_readme_job_array_and_a_rerun_by_index(self):
        script, submit, rerun = readme_blocks()
        cpus = int(re.search(r"--cpus-per-task=(\d+)", script).group(1))
        if os.cpu_count() < cpus:
            self.skipTest("needs %d CPUs for one task: skipped" % cpus)
        # 40 pictures in chunks of 5, so that there are several tasks.
        self.assertIn("-l 500 ", submit)
        submit = submit.replace("-l 500 ", "-l 5 ")
        work = os.path.join(self.dir, "work")
        good = {}
        for n, folder in enumerate(FOLDERS):
            for m, name in enumerate(NAMES):
                path = os.path.join(folder, name)
                good[path] = cjpeg(pattern(40 + m, 30 + n, seed=m * 4 + n),
                                   90)
                os.makedirs(os.path.join(work, folder), exist_ok=True)
                with open(os.path.join(work, path), "wb") as f:
                    f.write(b"not a picture" if path == BROKEN
                            else good[path])
        with open(os.path.join(work, "shrink.sbatch"), "w") as f:
            f.write(script)

        # The script by hand, task by task, on the mended pictures: the
        # bytes every output must have.
        by_hand = os.path.join(self.dir, "by hand")
        shutil.copytree(work, by_hand)
        with open(os.path.join(by_hand, BROKEN), "wb") as f:
            f.write(good[BROKEN])
        self.run_shell(submit.split("\nsbatch ")[0], by_hand)
        chunks = sorted(os.listdir(os.path.join(by_hand, "chunks")))
        self.assertEqual(len(chunks), 8)
        broken_task = None
        for i, chunk in enumerate(chunks):
            with open(os.path.join(by_hand, "chunks", chunk), "rb") as f:
                names = f.read().split(b"\0")
            if BROKEN.encode() in names:
                broken_task = i
            env = dict(self.env, SLURM_ARRAY_TASK_ID=str(i),
                       SLURM_CPUS_PER_TASK=str(cpus))
            subprocess.run(["/bin/bash", "shrink.sbatch"], cwd=by_hand,
                           env=env, check=True)
        expected = {n: d for n, (d, _) in tree(by_hand).items()
                    if n.startswith("out/")}
        self.assertEqual(len(expected), 40)
        self.assertIn("out/photos/new\nline.jpg", expected)

        # On Slurm, as the README says.
        job = self.submitted(self.run_shell(submit, work))
        self.assertIn("ArrayTaskThrottle=20 ", self.scontrol("show", "job",
                                                              job))
        tasks = self.wait_for(job)
        want = {i: ("COMPLETED", "0:0") for i in range(8)}
        want[broken_task] = ("FAILED", "1:0")
        self.assertEqual(tasks, want)
        with open(os.path.join(work, "shrink-%s_%d.log" % (job, broken_task)),
                  encoding="utf-8") as f:
            self.assertIn("x.jpg", f.read())
        first = {n: v for n, v in tree(work).items() if n.startswith("out/")}
        self.assertEqual({n: d for n, (d, _) in first.items()},
                         {n: d for n, d in expected.items()
                          if n != "out/" + BROKEN})

        # Mended, the failed task again by its index: just its picture.
        with open(os.path.join(work, BROKEN), "wb") as f:
            f.write(good[BROKEN])
        again = re.sub(r"=\d+ ", "=%d " % broken_task, rerun)
        for round in (1, 2):
            job = self.submitted(self.run_shell(again, work))
            self.assertEqual(self.wait_for(job),
                             {broken_task: ("COMPLETED", "0:0")})
            now = {n: v for n, v in tree(work).items()
                   if n.startswith("out/")}
            self.assertEqual({n: d for n, (d, _) in now.items()}, expected)
            made = sorted(n for n in now if now[n] != first.get(n))
            self.assertEqual(made, ["out/" + BROKEN] if round == 1 else [],
                             "round %d" % round)
            with open(os.path.join(work, "shrink-%s_%d.log" %
                                   (job, broken_task))) as f:
                self.assertEqual(f.read(), "")
            first = now
        print("40 pictures in 8 tasks on Slurm: %d outputs as by hand, "
              "task %d failed and was rerun" % (len(expected), broken_task),
              file=sys.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    README = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
