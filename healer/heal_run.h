#pragma once
// The run after its set-up: the tables, the progress reporter and the healing workers, then
// the closing of every output and the final report.
#include "healer/healing_thread.h"
#include "healer/run_setup.h"

namespace Norvane::Program {

// Heals every read of the run with healRead on threadCount workers (one after another when
// tracing). Throws UserError for every stop, also for a failure a worker met, once every
// worker has ended and every output is closed.
void HealRun(RunFiles& run, ReadHealer healRead);

}  // namespace Norvane::Program
