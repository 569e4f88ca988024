// The engine's main program: command line, run flow, error block, exit code.
#pragma once

#include <string>
#include <vector>

// Runs plumcore with the given arguments (without the program name) and
// returns the exit code: 0 normal end, 1 rejected data, 3 error.
int EngineMain(const std::string& programPath, const std::vector<std::string>& args);

// Pieces of the run flow, open to tests.
struct CommandLineError {};
// Sets InputPath .. ProgressSteps from the arguments (after the count and
// file checks). Throws EngineError for an unknown averaging word or a bad
// fourth argument.
void ApplyArguments(const std::vector<std::string>& args);
// InputPath without its extension + "_" + name + "_" + mode + row range.
std::string MakeOutputBase(const std::string& inputPath, const std::string& pollutant,
                           const std::string& mode, const std::string& rowRangeSuffix);
bool IsOdourPollutant(const std::string& name);
// A file of that name exists: a regular file, after following links (a
// folder, a FIFO or a device does not count).
bool IsExistingFile(const std::string& path);
// The folder part of a path including its last "/" ("" when there is none).
std::string FolderOf(const std::string& path);
