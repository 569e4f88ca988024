#pragma once
// Console lines of the converters: UTF-8, ended by CR LF and flushed at once,
// so that the workbench shows each as soon as it is written.
#include <string_view>

void ConsoleLine(std::string_view text);
// An error line on standard error, same rules.
void ErrorLine(std::string_view text);
