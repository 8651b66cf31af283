#!/usr/bin/env python3
"""Prints the CPUs this process may run on, one a line, as many as a CPU quota of its control
group (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us) lets it keep busy: a container shown 15
CPUs and allowed two of them is a 2-core machine to the tests."""
import math
import os


def quota_cores():
    try:
        with open("/sys/fs/cgroup/cpu.max") as f:
            quota, period = f.read().split()[:2]
        return None if quota == "max" else int(quota) / int(period)
    except (OSError, ValueError):
        pass
    try:
        with open("/sys/fs/cgroup/cpu/cpu.cfs_quota_us") as q, open("/sys/fs/cgroup/cpu/cpu.cfs_period_us") as p:
            quota, period = int(q.read()), int(p.read())
        return None if quota <= 0 else quota / period
    except (OSError, ValueError):
        return None


cpus = sorted(os.sched_getaffinity(0))
cores = quota_cores()
if cores is not None:
    cpus = cpus[:max(1, math.floor(cores))]
print(*cpus, sep="\n")
