#!/usr/bin/env python3
"""Snakemake's cluster-status for SLURM: prints running, success or failed for a job id."""
import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "RESIZING",
           "STAGE_OUT", "REQUEUE_HOLD", "REQUEUE_FED", "SIGNALING", "STOPPED"}


def state(jobid):
    # sacct may not know a job submitted a moment ago, or be briefly unreachable: ask again.
    for _ in range(5):
        try:
            out = subprocess.run(["sacct", "-j", jobid, "-X", "-n", "-P", "-o", "State"],
                                 capture_output=True, text=True, timeout=30).stdout.split()
            if out:
                return out[0].rstrip("+")
        except (OSError, subprocess.TimeoutExpired):
            pass
        time.sleep(3)
    return ""


s = state(sys.argv[1])
if s == "COMPLETED":
    print("success")
elif s in RUNNING or s == "":  # unknown as yet: asked again later
    print("running")
else:  # FAILED, CANCELLED, TIMEOUT, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE
    print("failed")
