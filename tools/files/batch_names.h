// The output names of a batch: what --name may expand to, and which outputs would harm a
// file of the batch. Decided for every job before any job writes.
#pragma once

#include <string>
#include <vector>

namespace kscale {

// Why one input's expansion of --name cannot be a file name inside the output folder, or
// empty: empty, "." or "..", a path separator (which also makes it absolute), and on
// Windows a ':' (a drive or a stream), a reserved device name (CON, NUL, COM1 ...) with or
// without an extension, or a trailing dot or space (which the system drops, so that the
// name would be another one).
std::string OutputNameProblem(const std::string& name);

// For each job (inputs[i] written to outputs[i], all inside one folder), why it must not
// run, or empty. An output that is the same file as any input of the batch (by device and
// inode, or volume and file ID on Windows: links and other spellings included) would lose
// that input. An output that is the same file as an earlier job's output, or, where
// neither exists yet, whose name the folder's file system takes for the same name (without
// regard to case where it is so), would be written twice: the later job fails.
std::vector<std::string> OutputConflicts(const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs,
                                         const std::string& folder);

}  // namespace kscale
