/*
 * Checks the tables named for a merge and returns one MergeInput per name, in the order given.
 * Each name is probed, compared with the inputs already accepted, and then has its header and
 * length checked, followed by those of any pairs file. The first input accepted is the reference
 * for k, gap and the presence of pairs, so agreeing with it makes all inputs agree. The first
 * fault throws and no partial list is returned.
 */
#include "counter/merge_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/mer_table_records.h"
#include "common/same_file.h"
#include "common/write_fully.h"

namespace NorvaneCount {
namespace {

using CommonCode::UserError;
namespace MS = CommonCode::MerStrings;

// A table file is read by position (a range of it on each thread), so it must be a regular file.
struct stat Probe(const std::string& name) {
    struct stat st;
    // stat follows links, so a link is judged by its target. access runs only if stat succeeded,
    // so errno belongs to whichever call failed.
    if (stat(name.c_str(), &st) != 0 || access(name.c_str(), R_OK) != 0)
        throw UserError("cannot open " + name + ": " + std::strerror(errno));
    // Both calls above can succeed on a directory and leave no errno to report, so EISDIR supplies
    // the text.
    if (S_ISDIR(st.st_mode)) throw UserError("cannot open " + name + ": " + std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw UserError(name + " is not a regular file: a merge reads its tables by position, so give it files");
    return st;
}

// The header's 4 bytes (fewer when the file is shorter).
size_t ReadHeader(const std::string& name, uint8_t* header) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError("cannot open " + name + ": " + std::strerror(errno));
    size_t got = 0;
    // A file that ends early gives no reason, only a smaller got, which is left for the caller to
    // judge.
    const std::string reason = CommonCode::ReadFullyAt(fd, header, MS::tableHeaderBytes, 0, got);
    ::close(fd);
    if (!reason.empty()) throw UserError("cannot read " + name + ": " + reason);
    return got;
}

// Whole records after the header; a file cut inside one is refused.
int64_t WholeRecords(const struct stat& st, int64_t recordBytes) {
    // The division drops a partial record, so callers test the remainder themselves. With 16-byte
    // records, a 50-byte file has 46 bytes after its header: 2 records and 14 bytes over.
    return std::max<int64_t>(0, (static_cast<int64_t>(st.st_size) - MS::tableHeaderBytes) / recordBytes);
}

}  // namespace

std::vector<MergeInput> ProbeMergeInputs(const std::vector<std::string>& files) {
    if (files.empty()) throw UserError("no count files to merge", 2);
    std::vector<MergeInput> inputs;
    for (const std::string& name : files) {
        MergeInput in;
        in.count.name = name;
        in.countStat = Probe(name);
        // By device and inode: another spelling or a link of a table would double its counts.
        for (const MergeInput& other : inputs)
            if (CommonCode::SameFile(other.countStat, in.countStat))
                throw UserError(name + " is given twice (as " + other.count.name + " and " + name +
                                    "): its counts would be added twice",
                                2);
        uint8_t header[MS::tableHeaderBytes];
        // ReadHeader fills header while the arguments are evaluated, before the check runs; its
        // result tells how many bytes of the uninitialised array were set.
        in.merSize = MS::CheckedMerSize(name, header, ReadHeader(name, header));
        in.count.records = WholeRecords(in.countStat, MS::countRecordBytes);
        if ((in.countStat.st_size - MS::tableHeaderBytes) % MS::countRecordBytes != 0)
            MS::RefuseCutCountRecord(name, in.count.records);
        if (!inputs.empty() && in.merSize != inputs[0].merSize)
            throw UserError(name + " holds " + std::to_string(in.merSize) + "-mers, but " + inputs[0].count.name +
                            " holds " + std::to_string(inputs[0].merSize) + "-mers: tables of one k merge");

        // A pairs file beside it is merged too, so every input needs one, of one gap.
        const std::string pairsFN = MS::PairsFileName(name);
        struct stat st;
        // lstat also finds a dangling link, which Probe then refuses; with stat the pairs would be
        // silently left out.
        if (!pairsFN.empty() && lstat(pairsFN.c_str(), &st) == 0) {
            in.pairs.name = pairsFN;
            in.pairsStat = Probe(pairsFN);
            in.pairGap = MS::CheckedPairGap(pairsFN, header, ReadHeader(pairsFN, header));
            in.pairs.records = WholeRecords(in.pairsStat, MS::pairRecordBytes);
            if ((in.pairsStat.st_size - MS::tableHeaderBytes) % MS::pairRecordBytes != 0)
                MS::RefuseCutPairRecord(pairsFN, in.pairs.records);
        }
        if (!inputs.empty()) {
            const MergeInput& first = inputs[0];
            // True when exactly one of the two has pairs, whichever came first.
            if (first.pairs.name.empty() != in.pairs.name.empty()) {
                const MergeInput& with = first.pairs.name.empty() ? in : first;
                const MergeInput& without = first.pairs.name.empty() ? first : in;
                const std::string expected = MS::PairsFileName(without.count.name);
                throw UserError(without.count.name + " has no pairs file " +
                                (expected.empty() ? std::string("(its name does not end in .kmers)")
                                                  : "beside it (" + expected + ")") +
                                ", but " + with.count.name + " has " + with.pairs.name +
                                ": merge tables that all have pairs files or none");
            }
            // Two inputs without pairs both keep the default gap of -1 and pass.
            if (in.pairGap != first.pairGap)
                throw UserError(in.pairs.name + " has gap " + std::to_string(in.pairGap) + ", but " + first.pairs.name +
                                " has gap " + std::to_string(first.pairGap) + ": pairs tables of one gap merge");
        }
        // Added only after every check, so an input is never compared with itself.
        inputs.push_back(in);
    }
    return inputs;
}

}  // namespace NorvaneCount
