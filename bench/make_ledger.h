// A deterministic curve ledger for benchmarks: many conditions, each with a lineage of curve states, every state
// with a chart export (steps, replicates, seed) and a measurement that the next state was solved from. The same
// shape always gives the same file contents, so timings of different runs and machines compare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct LedgerShape {
    int conditions = 1000;
    int statesPerCondition = 10;
};

struct LedgerFixture {
    std::vector<std::string> codes;            // in the order the conditions were recorded
    std::vector<std::int64_t> latestStateIDs;  // the newest state of each condition, same order
    std::int64_t stateCount = 0;
};

// Writes the ledger at `path`, which must not exist yet. The default shape is 1,000 conditions x 10 states.
LedgerFixture makeLedger(const std::filesystem::path& path, const LedgerShape& shape = {});

}  // namespace bench
