// A run's two passes over its event's rows in the list: the first reads what the
// run needs and marks every row with the run's ID "Running" with its LASTRUN (the
// last such row's values win), the final marks them "Waiting" again. Functions over
// the open table, for the holder of the list's lock; what they would log comes
// back as lines, so a pass made off the owner's thread logs nothing itself.
#pragma once

#include <string>
#include <vector>

#include "eventlist/csv_data_set.h"
#include "execution/run.h"

namespace orvalo {

struct FirstPassRead {
    bool found = false;
    bool marked = false;  // a row was changed: the final pass is owed even after an error
    RunInputs inputs;
    // The service's "Active event" line of each row found.
    std::vector<std::string> lines;
};

// Reads the rows of event id and marks them, stamping lastRun. Raises the error of
// a field that is no number (LOG, EMAIL: before the row is changed; FILE: after
// its "Active event" line); read.marked says whether a row was changed by then.
void readAndMarkRunning(CsvDataSet& table, long long id, bool service, const std::string& lastRun, FirstPassRead& read);
// What the run's row says now, unchanged: for a run that read the list before it
// was loaded anew. found false when the event is gone.
FirstPassRead readRow(CsvDataSet& table, long long id);
void markWaiting(CsvDataSet& table, long long id);

}  // namespace orvalo
