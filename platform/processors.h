// How many processors the process may keep busy: its affinity mask and the
// processor quota of its control group, as container and batch schedulers
// set them, rather than the machine's core count alone.
#pragma once

#include <cstdint>
#include <string>

// The processors of the calling thread's affinity mask, no more than the
// quota of the process's control group allows (rounded up); at least 1.
// Never throws.
int UsableProcessorCount();

// The processors a quota of quota microseconds per period allows, rounded
// up; 0 for no limit (a negative or zero quota or period).
int ProcessorsOfQuota(std::int64_t quota, std::int64_t period);

// The processors a cgroup v2 cpu.max text allows ("max 100000" or
// "QUOTA PERIOD"); 0 for no limit or a text of another form.
int ProcessorsOfCpuMax(const std::string& text);
