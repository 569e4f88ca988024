// plumfake: a console program for the runner tests. Its arguments are steps
// run in order:
//   out:TEXT     write TEXT (escapes \r \n \0 \\ \xHH)
//   lines:N      write N lines "line NNNNNN" ended by CR LF
//   sleep:MS     sleep MS milliseconds
//   report       write "nice=N sched=S group=G pid=P" and a line end
//   spawn        fork a child that sleeps 60 s; write "grandchild=PID" and a line end
//   readstdin    read standard input until it ends
//   crash        die of a segmentation fault
//   exit:N       exit with code N
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(1, s.data() + done, s.size() - done);
        if (n <= 0) std::exit(90);
        done += static_cast<size_t>(n);
    }
}

std::string Unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                const char hex[3] = {p[1], p[1] ? p[2] : '\0', '\0'};
                out += static_cast<char>(std::strtol(hex, nullptr, 16));
                p += 2;
                break;
            }
            default:
                out += *p;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto arg = [&](size_t prefix) { return step.c_str() + prefix; };
        if (step.rfind("out:", 0) == 0) {
            WriteAll(Unescape(arg(4)));
        } else if (step.rfind("lines:", 0) == 0) {
            const long n = std::atol(arg(6));
            std::string block;
            char line[32];
            for (long k = 0; k < n; ++k) {
                std::snprintf(line, sizeof line, "line %06ld\r\n", k);
                block += line;
            }
            WriteAll(block);
        } else if (step.rfind("sleep:", 0) == 0) {
            usleep(static_cast<useconds_t>(std::atol(arg(6)) * 1000));
        } else if (step == "report") {
            char text[128];
            std::snprintf(text, sizeof text, "nice=%d sched=%d group=%d pid=%d\r\n",
                          getpriority(PRIO_PROCESS, 0), sched_getscheduler(0),
                          static_cast<int>(getpgrp()), static_cast<int>(getpid()));
            WriteAll(text);
        } else if (step == "spawn") {
            const pid_t child = fork();
            if (child == 0) {
                sleep(60);
                _exit(0);
            }
            WriteAll("grandchild=" + std::to_string(child) + "\r\n");
        } else if (step == "readstdin") {
            char buf[256];
            while (read(0, buf, sizeof buf) > 0) {
            }
        } else if (step == "crash") {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Killed by the signal itself, also where a sanitizer catches it.
            signal(SIGSEGV, SIG_DFL);
            raise(SIGSEGV);
        } else if (step.rfind("exit:", 0) == 0) {
            return std::atoi(arg(5));
        }
    }
    return 0;
}
