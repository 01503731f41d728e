#!/usr/bin/env bash
# The SLURM profile on a real one-node SLURM that this test starts and stops: munged,
# slurmctld and slurmd on this machine, with no accounting storage (sacct cannot answer), a
# private SLURM_CONF with its own ports, state and spool directories under a temporary
# directory. Chunks mode in 3 chunks on a cut of the demo reads: the healed reads and
# statistics equal one run's, only the split, count, merge and heal steps were SLURM jobs (the
# bookkeeping ran where snakemake ran), and the status script tells a finished, a failed and an
# unknown job apart. The daemons are stopped by their PIDs at the end, however the test ends,
# and end by themselves after a few minutes should the test be killed.
# Usage: workflow/slurm_test.sh NORVANE NORVANE_COUNT (run by ctest; exit 77 skips)
set -Eeuo pipefail
# A command that fails without a word of its own is named once.
trap 'rc=$?; trap - ERR; [[ $BASH_COMMAND == exit* ]] || echo "FAIL: exit $rc: $BASH_COMMAND"' ERR
norvane=$(realpath "$1")
counter=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/test_lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: a one-node SLURM needs root here (slurmd starts each job as its user)"
    exit 77
fi
for c in munged munge slurmctld slurmd sbatch scontrol squeue sacct scancel sinfo; do
    command -v "$c" >/dev/null || fail "$c is not installed (scripts/test.sh installs slurm-wlm and munge)"
done
need_workflow_tools

life=240  # seconds any daemon of this test lives at most
dir=$(mktemp -d "${TMPDIR:-/tmp}/norvane-slurm.XXXXXX")
chmod 711 "$dir"  # munged wants its socket directory open to all (to pass, not to list)
pids=()  # munged, slurmctld, slurmd (each under timeout, which passes signals on)
stop_cluster() {
    set +e
    if [ ${#pids[@]} -ge 3 ] && kill -0 "${pids[1]}" 2>/dev/null; then
        # The jobs first, so that no job step outlives its slurmd (10 s at most).
        local until=$((SECONDS + 10))
        timeout 5 scancel --quiet --user=root 2>/dev/null
        while [ $SECONDS -lt $until ] && [ -n "$(timeout 2 squeue -h -t running,completing -o %i 2>/dev/null)" ]; do
            sleep 0.5
        done
    fi
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do  # slurmd, slurmctld, then munged
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap stop_cluster EXIT

# Two free ports on the loopback, for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
ss = [socket.socket() for _ in range(2)]
for s in ss:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in ss))')

mkdir -p "$dir/state" "$dir/spool" "$dir/log"
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge.key"
socket="$dir/munge.sock"
timeout -k 5 $life munged --foreground --key-file="$dir/munge.key" --socket="$socket" \
    --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed" --log-file="$dir/log/munged.log" \
    > "$dir/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do munge -n -S "$socket" >/dev/null 2>&1 && break; sleep 0.2; done
munge -n -S "$socket" | unmunge -S "$socket" >/dev/null || { cat "$dir/log/munged.out"; fail "munged did not start"; }

# One node of 4 CPUs and 4 GB, as declared whatever the machine has (config_overrides);
# no cgroups, as a container may have none.
export SLURM_CONF="$dir/slurm.conf"
cat > "$SLURM_CONF" <<EOF
ClusterName=norvane-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
MailProg=/bin/true
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=n1 NodeAddr=127.0.0.1 CPUs=4 RealMemory=4096 State=UNKNOWN
PartitionName=main Nodes=n1 Default=YES MaxTime=INFINITE State=UP
EOF
timeout -k 5 $life slurmctld -D -f "$SLURM_CONF" > "$dir/log/slurmctld.out" 2>&1 &
pids+=($!)
timeout -k 5 $life slurmd -D -N n1 -f "$SLURM_CONF" > "$dir/log/slurmd.out" 2>&1 &
pids+=($!)
node=""
for _ in $(seq 100); do
    node=$(timeout 5 sinfo -h -n n1 -o %t 2>/dev/null || true)
    [ "$node" = idle ] && break
    sleep 0.3
done
[ "$node" = idle ] || { tail -n 20 "$dir"/log/*; fail "the SLURM node did not come up (state '${node:-none}')"; }
sacct_says=$(sacct -j 1 2>&1 || true)
grep -q "accounting storage is disabled" <<< "$sacct_says" || fail "sacct should have no accounting here: $sacct_says"

cut_demo 4000
printf 'sample\tR1\tR2\nlam\t%s\t%s\n' "$dir/lambda_1.fq.gz" "$dir/lambda_2.fq.gz" > "$dir/samples.tsv"
single lam -- "$dir/lambda_1.fq.gz" "$dir/lambda_2.fq.gz"

# CI=true: snakemake polls job states every second rather than every ten.
run="$dir/run"
mkdir -p "$run"
CI=true timeout -k 10 180 snakemake -s "$here/Snakefile" --directory "$run" --profile "$here/profiles/slurm" \
    --latency-wait 10 --config mode=chunks chunks=3 pairs_gap=20 samples="$dir/samples.tsv" \
    results="$run/results" scratch="$run/work" norvane="$norvane" norvane_count="$counter" \
    threads="{split: 1, count: 1, merge: 1, heal: 1}" count_memory_gb=0.5 \
    > "$run.log" 2>&1 || { tail -n 40 "$run.log"; tail -n 20 "$dir"/log/slurm*.log; fail "snakemake on SLURM failed"; }
same_outputs "$dir/single/lam" "$run/results/lam"

# One SLURM job a split, a chunk count, a merge and a chunk heal; nothing else was submitted.
submitted=$(cd "$run/build/workflow/slurm" && ls | sed 's/-[0-9]*\.log$//' | sort | uniq -c | awk '{print $2 "=" $1}' | tr '\n' ' ')
[ "$submitted" = "count_chunk=3 heal_chunk=3 merge_counts=1 split=1 " ] || fail "SLURM jobs: $submitted"
[ "$(scontrol -o show job | grep -c 'JobState=COMPLETED')" -eq 8 ] || fail "not 8 completed jobs: $(scontrol -o show job)"

# The status script without accounting: a job that failed, and one SLURM does not know, which
# is running for the grace period and then ended (success: snakemake judges by the outputs).
status="$here/profiles/slurm/status.py"
failed=$(sbatch --parsable --output=/dev/null --wrap 'exit 3')
for _ in $(seq 100); do
    [ "$(cd "$run" && "$status" "$failed")" = running ] || break
    sleep 0.2
done
[ "$(cd "$run" && "$status" "$failed")" = failed ] || fail "job $failed exited 3 but is not reported failed"
[ "$(cd "$run" && "$status" 1)" = success ] || fail "job 1 is not reported success"
[ "$(cd "$run" && "$status" 999999 2>/dev/null)" = running ] || fail "an unknown job is not running in its grace period"
[ "$(cd "$run" && NORVANE_SLURM_GRACE=0 "$status" 999999 2>/dev/null)" = success ] ||
    fail "an unknown job past its grace period is not taken as ended"
echo "PASS workflow on SLURM"
