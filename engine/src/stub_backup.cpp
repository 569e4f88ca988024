// Placeholder until the backup, digest steps are built; delete this file then.
#include <string>

#include "backup.h"
#include "md5.h"
#include "runstate.h"

void DecideResume() { ResumeRun = false; }
void SaveBackupData(const std::string&) {}
double LoadBackupData(const std::string&) { return -1; }
void SaveBackupIndex(const std::string&) {}
bool LoadBackupIndex(const std::string&) { return false; }
Md5Digest Md5OfFile(const std::string&) { return {}; }
std::string Md5ToHex(const Md5Digest& d) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : d) { s.push_back(hex[b >> 4]); s.push_back(hex[b & 15]); }
    return s;
}
