// Backups of a long run and the resume decision.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Decides whether an interrupted run of an unchanged input is continued,
// sets ResumeRun and prints its notice.
void DecideResume();
void SaveBackupData(const std::string& path);
double LoadBackupData(const std::string& path);
void SaveBackupIndex(const std::string& path);
bool LoadBackupIndex(const std::string& path);
