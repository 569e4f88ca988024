// Helpers of the engine tests: scratch folders, fixture files and runs of
// the built plumcore with its console output and exit code.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output and standard error, bytes as written
};

// A fresh, empty scratch folder for one test (named after the test).
std::string ScratchDir(const std::string& name);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes lines joined with CR LF (and a final CR LF).
void WriteLines(const std::string& path, const std::vector<std::string>& lines);
bool FileExists(const std::string& path);
// Path of a file under engine/tests/data.
std::string DataPath(const std::string& name);
// Runs plumcore with the arguments in folder cwd (environment added).
RunResult RunPlumcore(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::vector<std::string>& env = {});
// Joins lines with CR LF, each line ended.
std::string CrLf(const std::vector<std::string>& lines);
