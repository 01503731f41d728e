#pragma once
// The run after its set-up: the tables, the progress reporter and the healing workers, then
// the closing of every output and the final report.
#include "healer/run/healing_thread.h"
#include "healer/run/run_progress.h"
#include "healer/run/run_setup.h"
#include "healer/run/run_tables.h"
#include "healer/settings.h"

namespace Norvane::Program {

// The run's settings: options as the set-up completed them, with what the set-up (run) and
// the tables found; the reference sequences and the tables move into the record.
HealSettings FreezeSettings(HealOptions options, RunFiles& run, RunTables& tables);

// Loads the tables, freezes the settings and heals every read of the run with healRead on
// threadCount workers (one after another when tracing), counting in progress as they go.
// Throws UserError for every stop, also for a failure a worker met, once every worker has
// ended and every output is closed.
void HealRun(RunFiles& run, HealOptions options, ReadHealer healRead, RunProgress& progress);

}  // namespace Norvane::Program
