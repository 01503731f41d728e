#!/usr/bin/env python3
"""Snakemake's cluster-status for SLURM: prints running, success or failed for a job id.

The job's state comes from sacct; where sacct cannot answer (no accounting storage, or the
job not yet recorded), from scontrol show job, then squeue, which know a job while the
controller holds it (until MinJobAge after it ends). A job whose state none of them gives
(none knows it, or none can be reached) for NORVANE_SLURM_GRACE seconds (300 unless set) has
ended: it is reported as success, and Snakemake then judges it by its outputs, failing it if
they are missing.
"""
import os
import re
import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "RESIZING",
           "STAGE_OUT", "REQUEUE_HOLD", "REQUEUE_FED", "SIGNALING", "STOPPED"}
# Anything else is an end that is not a success: FAILED, CANCELLED, TIMEOUT, OUT_OF_MEMORY,
# NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE.
ASK_TIMEOUT = 20  # seconds for one command; the controller may be slow, never hung on
# When each job was first found unknown (snakemake runs this in its working directory).
MARKS = os.path.join(".snakemake", "slurm-status")


def ask(*command):
    """The command's output, or None where it failed or could not be run."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=ASK_TIMEOUT)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout if done.returncode == 0 else None


def first_word(out):
    words = (out or "").split()
    return words[0] if words else ""


def from_sacct(jobid):
    return first_word(ask("sacct", "-j", jobid, "-X", "-n", "-P", "-o", "State"))


def from_scontrol(jobid):
    m = re.search(r"\bJobState=(\S+)", ask("scontrol", "-o", "show", "job", jobid) or "")
    return m.group(1) if m else ""


def from_squeue(jobid):
    return first_word(ask("squeue", "-h", "-j", jobid, "-t", "all", "-o", "%T"))


def state(jobid):
    for source in (from_sacct, from_scontrol, from_squeue):
        s = source(jobid).rstrip("+")  # sacct marks a truncated state with '+'
        if s:
            return s
    return ""


def mark_of(jobid):
    return os.path.join(MARKS, re.sub(r"[^A-Za-z0-9_.;-]", "_", jobid))


def unknown_for(jobid, grace):
    """Seconds since the job was first found without a state, starting the clock now if it was not."""
    try:
        return time.time() - os.stat(mark_of(jobid)).st_mtime
    except FileNotFoundError:
        pass
    os.makedirs(MARKS, exist_ok=True)
    open(mark_of(jobid), "w").close()
    print(f"slurm status: job {jobid}: no state from sacct, scontrol or squeue;"
          f" taken as ended if none in {grace:g} s", file=sys.stderr)
    return 0.0


def forget(jobid):
    try:
        os.remove(mark_of(jobid))
    except FileNotFoundError:
        pass


def verdict(jobid, grace):
    s = state(jobid)
    if s:
        forget(jobid)
        return "success" if s == "COMPLETED" else "running" if s in RUNNING else "failed"
    if unknown_for(jobid, grace) < grace:
        return "running"
    forget(jobid)
    return "success"  # Snakemake checks the outputs


if __name__ == "__main__":
    setting = os.environ.get("NORVANE_SLURM_GRACE", "300")
    try:
        grace = float(setting)
    except ValueError:
        sys.exit(f"slurm status: NORVANE_SLURM_GRACE must be seconds, not {setting!r}")
    print(verdict(sys.argv[1], grace))
