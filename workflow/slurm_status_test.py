#!/usr/bin/env python3
"""The SLURM profile's status script against stand-ins for sacct, scontrol and squeue, each
answering a given text or failing with one: sacct's state where it has one, scontrol's where
sacct cannot answer (accounting disabled, job not yet recorded), squeue's where scontrol cannot
either; a job none of them knows is running for the grace period, then ended (success, for
Snakemake to judge by the outputs), and known again it starts a new grace period.
Usage: slurm_status_test.py (run by ctest)."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STATUS = os.path.join(HERE, "profiles", "slurm", "status.py")
DISABLED = "err:Slurm accounting storage is disabled"
INVALID = "err:slurm_load_jobs error: Invalid job id specified"
DOWN = "err:slurm_load_jobs error: Unable to contact slurm controller (connect failure)"

failures = 0


def check(cond, what):
    global failures
    if not cond:
        failures += 1
        print("FAIL:", what)


work = tempfile.mkdtemp(prefix="norvane-slurm-status.")
atexit.register(shutil.rmtree, work, True)
bin_dir = os.path.join(work, "bin")
os.mkdir(bin_dir)
# Each stand-in answers what FAKE_<ITS NAME> says: "out:TEXT" on stdout, "err:TEXT" on stderr
# with exit status 1; unset, it is not there at all.
for name in ("sacct", "scontrol", "squeue"):
    path = os.path.join(bin_dir, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\neval "say=\\${FAKE_%s-}"\n' % name.upper() +
                'case "$say" in out:*) printf "%s\\n" "${say#out:}";;'
                ' err:*) printf "%s\\n" "${say#err:}" >&2; exit 1;; *) exit 127;; esac\n')
    os.chmod(path, 0o755)


def status(jobid="17", grace=None, **answers):
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_")}
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env.update({"FAKE_" + k.upper(): v for k, v in answers.items()})
    if grace is not None:
        env["NORVANE_SLURM_GRACE"] = grace
    done = subprocess.run([sys.executable, STATUS, jobid], cwd=work, env=env, capture_output=True, text=True)
    return done.stdout.strip(), done.returncode, done.stderr


def scontrol(state):
    return f"out:JobId=17 JobName=norvane-heal UserId=me(1000) JobState={state} Reason=None ExitCode=0:0"


CASES = [  # (what, answers, expected)
    ("sacct: completed", dict(sacct="out:COMPLETED"), "success"),
    ("sacct: pending", dict(sacct="out:PENDING"), "running"),
    ("sacct: running, scontrol would say otherwise", dict(sacct="out:RUNNING", scontrol=scontrol("FAILED")), "running"),
    ("sacct: failed", dict(sacct="out:FAILED"), "failed"),
    ("sacct: cancelled by a user", dict(sacct="out:CANCELLED by 1000"), "failed"),
    ("sacct: out of memory", dict(sacct="out:OUT_OF_MEMORY"), "failed"),
    ("no accounting, scontrol: completed", dict(sacct=DISABLED, scontrol=scontrol("COMPLETED")), "success"),
    ("no accounting, scontrol: running", dict(sacct=DISABLED, scontrol=scontrol("RUNNING")), "running"),
    ("no accounting, scontrol: timeout", dict(sacct=DISABLED, scontrol=scontrol("TIMEOUT")), "failed"),
    ("job not yet recorded by sacct", dict(sacct="out:", scontrol=scontrol("PENDING")), "running"),
    ("no sacct at all", dict(scontrol=scontrol("COMPLETED")), "success"),
    ("scontrol down, squeue: running", dict(sacct=DISABLED, scontrol=DOWN, squeue="out:RUNNING"), "running"),
    ("scontrol down, squeue: completed", dict(sacct=DISABLED, scontrol=DOWN, squeue="out:COMPLETED"), "success"),
    ("scontrol down, squeue: node failed", dict(sacct=DISABLED, scontrol=DOWN, squeue="out:NODE_FAIL"), "failed"),
]
for what, answers, expected in CASES:
    out, code, err = status(**answers)
    check(code == 0 and out == expected, f"{what}: expected {expected}, got {out!r} (exit {code}) {err}")

marks = os.path.join(work, ".snakemake", "slurm-status")
unknown = dict(sacct=DISABLED, scontrol=INVALID, squeue=INVALID)
out, code, err = status("21", **unknown)
check(out == "running", f"an unknown job is running in its grace period, not {out!r}")
check("job 21: no state" in err, f"no word of the unknown job: {err!r}")
out, _, err = status("21", **unknown)
check(out == "running" and err == "", f"asked again within the grace period: {out!r} {err!r}")
out, _, _ = status("21", grace="0", **unknown)
check(out == "success", f"an unknown job past its grace period has ended: {out!r}")
left = os.listdir(marks) if os.path.isdir(marks) else []
check(not left, f"the ended job's mark is left: {left}")
out, _, _ = status("22", grace="0", sacct=DOWN, scontrol=DOWN, squeue=DOWN)
check(out == "success", f"no answer from any of them past the grace period: {out!r}")

# Known again (the controller was briefly unreachable): the grace period starts anew.
status("23", **unknown)
out, _, _ = status("23", sacct=DISABLED, scontrol=scontrol("RUNNING"))
check(out == "running", f"a job known again: {out!r}")
out, _, _ = status("23", grace="0.5", **unknown)
check(out == "running", f"a job known again starts a new grace period: {out!r}")

out, code, err = status(grace="soon", sacct="out:RUNNING")
check(code != 0 and "NORVANE_SLURM_GRACE" in err and "'soon'" in err, f"a bad grace period: {code} {err!r}")

print("PASS slurm status" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
