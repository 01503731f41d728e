/*
 * Names a table's output files, refuses places that must not be renamed over, opens a writer for
 * each wanted output and finally commits them together. An empty name stands for an output not
 * asked for: the place check passes it, and a missing pairs writer later tells the commit that
 * this run made no pairs table.
 */
#include "counter/table_outputs.h"

#include <unistd.h>

#include "common/cleanup_files.h"
#include "common/depth_threshold.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/same_file.h"
#include "common/mer_file_names.h"

namespace NorvaneCount {

using CommonCode::UserError;
namespace MS = CommonCode::MerStrings;

namespace {

// stat follows links, so a link to a directory is refused. A path it cannot examine, such as one
// not there yet, passes.
void CheckOutputPlace(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    throw UserError("output " + path + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file"));
}

std::unique_ptr<BinaryWriter> CreateOutput(CommonCode::PendingOutput& output) {
    if (output.Empty()) return nullptr;
    return std::make_unique<BinaryWriter>(output);
}

// lstat leaves a symbolic link of that name alone. The inputs are compared first because a merge
// may have read this very file.
void RemoveStalePairsFile(const std::string& countFN, const std::vector<std::string>& inputs) {
    const std::string pairsFN = MS::PairsFileName(countFN);
    struct stat st;
    if (pairsFN.empty() || lstat(pairsFN.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (const std::string& f : inputs)
        if (CommonCode::SameFile(f, pairsFN)) return;
    if (::unlink(pairsFN.c_str()) == 0)
        CommonCode::Messages::Warning("removed " + pairsFN + ": an earlier count's pairs table does not belong to this one");
}

}  // namespace

TableNames TableNamesFor(const std::string& countFN, bool pairs) {
    TableNames names{countFN, CommonCode::HistogramFileName(countFN), {}};
    if (pairs) {
        names.pairs = MS::PairsFileName(countFN);
        // An empty name would otherwise pass for "no pairs table".
        if (names.pairs.empty())
            throw UserError("count file " + countFN + " must have the extension " +
                                std::string(MS::kmerFileExtension) + " for the healer to find its pairs file",
                            2);
    }
    return names;
}

void CheckOutputPlaces(const TableNames& names) {
    for (const std::string* out : {&names.count, &names.histogram, &names.pairs}) CheckOutputPlace(*out);
}

TableOutputs::TableOutputs(const TableNames& names)
    : names_(names), countOutput_(names.count), histogram_(names.histogram), pairsOutput_(names.pairs) {
    count_ = CreateOutput(countOutput_);
    pairs_ = CreateOutput(pairsOutput_);
    histogramFile_ = CreateOutput(histogram_);
}

void TableOutputs::Commit(const std::vector<std::string>& inputs) {
    CommonCode::CleanupSignalsHeld held;
    pairsOutput_.Commit();
    histogram_.Commit();
    // The count table goes last, so an exception from an earlier commit leaves its old file in
    // place.
    countOutput_.Commit();
    if (!pairs_) RemoveStalePairsFile(names_.count, inputs);
}

}  // namespace NorvaneCount
