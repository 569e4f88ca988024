/*
 * Both throw RunRejected; Reject first prints its message.
 */
#include "base/errors.h"

#include "results/console.h"

void Reject(const std::string& message) {
    OutLn(message);
    throw RunRejected{};
}

void RejectQuietly() { throw RunRejected{}; }
